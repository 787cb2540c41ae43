// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#pragma once

#include "format/LogFormat.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <chrono>

// Misbehaviour to ask of the simulated module, for tests and drills. Nothing is random:
// the same faults and commands give the same bytes every time.
struct SimulatorFaults {
    enum class ReplyLength { Normal, Short, Overlong };

    bool silent = false;                     // answer nothing; line noise still comes
    std::chrono::milliseconds replyDelay{0}; // how late replies leave (the transport waits)
    int noiseBytes = 0;                      // bytes of any value (NUL, 0xFF...) before each reply
    ReplyLength replyLength = ReplyLength::Normal;
    int hangUpAfter = -1; // read replies before the line goes dead; -1 never
    int onlyChannel = -1; // answer only this channel's read command; -1 every command
    // One channel's value climbs by this much, in its unit, with each of its readings: a
    // runaway oven, to drive a reading past an alarm limit.
    int risingChannel = -1;
    double risePerReading = 0;
};

// The module's side of its ASCII protocol at address "01": the configuration command
// "%0101TTCCFF" sets the input type and is acknowledged with "!01"; the read command
// "#01N" is answered with ">" and a 7-character value in the type's engineering format.
// Anything else, or another address, gets no answer.
class ModuleSimulator {
public:
    explicit ModuleSimulator(SimulatorFaults faults = {});

    // Takes bytes the logger sent and returns the bytes the module answers.
    QByteArray receive(const QByteArray &bytes);

    // True once the module has sent as many replies as hangUpAfter allows.
    bool shouldHangUp() const;
    // Falls silent or answers again, as a module does that is powered off and on.
    void setSilent(bool silent) { m_faults.silent = silent; }
    const SimulatorFaults &faults() const { return m_faults; }

    // The value the module gives for a type and a channel at its n-th reading.
    static QByteArray valueFor(const QString &typeCode, int channel, quint64 readingNumber,
                               double offset = 0);

private:
    QByteArray answer(const QByteArray &command);
    bool answers(const QByteArray &command) const;
    QByteArray noise();

    SimulatorFaults m_faults;
    QByteArray m_pending;
    QString m_typeCode = QStringLiteral("0F");
    std::array<quint64, kChannelCount> m_readings{};
    int m_readRepliesSent = 0;
    quint32 m_noiseState = 0x8018u;
};
