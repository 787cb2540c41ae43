// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/RunRows.h"

#include "viewlog/Readings.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Holds a run's rows in compact columns and writes each cell back as the file had it. A stamp
// becomes a count of minutes from the first row's, and a reading becomes a float plus a one-byte
// code for its shape: sign, digits before and after the point, and the point itself. The float
// gives the digits and the shape says how to write them. Text that would not come back the same
// way is kept as bytes beside the columns. A row's stamp is appended before its readings, which
// take their row number from it.
constexpr qint64 kMinuteMsecs = 60000;
constexpr qint64 kUnixEpochJulianDay = 2440588;
constexpr int kMostDigits = 18; // a mantissa of this many digits fits 64 bits
// A product is quicker than a quotient; the float is checked to give the digits back.
constexpr std::array<double, kMostDigits + 1> kTenthPowers = [] {
    std::array<double, kMostDigits + 1> p{};
    p[0] = 1;
    for (size_t i = 1; i < p.size(); ++i)
        p[i] = p[i - 1] / 10;
    return p;
}();
constexpr float kGap = std::numeric_limits<float>::quiet_NaN();

// Exact integers up to 10^18, which 64 bits hold; a shape's decimals is the index.
constexpr std::array<quint64, kMostDigits + 1> kPowersOfTen = [] {
    std::array<quint64, kMostDigits + 1> p{};
    p[0] = 1;
    for (size_t i = 1; i < p.size(); ++i)
        p[i] = p[i - 1] * 10;
    return p;
}();

// Does not check its characters: writtenStamp() tests them before it calls this, and
// writtenMinute() runs only on a stamp that passed.
int number(const char *p, int digits)
{
    int n = 0;
    for (int i = 0; i < digits; ++i)
        n = n * 10 + (p[i] - '0');
    return n;
}

// "MM/DD/YYYY,HH:MM" as minutes since the epoch, counted as if the local time were UTC.
qint64 writtenMinute(const char *stamp)
{
    // "01/02/1970,00:05" is day 1 and 5 minutes: 1445.
    const qint64 day =
        QDate(number(stamp + 6, 4), number(stamp, 2), number(stamp + 3, 2)).toJulianDay();
    return (day - kUnixEpochJulianDay) * 1440 + number(stamp + 11, 2) * 60 + number(stamp + 14, 2);
}

// Whether the stamp is a date and time that writeStamp() writes back.
bool writtenStamp(const char *s)
{
    // The separators are not tested here. A stamp with others still counts as valid, but differs
    // from the text rebuilt in appendStamp(), which then keeps the original.
    for (int i : {0, 1, 3, 4, 6, 7, 8, 9, 11, 12, 14, 15})
        if (s[i] < '0' || s[i] > '9')
            return false;
    return QDate::isValid(number(s + 6, 4), number(s, 2), number(s + 3, 2))
           && number(s + 11, 2) < 24 && number(s + 14, 2) < 60;
}

void appendDigits(char *at, int value, int digits)
{
    for (int i = digits - 1; i >= 0; --i, value /= 10)
        at[i] = char('0' + value % 10);
}

void writeStamp(char *out, qint64 minute)
{
    // Rounds down for minutes before 1970 too: minute -1 gives day -1 and 1439 minutes into it,
    // which is 23:59 on 12/31/1969. Plain division would give day 0 and a negative time.
    const qint64 day = minute >= 0 ? minute / 1440 : -((-minute + 1439) / 1440);
    const int inDay = int(minute - day * 1440);
    const QDate date = QDate::fromJulianDay(day + kUnixEpochJulianDay);
    appendDigits(out, date.month(), 2);
    out[2] = '/';
    appendDigits(out + 3, date.day(), 2);
    out[5] = '/';
    // The field has four places, so a year outside them is clamped.
    appendDigits(out + 6, std::clamp(date.year(), 0, 9999), 4);
    out[10] = ',';
    appendDigits(out + 11, inDay / 60, 2);
    out[13] = ':';
    appendDigits(out + 14, inDay % 60, 2);
}

} // namespace

