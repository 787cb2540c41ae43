#pragma once

#include "Measurements.h"

// The logger through faults: a device coming back, and the lines a failing file keeps.
std::vector<Figure> recoveryFigures(const QString &workDir);
