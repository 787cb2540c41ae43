// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The publisher as a Windows service, one for each settings file and named after it
// (furnace-2.conf is tc8018-publish-furnace-2, publish.conf tc8018-publish), keeping how
// far the broker has the rows in C:\ProgramData\tc8018\publish\furnace-2.
namespace PublisherService {

// Runs publish() as the service when the service manager started the program, and as a
// console program otherwise; returns its exit status.
int run(const std::function<int()> &publish);
// The service options' part of --help.
QString usage();
// Installs or removes services when the arguments ask for that, and returns the exit
// status; nothing when they do not.
std::optional<int> command(const QStringList &arguments);
// The publisher has read its state and started: the service is running.
void started();
// One notice line as it goes to standard error, for the event log as a service.
void notice(const QByteArray &line);

} // namespace PublisherService