void RunRows::reserve(qsizetype rows)
{
    m_minute.reserve(rows);
    m_offsetMsecs.reserve(rows);
    for (int c = 0; c < kChannelCount; ++c) {
        m_values[size_t(c)].reserve(rows);
        m_shapes[size_t(c)].reserve(rows);
    }
}

// Codes count from 1, so a shape sits at code - 1 in the table. When the table is full, a new
// shape gets kKept and its reading is stored as text.
quint8 RunRows::shapeCode(const Shape &shape)
{
    const qsizetype at = m_shapeTable.indexOf(shape);
    if (at >= 0)
        return quint8(at + 1);
    if (m_shapeTable.size() + 1 >= kKept)
        return kKept;
    m_shapeTable << shape;
    return quint8(m_shapeTable.size());
}

void RunRows::keep(qsizetype row, int cell, const char *text, qsizetype size)
{
    // Channels use their own number as the cell and the stamp uses kChannelCount, so one number
    // names a cell of the whole run. The texts lie end to end in one buffer, found by offset and
    // size.
    m_kept << Kept{qint64(row) * kCellsPerRow + cell, m_keptBytes.size(), qint32(size)};
    m_keptBytes.append(text, size);
}

const RunRows::Kept *RunRows::kept(qsizetype row, int cell) const
{
    const qint64 wanted = qint64(row) * kCellsPerRow + cell;
    const auto it = std::lower_bound(m_kept.begin(), m_kept.end(), wanted,
                                     [](const Kept &k, qint64 c) { return k.cell < c; });
    return it != m_kept.end() && it->cell == wanted ? &*it : nullptr;
}

// Gets the written digits back as one integer by scaling and rounding to the nearest: 12.5 with
// one decimal gives 125. The sign is dropped here, as the shape holds it.
quint64 RunRows::mantissa(float value, int decimals)
{
    return quint64(std::fabs(double(value)) * double(kPowersOfTen[size_t(decimals)]) + 0.5);
}

void RunRows::append(const char *stamp, qint64 minuteMsecs, const Fields &readings)
{
    appendStamp(stamp, LogFormat::kStampLength, minuteMsecs);
    appendReadings(readings);
}

void RunRows::appendStamp(const char *stamp, qsizetype length, qint64 minuteMsecs)
{
    const qsizetype row = size();
    // A row that repeats the last stamp copies its columns. The instant must match as well: in an
    // hour the clocks repeat, the same text stands for two instants.
    if (row > 0 && length == LogFormat::kStampLength && minuteMsecs == m_lastMoment
        && std::memcmp(stamp, m_lastStamp.data(), m_lastStamp.size()) == 0) {
        m_minute << m_minute.last();
        m_offsetMsecs << m_offsetMsecs.last();
    } else {
        const bool valid = length == LogFormat::kStampLength && writtenStamp(stamp);
        // Without a readable stamp the minute comes from the instant, so that the row still has a
        // place in the column.
        const qint64 minute = valid ? writtenMinute(stamp) : minuteMsecs / kMinuteMsecs;
        if (row == 0)
            m_baseMinute = minute;
        // A distance too great for 32 bits is stored as 0. The stamp rebuilt from that differs
        // from the written one, so the text is kept below.
        qint64 delta = minute - m_baseMinute;
        if (delta < std::numeric_limits<qint32>::min()
            || delta > std::numeric_limits<qint32>::max())
            delta = 0;
        char rebuilt[LogFormat::kStampLength];
        writeStamp(rebuilt, m_baseMinute + delta);
        if (!valid || std::memcmp(rebuilt, stamp, sizeof rebuilt) != 0)
            keep(row, kChannelCount, stamp, length);
        // The written time less the instant, which is the zone's offset: 7200000 for a row at
        // UTC+2. minuteMsecs() subtracts it again.
        const qint64 offset = (m_baseMinute + delta) * kMinuteMsecs - minuteMsecs;
        if (offset < std::numeric_limits<qint32>::min()
            || offset > std::numeric_limits<qint32>::max()) {
            // An offset beyond 32 bits is listed with its whole instant; the 0 keeps the column as
            // long as the others.
            m_oddMoments << std::pair<qint64, qint64>(row, minuteMsecs);
            m_offsetMsecs << 0;
        } else {
            m_offsetMsecs << qint32(offset);
        }
        // Notes each step back in time with the highest minute reached before it, for
        // writtenBefore(). Minutes 10, 11, 5, 6 give one entry, row 2 with 11.
        if (row > 0 && qint32(delta) < m_minute.last())
            m_setBacks << std::pair<qsizetype, qint32>(row, m_highestMinute);
        m_highestMinute = row == 0 ? qint32(delta) : std::max(m_highestMinute, qint32(delta));
        m_minute << qint32(delta);
        // Zeros match no written stamp, so the row after an unreadable one takes the full path and
        // has its own text examined.
        if (valid)
            std::memcpy(m_lastStamp.data(), stamp, m_lastStamp.size());
        else
            m_lastStamp.fill(0);
        m_lastMoment = minuteMsecs;
    }
}

