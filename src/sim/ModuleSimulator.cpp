// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "sim/ModuleSimulator.h"

#include <cmath>
#include <cstdio>

namespace {

// Plays the module's end of the serial protocol on bytes alone, with no device or clock. receive()
// gathers bytes into commands ended by CR, answer() carries out each one and forms its reply, and
// noise() and answers() then decide what goes out around or instead of it. The chosen type and the
// per-channel reading counts live on between calls, and valueFor() turns them into a repeatable
// reading. Delays and closing the line are left to the owner, which asks faults() and
// shouldHangUp().
constexpr char kAddress[] = "01";

struct TypeFormat {
    const char *code;
    double base;  // a plausible reading of channel 0
    double step;  // added per channel
    double swing; // how far it drifts over time
    int decimals; // fixed decimals in the 7-character value
};

// Thermocouple types report degrees Celsius, the others millivolts, volts or milliamps.
constexpr TypeFormat kFormats[] = {
    {"00", 1.2, 0.8, 0.3, 3},    {"01", 12.0, 3.0, 1.0, 3},   {"02", 40.0, 5.0, 2.0, 2},
    {"03", 200.0, 30.0, 8.0, 2}, {"04", 0.45, 0.05, 0.02, 4}, {"05", 1.2, 0.1, 0.05, 4},
    {"06", 8.0, 1.0, 0.4, 3},    {"0E", 25.0, 1.5, 2.0, 2},   {"0F", 25.0, 1.5, 2.0, 1},
    {"10", 22.0, 1.5, 2.0, 2},   {"11", 24.0, 1.5, 2.0, 1},   {"12", 300.0, 10.0, 5.0, 1},
    {"13", 310.0, 10.0, 5.0, 1}, {"14", 650.0, 10.0, 5.0, 1}, {"15", 26.0, 1.5, 2.0, 1},
    {"16", 700.0, 10.0, 5.0, 1},
};

// The match is exact and minds case, so "0e" is unknown. answer() refuses a type that gives null
// here, while valueFor() falls back to "0F".
const TypeFormat *formatFor(const QString &code)
{
    for (const TypeFormat &format : kFormats) {
        if (code == QLatin1String(format.code))
            return &format;
    }
    return nullptr;
}

} // namespace

ModuleSimulator::ModuleSimulator(SimulatorFaults faults)
    : m_faults(faults)
{}

bool ModuleSimulator::shouldHangUp() const
{
    // A limit of 0 is reached before any reading; a negative one never is.
    return m_faults.hangUpAfter >= 0 && m_readRepliesSent >= m_faults.hangUpAfter;
}

QByteArray ModuleSimulator::receive(const QByteArray &bytes)
{
    QByteArray out;
    // A command may arrive in pieces; what follows the last CR waits here for the next call.
    m_pending += bytes;
    int end;
    while ((end = m_pending.indexOf('\r')) >= 0) {
        const QByteArray command = m_pending.left(end);
        m_pending.remove(0, end + 1);
        // Tested before each command: with a limit of 2 and three reads in one call, two are
        // answered and the third is dropped.
        if (shouldHangUp())
            break;
        const QByteArray reply = answer(command);
        if (reply.isEmpty())
            continue;
        // Noise goes out even when the reply is withheld. answer() has already run, so a type set
        // during silence still holds afterwards.
        out += noise();
        if (answers(command))
            out += reply;
    }
    return out;
}

bool ModuleSimulator::answers(const QByteArray &command) const
{
    if (m_faults.silent)
        return false;
    return m_faults.onlyChannel < 0
           || (command.startsWith('#') && command.size() == 4
               && command[3] == char('0' + m_faults.onlyChannel));
}

QByteArray ModuleSimulator::answer(const QByteArray &command)
{
    if (command.size() < 3 || command.mid(1, 2) != kAddress)
        return {};
    const QByteArray invalid = QByteArray("?") + kAddress + '\r';

    if (command.startsWith('%')) {
        if (command.size() != 11)
            return invalid;
        // In "%01010F0600" the type "0F" sits at offset 5, after the %, the address and two more
        // digits. The last four characters are not examined.
        const QString type = QString::fromLatin1(command.mid(5, 2));
        if (!formatFor(type))
            return invalid;
        m_typeCode = type;
        return QByteArray("!") + kAddress + '\r';
    }
    if (command.startsWith('#')) {
        const int channel = command.size() == 4 ? command[3] - '0' : -1;
        if (channel < 0 || channel >= kChannelCount)
            return invalid;
        // Taken before the count goes up on the next statement: with a step of 2.5 the first three
        // readings gain 0, 2.5 and 5.
        const double rise = channel == m_faults.risingChannel
                                ? m_faults.risePerReading * double(m_readings[channel])
                                : 0.0;
        const QByteArray value = valueFor(m_typeCode, channel, m_readings[channel]++, rise);
        ++m_readRepliesSent;
        QByteArray reply = ">" + value;
        // ">+0025.0" becomes ">+00" or ">+0025.0345". The CR is added afterwards, so a damaged
        // reply still ends properly.
        if (m_faults.replyLength == SimulatorFaults::ReplyLength::Short)
            reply = reply.left(4);
        else if (m_faults.replyLength == SimulatorFaults::ReplyLength::Overlong)
            reply += "345";
        return reply + '\r';
    }
    return {};
}

QByteArray ModuleSimulator::noise()
{
    QByteArray bytes;
    for (int i = 0; i < m_faults.noiseBytes; ++i) {
        if (i == 0) {
            bytes += '\0';
        } else if (i == 1) {
            bytes += char(0xFF);
        } else {
            // Unsigned arithmetic wraps by definition, and the state carries over from reply to
            // reply. The top byte is used because the low bits of such a generator repeat quickly.
            m_noiseState = m_noiseState * 1664525u + 1013904223u;
            bytes += char(m_noiseState >> 24);
        }
    }
    return bytes;
}

QByteArray ModuleSimulator::valueFor(const QString &typeCode, int channel, quint64 readingNumber,
                                     double offset)
{
    const TypeFormat *format = formatFor(typeCode);
    if (!format)
        format = formatFor(QStringLiteral("0F"));
    // Type "0F", channel 2, reading 0: 25 + 1.5 * 2 + 2 * sin(2) is about 29.82, sent as
    // "+0029.8".
    const double value = offset + format->base + format->step * channel
                         + format->swing * std::sin(double(readingNumber) / 10.0 + channel);
    char text[32];
    // The width of 7 is only a minimum: 1234.56 with two decimals prints as "+1234.56", and the
    // cut makes it "+1234.5".
    std::snprintf(text, sizeof text, "%+07.*f", format->decimals, value);
    return QByteArray(text).left(7);
}
