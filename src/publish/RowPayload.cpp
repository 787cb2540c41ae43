// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "publish/RowPayload.h"

#include "viewlog/LogLines.h"
#include "viewlog/RangeUnits.h"
#include "viewlog/Readings.h"

namespace {

// Builds message bytes from a parsed row, as a JSON object or as line-protocol text, and the
// status object. row() picks the format; both builders walk run.channelsInUse() and take each
// channel's range from the run and its reading from the row, so the two must belong together. JSON
// is written by hand into one growing buffer, with variable text passing through
// appendJsonString() for its quotes and escapes. Line protocol has influxKey() for the same
// purpose.
void appendJsonString(QByteArray &out, const QString &text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        // Plain char may be signed; the bytes of a multi-byte UTF-8 character would then be
        // negative and pass the control test below. As unsigned they are 0x80 or more and are
        // copied as they are.
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (byte < 0x20 || byte == 0x7f) {
            // The byte is at most 0x7f here, so the first two hex digits are zero: a tab, 0x09,
            // ends in 0009.
            out += "\\u00";
            out += "0123456789abcdef"[byte >> 4];
            out += "0123456789abcdef"[byte & 0xf];
        } else {
            out += ch;
        }
    }
    out += '"';
}

// JSON wants a digit after the point: "7." is written "7.0".
QByteArray numberText(const QByteArray &reading)
{
    // Both callers test isNumericReading() first; this is not meant for other text.
    QByteArray number = plainNumber(reading);
    if (number.endsWith('.'))
        number += '0';
    return number;
}

QString channelName(int channel)
{
    return QStringLiteral("Vin %1").arg(channel);
}

QString rangeOf(const RunSummary &run, int channel)
{
    return run.ranges.value(channel);
}

void appendRun(QByteArray &out, const RunSummary &run, const QString &start)
{
    out += "{\"test\":";
    appendJsonString(out, run.testName);
    out += ",\"start\":";
    // An empty start means that none is known, and null keeps that apart from a text.
    if (start.isEmpty())
        out += "null";
    else
        appendJsonString(out, start);
    out += ",\"offset\":";
    out += QByteArray::number(run.startOffset);
    out += '}';
}

} // namespace

namespace RowPayload {

QByteArray row(Format format, const RowPlace &place, const RunSummary &run, const RunRow &row)
{
    return format == Format::Influx ? influx(place, run, row) : json(place, run, row);
}

QByteArray json(const RowPlace &place, const RunSummary &run, const RunRow &row)
{
    QByteArray out;
    out.reserve(512);
    out += "{\"logger\":";
    appendJsonString(out, place.loggerId);
    out += ",\"time\":";
    appendJsonString(out, place.time.iso());
    out += ",\"run\":";
    appendRun(out, run, place.runStart);
    out += ",\"file\":{\"path\":";
    appendJsonString(out, place.path);
    out += ",\"id\":";
    appendJsonString(out, place.fileId);
    out += ",\"generation\":";
    appendJsonString(out, place.generation);
    out += ",\"offset\":";
    out += QByteArray::number(place.offset);
    out += "},\"channels\":[";
    bool first = true;
    for (const int c : run.channelsInUse()) {
        if (!first)
            out += ',';
        first = false;
        const QByteArray &reading = row.readings[size_t(c)];
        const QString range = rangeOf(run, c);
        out += "{\"name\":";
        appendJsonString(out, channelName(c));
        out += ",\"range\":";
        appendJsonString(out, range);
        out += ",\"unit\":";
        appendJsonString(out, unitForRange(range));
        out += ",\"value\":";
        // A reading that is no number gives null here, but still goes out as the text below.
        out += isNumericReading(reading) ? numberText(reading) : QByteArray("null");
        out += ",\"text\":";
        appendJsonString(out, LogLines::decodeText(reading.constData(), reading.size()));
        out += '}';
    }
    out += "]}";
    return out;
}

QByteArray influx(const RowPlace &place, const RunSummary &run, const RunRow &row)
{
    // The tags shared by all channels of the row are built once and repeated on each line.
    QByteArray common = "tc8018,logger=" + influxKey(place.loggerId);
    // The escaped text is tested, not the name: a name of backslashes alone comes out empty, and
    // line protocol allows no empty tag value.
    const QByteArray test = influxKey(run.testName);
    if (!test.isEmpty())
        common += ",test=" + test;
    if (!place.runStart.isEmpty())
        common += ",run_start=" + influxKey(place.runStart);
    common += ",file=" + influxKey(place.fileId);
    if (const QByteArray generation = influxKey(place.generation); !generation.isEmpty())
        common += ",generation=" + generation;
    common += ",seq=" + QByteArray::number(place.inMinute);
    // Milliseconds become nanoseconds by six more digits: 1500 gives 1500000000.
    const QByteArray time = QByteArray::number(place.time.msecs) + "000000";
    QByteArray out;
    for (const int c : run.channelsInUse()) {
        const QString range = rangeOf(run, c);
        if (!out.isEmpty())
            out += '\n';
        out += common + ",channel=" + influxKey(channelName(c));
        if (!range.isEmpty())
            out += ",range=" + influxKey(range);
        const QString unit = unitForRange(range);
        if (!unit.isEmpty())
            out += ",unit=" + influxKey(unit);
        out += ' ';
        const QByteArray &reading = row.readings[size_t(c)];
        if (isNumericReading(reading))
            out += "value=" + numberText(reading) + ',';
        // A line needs at least one field, so the offset, an integer by its "i", keeps the line
        // valid when value is left out.
        out += "file_offset=" + QByteArray::number(place.offset) + "i " + time;
    }
    return out;
}

QByteArray status(bool online, const QString &loggerId, const QString &path, const RunSummary *run,
                  const QString &runStart)
{
    QByteArray out = online ? "{\"state\":\"online\"" : "{\"state\":\"offline\"";
    out += ",\"logger\":";
    appendJsonString(out, loggerId);
    out += ",\"file\":";
    appendJsonString(out, path);
    out += ",\"run\":";
    if (run)
        appendRun(out, *run, runStart);
    else
        out += "null";
    out += '}';
    return out;
}

QByteArray influxKey(const QString &text)
{
    // A backslash stays as it is: InfluxDB 1.x would keep a doubled one doubled, and both
    // 1.x and 2.x keep a lone one. 1.x cannot end a value with one, so trailing ones go.
    QByteArray utf8 = text.toUtf8();
    // A loop, since several may stand at the end; one left there would escape the comma or space
    // that follows the value.
    while (utf8.endsWith('\\'))
        utf8.chop(1);
    QByteArray out;
    for (const char ch : utf8) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7f)
            out += "\\ "; // a line end or tab would end the line or the tag
        else if (ch == ',' || ch == ' ' || ch == '=')
            out += '\\' + QByteArray(1, ch);
        else
            out += ch;
    }
    return out;
}

} // namespace RowPayload
