// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/LogLines.h"

#include "format/LogFormat.h"
#include "format/RowStamp.h"
#include "viewlog/RangeUnits.h"
#include "viewlog/ReadPlatform.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <vector>

namespace LogLines {

QString decodeText(const char *text, qsizetype size)
{
    const QByteArrayView bytes(text, size);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(bytes);
    if (utf8.hasError())
        decoded = ReadPlatform::fromCodePage(bytes);
    // A control character (a NUL, an escape sequence) would end or garble the list on a
    // terminal and in a C string; it is shown as the replacement character instead. The
    // code page's unassigned bytes (U+0080 to U+009F) are kept.
    for (QChar &c : decoded)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QChar::ReplacementCharacter;
    return decoded;
}

QStringList recoverRanges(const QByteArray &afterPrefix)
{
    const int channels = kChannelCount;
    QStringList texts;
    if (afterPrefix.count(',') + 1 > kMostRangeFields)
        return QStringList(channels, QString());
    QList<QByteArray> fields = afterPrefix.split(',');
    if (fields.size() <= channels) {
        for (const QByteArray &field : fields)
            texts << decodeText(field.constData(), field.size());
        while (texts.size() < channels)
            texts << QString();
        return texts;
    }
    const int n = int(fields.size());
    std::vector<bool> known(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        known[size_t(i)] = isKnownRange(QString::fromLatin1(fields[i]));
    // best[c][i]: most channels on a known text when the first i fields make c channels.
    // A channel of one field scores when the field is known; one of several fields never
    // does, so it takes the best of all earlier ends at once (upTo[c][i]: the best of
    // best[c][0..i]), which keeps the search linear in the number of fields.
    std::vector<std::vector<int>> best(channels + 1, std::vector<int>(size_t(n + 1), -1));
    std::vector<std::vector<int>> upTo(channels + 1, std::vector<int>(size_t(n + 1), -1));
    best[0][0] = 0;
    for (int i = 0; i <= n; ++i)
        upTo[0][size_t(i)] = 0;
    for (int c = 1; c <= channels; ++c) {
        for (int i = c; i <= n - (channels - c); ++i) {
            int score = -1;
            if (best[size_t(c - 1)][size_t(i - 1)] >= 0)
                score = best[size_t(c - 1)][size_t(i - 1)] + (known[size_t(i - 1)] ? 1 : 0);
            if (i >= 2)
                score = std::max(score, upTo[size_t(c - 1)][size_t(i - 2)]);
            best[size_t(c)][size_t(i)] = score;
        }
        for (int i = 0; i <= n; ++i)
            upTo[size_t(c)][size_t(i)] =
                std::max(i > 0 ? upTo[size_t(c)][size_t(i - 1)] : -1, best[size_t(c)][size_t(i)]);
    }
    // Walk back, giving each later channel as few fields as its best score allows.
    std::vector<int> ends(size_t(channels + 1));
    ends[size_t(channels)] = n;
    for (int c = channels; c >= 1; --c) {
        const int end = ends[size_t(c)];
        for (int start = end - 1; start >= c - 1; --start) {
            const int before = best[size_t(c - 1)][size_t(start)];
            if (before < 0)
                continue;
            const int score = before + ((end - start == 1 && known[size_t(start)]) ? 1 : 0);
            if (score == best[size_t(c)][size_t(end)]) {
                ends[size_t(c - 1)] = start;
                break;
            }
        }
    }
    for (int c = 0; c < channels; ++c) {
        QByteArray joined;
        for (int i = ends[size_t(c)]; i < ends[size_t(c + 1)]; ++i) {
            if (i > ends[size_t(c)])
                joined += ',';
            joined += fields[i];
        }
        texts << decodeText(joined.constData(), joined.size());
    }
    return texts;
}

QString isoMinute(const QByteArray &stamp)
{
    return RowStamp::isoMinute(stamp);
}

namespace {

bool isDirectionControl(char16_t c)
{
    return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E)
           || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

bool hasDirectionControls(const QString &text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return isDirectionControl(c.unicode()); });
}

QString isolated(const QString &text)
{
    if (!hasDirectionControls(text))
        return text;
    return QChar(0x2068) + text + QChar(0x2069);
}

QString escapedForTerminal(const QString &text)
{
    if (!hasDirectionControls(text))
        return text;
    QString out;
    for (QChar c : text)
        out += isDirectionControl(c.unicode())
                   ? QStringLiteral("<U+%1>").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper()
                   : QString(c);
    return out;
}

QString notALogReason(const QByteArray &head)
{
    if (head.isEmpty())
        return QString();
    if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF"))
        return QStringLiteral("it is UTF-16 text (it starts with a UTF-16 byte order mark), and "
                              "the logger writes its files in 8-bit text. Give the logger's own "
                              "file, or convert this one to UTF-8 first");
    if (!head.contains('\n') && head.contains('\r'))
        return QStringLiteral("its lines end in CR alone, and the logger ends them in CR LF. "
                              "Give the logger's own file, or convert its line ends to CR LF "
                              "first");
    constexpr qsizetype kLongest = qsizetype(1) << 20;
    qsizetype firstEnd = head.indexOf('\n');
    if (firstEnd < 0)
        firstEnd = head.size();
    if (firstEnd > 0 && head[firstEnd - 1] == '\r')
        --firstEnd;
    if (firstEnd > kLongest)
        return QStringLiteral("its first line, from byte 0, is longer than 1 MiB (1,048,576 "
                              "bytes), longer than any line the logger writes, so it is skipped "
                              "%1. Give the logger's data file or backup file, or cut that line "
                              "short")
            .arg(head.startsWith("Start,") ? QStringLiteral("and opens no run although it "
                                                            "begins with \"Start,\"")
                                           : QStringLiteral("whatever it begins with"));
    return QStringLiteral("no line of %1 starts a run (\"Start,\" and the test name), so it is "
                          "not a tc8018 data file. Give the logger's data file or backup file")
        .arg(head.size() >= kLongest ? QStringLiteral("its first MiB") : QStringLiteral("it"));
}

QString notALogFileReason(const QString &path)
{
    QFile file;
    if (!ReadPlatform::openShared(file, path))
        return QString();
    // A byte more than the longest line and its CR LF: enough to tell an over-long first line.
    return notALogReason(file.read((qint64(1) << 20) + 3));
}

qsizetype forEachLine(const QByteArray &bytes,
                      const std::function<void(const char *, qsizetype)> &lineFound)
{
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    const char *line = begin;
    while (line < end) {
        const char *lf = static_cast<const char *>(std::memchr(line, '\n', size_t(end - line)));
        if (!lf)
            break;
        lineFound(line, LogFormat::textLength(line, lf - line));
        line = lf + 1;
    }
    return line - begin;
}

} // namespace LogLines
