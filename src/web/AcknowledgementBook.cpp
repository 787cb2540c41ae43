// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "web/AcknowledgementBook.h"

AcknowledgementBook::AcknowledgementBook(const QString &path)
    : m_settings(path.isEmpty() ? Acknowledgements::viewerSettings()
                                : std::make_unique<QSettings>(path, QSettings::IniFormat))
{}

Acknowledgements AcknowledgementBook::stored(const QString &dataFile, int run)
{
    // Another program may have written since: read the file again.
    m_settings->sync();
    return Acknowledgements::stored(*m_settings, dataFile, run);
}

bool AcknowledgementBook::store(const QString &dataFile, int run, const Alarm &alarm,
                                QString *error)
{
    Acknowledgements::stored(*m_settings, dataFile, run).store(*m_settings, dataFile, run, alarm);
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        *error =
            QStringLiteral("cannot write the acknowledgements to %1").arg(m_settings->fileName());
        return false;
    }
    return true;
}