void RunRows::appendReadings(const Fields &readings)
{
    // The stamp has been appended already, so this is the last row.
    const qsizetype row = size() - 1;
    for (int c = 0; c < kChannelCount; ++c) {
        const Field &field = readings[size_t(c)];
        QVector<float> &values = m_values[size_t(c)];
        QVector<quint8> &shapes = m_shapes[size_t(c)];
        // An empty field has its own code, which keeps it apart from a text that is not a number;
        // both have NaN as their value.
        if (field.size == 0) {
            values << kGap;
            shapes << kEmpty;
            continue;
        }
        const char *p = field.text, *end = field.text + field.size;
        Shape shape;
        if (*p == '+' || *p == '-')
            shape.sign = *p++;
        quint64 digits = 0;
        int count = 0;
        bool fits = true;
        // Beyond 18 digits the number stops growing but the characters are still passed over, so
        // that the point and the end are found. The count is capped to fit its byte.
        const auto takeDigits = [&](quint8 &taken) {
            int n = 0;
            while (p < end && *p >= '0' && *p <= '9') {
                if (++count > kMostDigits)
                    fits = false;
                else
                    digits = digits * 10 + quint64(*p - '0');
                ++p, ++n;
            }
            taken = quint8(std::min(n, 255));
        };
        takeDigits(shape.intDigits);
        if (p < end && *p == '.') {
            shape.mark = true;
            ++p;
            takeDigits(shape.decimals);
        }
        if (p != end || count == 0) { // not a number
            values << kGap;
            shapes << kKept;
            keep(row, c, field.text, field.size);
            continue;
        }
        float value = kGap;
        // A number that fits has at most 18 decimals, which keeps the index inside the table.
        // "+0025.0" gives digits 250 and one decimal, so 25.0 is stored with the shape plus, 4,
        // point, 1.
        if (fits) {
            const double magnitude = double(digits) * kTenthPowers[shape.decimals];
            value = float(shape.sign == '-' ? -magnitude : magnitude);
        } else if (const auto v = readingValue(QByteArray::fromRawData(field.text, field.size))) {
            value = float(*v);
        }
        // A number too large for a float is drawn as a gap, and its text is kept.
        if (!std::isfinite(value))
            value = kGap;
        values << value;
        // The channel's last shape is tried first, which spares the table search while its
        // readings are written alike.
        quint8 code = m_lastCode[size_t(c)];
        if (code == kEmpty || code == kKept || !(m_shapeTable[code - 1] == shape))
            code = shapeCode(shape);
        // Below 2^22 the nearest float is within a quarter of the last digit: it rounds back.
        constexpr quint64 kSureDigits = quint64(1) << 22;
        // From 2^22 on the digits are worked out again and compared. 16777217 is stored as the
        // float 16777216, so its text is kept.
        if (code != kKept
            && (!fits || std::isnan(value)
                || (digits >= kSureDigits && mantissa(value, shape.decimals) != digits)))
            code = kKept;
        // m_lastCode passes over kept readings, so the next ordinary one still finds its shape at
        // once.
        if (code == kKept)
            keep(row, c, field.text, field.size);
        else
            m_lastCode[size_t(c)] = code;
        shapes << code;
    }
}

