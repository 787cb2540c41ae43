#pragma once

// Processor time this process has used, user and system, in seconds.
double processCpuSeconds();