void RunRows::append(const RunRow &row)
{
    Fields fields;
    for (int c = 0; c < kChannelCount; ++c)
        fields[size_t(c)] = {row.readings[size_t(c)].constData(), row.readings[size_t(c)].size()};
    appendStamp(row.stamp.constData(), row.stamp.size(), row.minuteMsecs);
    appendReadings(fields);
}

void RunRows::appendRow(const RunRows &from, qsizetype row)
{
    // Goes through the text, because the shape codes and the base minute mean something only
    // within the object that holds them.
    append(from.at(row));
}

RunRow RunRows::at(qsizetype row) const
{
    RunRow out;
    out.stamp = stamp(row);
    out.minuteMsecs = minuteMsecs(row);
    for (int c = 0; c < kChannelCount; ++c)
        out.readings[size_t(c)] = reading(row, c);
    return out;
}

QByteArray RunRows::stamp(qsizetype row) const
{
    if (const Kept *k = kept(row, kChannelCount))
        return keptText(*k);
    QByteArray out(LogFormat::kStampLength, Qt::Uninitialized);
    writeStamp(out.data(), m_baseMinute + m_minute[row]);
    return out;
}

qint64 RunRows::writtenMsecs(qsizetype row) const
{
    return (m_baseMinute + m_minute[row]) * kMinuteMsecs;
}

bool RunRows::sameMinuteAsBefore(qsizetype row) const
{
    // Rows of one minute share its stamp, and a kept stamp is never shared.
    return row > 0 && m_minute[row] == m_minute[row - 1] && !kept(row, kChannelCount)
           && !kept(row - 1, kChannelCount);
}

bool RunRows::writtenBefore(qsizetype row) const
{
    // Finds the last step back at or before this row. From there on the minutes do not fall, so
    // the row repeats time already covered if it is no later than the highest minute before that
    // step. With minutes 10, 11, 5, 6, 12 this holds for rows 2 and 3.
    const auto after = std::upper_bound(
        m_setBacks.begin(), m_setBacks.end(), row,
        [](qsizetype r, const std::pair<qsizetype, qint32> &setBack) { return r < setBack.first; });
    return after != m_setBacks.begin() && m_minute[row] <= std::prev(after)->second;
}

qint64 RunRows::minuteMsecs(qsizetype row) const
{
    if (!m_oddMoments.isEmpty()) {
        // Only rows whose offset did not fit are listed, so a plain scan does.
        for (const auto &[at, moment] : m_oddMoments)
            if (at == row)
                return moment;
    }
    return writtenMsecs(row) - m_offsetMsecs[row];
}

QByteArray RunRows::reading(qsizetype row, int channel) const
{
    const quint8 code = m_shapes[size_t(channel)][row];
    if (code == kEmpty)
        return QByteArray();
    if (code == kKept) {
        const Kept *k = kept(row, channel);
        return k ? keptText(*k) : QByteArray();
    }
    const Shape &shape = m_shapeTable[code - 1];
    // A coded reading has at most 18 digits, as longer ones are kept, so they fit the buffer
    // below. "-0003.10" has the mantissa 310, written as "000310" and split after four digits.
    const int digits = shape.intDigits + shape.decimals;
    QByteArray out;
    out.reserve(digits + 2);
    if (shape.sign)
        out += shape.sign;
    char text[kMostDigits];
    quint64 m = mantissa(value(row, channel), shape.decimals);
    for (int i = digits - 1; i >= 0; --i, m /= 10)
        text[i] = char('0' + m % 10);
    out.append(text, shape.intDigits);
    if (shape.mark)
        out += '.';
    out.append(text + shape.intDigits, shape.decimals);
    return out;
}

std::optional<double> RunRows::number(qsizetype row, int channel) const
{
    const quint8 code = m_shapes[size_t(channel)][row];
    if (code == kEmpty)
        return std::nullopt;
    if (code == kKept)
        return readingValue(reading(row, channel));
    // Digits over a power of ten, both exact in a double: the quotient is the double nearest
    // to the written number, as reading the text gives it.
    const Shape &shape = m_shapeTable[code - 1];
    const quint64 digits = mantissa(value(row, channel), shape.decimals);
    // Past these limits the division is not relied on, and the rebuilt text is parsed instead.
    if (digits >= (quint64(1) << 53) || shape.decimals > 15)
        return readingValue(reading(row, channel));
    // The float is not simply widened: a stored 0.1 would come out as 0.10000000149.
    const double magnitude = double(digits) / double(kPowersOfTen[shape.decimals]);
    return shape.sign == '-' ? -magnitude : magnitude;
}

int RunRows::decimals(qsizetype row, int channel) const
{
    const quint8 code = m_shapes[size_t(channel)][row];
    if (code == kEmpty)
        return 0;
    if (code != kKept)
        return m_shapeTable[code - 1].decimals;
    // Kept text is counted from its first point, up to the same limit of 255 as a shape.
    const QByteArray text = reading(row, channel);
    const qsizetype mark = text.indexOf('.');
    return mark < 0 ? 0 : int(std::min<qsizetype>(text.size() - mark - 1, 255));
}

void RunRows::appendPlainNumber(QByteArray &out, qsizetype row, int channel, char decimalMark) const
{
    char text[kMostPlainBytes];
    const int n = writePlainNumber(text, row, channel, decimalMark);
    if (n >= 0) {
        out.append(text, n);
        return;
    }
    // A kept reading goes through its text, with the same result for a number and nothing for any
    // other text.
    QByteArray number = plainNumber(reading(row, channel));
    if (decimalMark != '.')
        number.replace('.', decimalMark);
    out += number;
}

int RunRows::writePlainNumber(char *text, qsizetype row, int channel, char decimalMark) const
{
    // Returns the bytes written: 0 for an empty reading, and -1 for kept text, which the caller
    // must handle itself. The buffer needs room for kMostPlainBytes.
    const quint8 code = m_shapes[size_t(channel)][row];
    if (code == kEmpty)
        return 0;
    if (code == kKept)
        return -1;
    const Shape &shape = m_shapeTable[code - 1];
    // "-0012.50" gives 1250 with scale 100: the whole part is 12 and the rest 50, written
    // "-12.50". A plus sign is dropped.
    const quint64 m = mantissa(value(row, channel), shape.decimals);
    const quint64 scale = kPowersOfTen[shape.decimals];
    int n = 0;
    if (shape.sign == '-')
        text[n++] = '-';
    // Leading zeros go, down to one before the mark.
    quint64 whole = m / scale;
    char wholeDigits[kMostDigits + 1];
    int w = 0;
    // Runs at least once, so ".5" gets its zero and becomes "0.5", as in plainNumber(). The digits
    // come out last first and are turned round below.
    do {
        wholeDigits[w++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    while (w > 0)
        text[n++] = wholeDigits[--w];
    if (shape.mark) {
        text[n++] = decimalMark;
        quint64 part = m % scale;
        for (int i = shape.decimals - 1; i >= 0; --i, part /= 10)
            text[n + i] = char('0' + part % 10);
        n += shape.decimals;
    }
    return n;
}

void RunRows::appendIsoMinute(QByteArray &out, qsizetype row, char between) const
{
    char stampText[LogFormat::kStampLength];
    if (const Kept *k = kept(row, kChannelCount)) {
        // A kept stamp of another length has no fixed places to pick from, so nothing is appended.
        if (k->size != LogFormat::kStampLength)
            return;
        std::memcpy(stampText, m_keptBytes.constData() + k->offset, sizeof stampText);
    } else
        writeStamp(stampText, m_baseMinute + m_minute[row]);
    // Reorders month, day, year: "12/18/2026,09:05" with 'T' between becomes "2026-12-18T09:05".
    const char iso[] = {stampText[6],  stampText[7], stampText[8],  stampText[9],
                        '-',           stampText[0], stampText[1],  '-',
                        stampText[3],  stampText[4], between,       stampText[11],
                        stampText[12], ':',          stampText[14], stampText[15]};
    out.append(iso, sizeof iso);
}
