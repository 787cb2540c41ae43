// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "workbook/XlsxExport.h"

#include "platform/OutputTarget.h"

#include "alarm/AlarmText.h"
#include "format/LogFormat.h"
#include "format/RowStamp.h"
#include "viewlog/LogInput.h"
#include "viewlog/LogLines.h"
#include "viewlog/RangeUnits.h"
#include "viewlog/Readings.h"
#include "workbook/QuietStandardError.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <locale.h>
#include <string>
#include <system_error>

namespace XlsxExport {

namespace {

// Writes one run as an .xlsx workbook through libxlsxwriter: sheets of rows, an optional sheet of
// alarms and a sheet about the run. write() drives it all: it makes a partial file beside the
// output, adds the sheets in their tab order, fills them through Book and renames the file into
// place once it is complete. Book keeps the first library error, and write() asks it before each
// sheet is filled, as a sheet pointer may be null after a failure. Times become a spreadsheet's
// day numbers, and NaN stands for a time that is not known. CNumbers must be in force from the
// first cell to the closing of the workbook.
constexpr double kUnixEpochSerial = 25569.0; // 1970-01-01 as a spreadsheet's day number
constexpr double kMsecsPerDay = 86400000.0;
// Bounds both what readingNumber() reports and the formats Book keeps, so a count of decimals from
// the one is a valid index into the other.
constexpr int kMostDecimals = 10;
constexpr double kTimeWidth = 17;

// Labelling the wall clock as UTC keeps the zone's offset out of the count: 1970-01-02 12:00 gives
// 25569 + 1.5 = 25570.5 in every zone.
double serialOfLocal(const QDateTime &local)
{
    // The local time as the spreadsheet shows it: the written wall clock, no zone.
    const QDateTime wall(local.date(), local.time(), Qt::UTC);
    return kUnixEpochSerial + double(wall.toMSecsSinceEpoch()) / kMsecsPerDay;
}

QString channelHeading(const RunSummary &summary, int channel)
{
    const QString range = summary.ranges.value(channel);
    const QString unit = unitForRange(range);
    if (range.isEmpty())
        return QStringLiteral("Vin %1").arg(channel);
    if (unit.isEmpty())
        return QStringLiteral("Vin %1 (%2)").arg(channel).arg(range);
    // The two texts go in with one call of arg(), so that a "%1" inside the range is not taken for
    // a place to fill.
    return QStringLiteral("Vin %1 (%2, %3)").arg(channel).arg(range, unit);
}

QString minuteText(const QByteArray &stamp)
{
    return stamp.isEmpty() ? QString()
                           : LogLines::isoMinute(stamp).replace(QLatin1Char('T'), QLatin1Char(' '));
}

// The reading as a number, when the chart and the CSV take it for one: "+0025.0" is 25
// with one decimal; " +25.0" or "1e5" is text, as it is a gap there.
bool readingNumber(const QByteArray &text, double *value, int *decimals)
{
    const std::optional<double> v = readingValue(text);
    if (!v)
        return false;
    *value = *v;
    const qsizetype mark = text.indexOf('.');
    *decimals = mark < 0 ? 0 : int(qMin<qsizetype>(kMostDecimals, text.size() - mark - 1));
    return true;
}

// Owns the library's workbook from its creation to close(). A failed write does not stop the
// caller; it makes ok() false for good, and close() reports it.
class Book {
public:
    explicit Book(const QString &path, const QByteArray &tmpdir)
        : m_tmpdir(tmpdir)
    {
        lxw_workbook_options options{};
        // The library then holds only the current row of a sheet in memory, so the cells of each
        // sheet must be written row by row from the top; a cell of an earlier row can no longer be
        // added.
        options.constant_memory = LXW_TRUE;
        // The option is a plain pointer, so it points at the Book's own copy, which lives as long
        // as the workbook.
        options.tmpdir = m_tmpdir.data();
        // Without it the parts and the whole of the zip file are bound to 4 GiB, which a long
        // run's sheets can pass.
        options.use_zip64 = LXW_TRUE;
        m_book = workbook_new_opt(path.toUtf8().constData(), &options);
        // m_book stays null, ok() is false, and no format or sheet may be asked for.
        if (!m_book)
            return;
        m_date = workbook_add_format(m_book);
        format_set_num_format(m_date, "yyyy-mm-dd hh:mm");
        m_bold = workbook_add_format(m_book);
        format_set_bold(m_bold);
    }
    ~Book()
    {
        // Only when close() was not reached: the workbook is dropped unwritten.
        if (m_book)
            lxw_workbook_free(m_book);
    }
    bool ok() const { return m_book != nullptr && m_error == LXW_NO_ERROR; }
    lxw_workbook *book() { return m_book; }
    lxw_format *date() { return m_date; }
    lxw_format *bold() { return m_bold; }
    // One shared format for each count of decimals, made at its first use: 0 gives "0", 3 gives
    // "0.000". It keeps a reading of 25.0 from showing as 25. The count must lie between 0 and
    // kMostDecimals.
    lxw_format *number(int decimals)
    {
        // A reference to the slot, so that the assignment below fills the array.
        lxw_format *&format = m_numbers[size_t(decimals)];
        if (!format) {
            format = workbook_add_format(m_book);
            const QByteArray pattern =
                decimals == 0 ? QByteArray("0") : "0." + QByteArray(decimals, '0');
            format_set_num_format(format, pattern.constData());
        }
        return format;
    }
    lxw_worksheet *sheet(const QString &name)
    {
        lxw_worksheet *s = workbook_add_worksheet(m_book, name.toUtf8().constData());
        // The library gives only a null pointer here, so this error stands for whatever the reason
        // was. The null is returned too: ask ok() before using a sheet.
        if (!s)
            m_error = LXW_ERROR_SHEETNAME_ALREADY_USED;
        return s;
    }
    // Keeps the first failure of a cell write.
    void check(lxw_error error)
    {
        if (m_error == LXW_NO_ERROR && error != LXW_NO_ERROR)
            m_error = error;
    }
    void text(lxw_worksheet *s, lxw_row_t r, lxw_col_t c, const QString &t, lxw_format *f = nullptr)
    {
        check(worksheet_write_string(s, r, c, t.toUtf8().constData(), f));
    }
    void value(lxw_worksheet *s, lxw_row_t r, lxw_col_t c, double v, lxw_format *f = nullptr)
    {
        check(worksheet_write_number(s, r, c, v, f));
    }
    void when(lxw_worksheet *s, lxw_row_t r, lxw_col_t c, double serial)
    {
        // A time that is not known leaves its cell empty, so callers can pass NaN on unchecked.
        if (!std::isnan(serial))
            value(s, r, c, serial, m_date);
    }
    lxw_error error() const { return m_error; }
    bool setTitle(const QString &title)
    {
        const QByteArray text = title.toUtf8();
        lxw_doc_properties properties{};
        properties.title = const_cast<char *>(text.constData()); // the library copies it
        check(workbook_set_properties(m_book, &properties));
        return ok();
    }
    // Writes the file; the workbook is gone afterwards.
    lxw_error close()
    {
        const lxw_error error = workbook_close(m_book);
        // workbook_close() has freed the workbook even when it failed; the null keeps the
        // destructor from freeing it again.
        m_book = nullptr;
        // An earlier failed cell outranks a good closing, or a workbook that lacks cells would
        // count as written.
        return m_error != LXW_NO_ERROR ? m_error : error;
    }

private:
    QByteArray m_tmpdir;
    lxw_workbook *m_book = nullptr;
    lxw_format *m_date = nullptr;
    lxw_format *m_bold = nullptr;
    std::array<lxw_format *, kMostDecimals + 1> m_numbers{};
    lxw_error m_error = LXW_NO_ERROR;
};

// What the "Clock" column says of each row: "set back" where the clock was set back
// between it and the row before (its written minute is before that one's), "again" on
// every row of a time the run wrote before; empty when the clock never went back.
QStringList clockTexts(const RunData &run)
{
    QStringList texts;
    double before = NAN;
    bool any = false;
    for (qsizetype i = 0; i < run.rows.size(); ++i) {
        const double serial = serialOfStamp(run.rows.stamp(i));
        // Only an earlier minute counts, as rows of the same minute are no step back: after 02:59,
        // 02:00 is "set back", and 02:01 after that is not.
        const bool isBack = !std::isnan(before) && serial < before;
        const bool again = run.rows.writtenBefore(i);
        any = any || isBack || again;
        texts << (isBack && again ? QStringLiteral("set back, again")
                  : isBack        ? QStringLiteral("set back")
                  : again         ? QStringLiteral("again")
                                  : QString());
        // An unreadable stamp is passed over: in 02:59, unreadable, 02:00 the last row is still
        // compared with 02:59.
        if (!std::isnan(serial))
            before = serial;
    }
    // An empty list, not a list of empty texts, tells writeRunSheets() to leave the column out.
    return any ? texts : QStringList();
}

// "Run 3: kiln, 2026-12-18 09:00 to 2026-12-18 09:02, stop line"
QString runTitle(const RunData &run)
{
    const RunSummary &summary = run.summary;
    // The rows at hand give the span; without them the summary's stamps do, and "no rows" needs
    // both to be empty.
    const QString span = summary.rows == 0 && run.rows.isEmpty()
                             ? QStringLiteral("no rows")
                             : QStringLiteral("%1 to %2")
                                   .arg(minuteText(run.rows.isEmpty() ? summary.firstStamp
                                                                      : run.rows.first().stamp),
                                        minuteText(run.rows.isEmpty() ? summary.lastStamp
                                                                      : run.rows.last().stamp));
    const QString stop = summary.stopped ? QStringLiteral("stop line") : QStringLiteral("no stop line");
    return QStringLiteral("Run %1: %2, %3, %4")
        .arg(summary.number)
        .arg(summary.testName, span, stop);
}

// Each sheet of rows starts with its header row, so that a reader that takes the first row
// for the columns' names (pandas, a database import) types every column; the run's title is
// the workbook's title and on the About sheet. False when the progress stopped it.
bool writeRunSheets(Book &book, const QVector<lxw_worksheet *> &sheets, const RunData &run,
                    qsizetype perSheet, const RowProgress &progress)
{
    const RunSummary &summary = run.summary;
    const QList<int> channels = summary.channelsInUse();
    const QStringList clock = clockTexts(run);
    // Time is column 0 and the channels follow from 1, so with three channels the clock is column
    // 4.
    const lxw_col_t clockColumn = lxw_col_t(channels.size() + 1);
    for (qsizetype n = 0; n < sheets.size(); ++n) {
        lxw_worksheet *s = sheets[n];
        book.text(s, 0, 0, QStringLiteral("Time"), book.bold());
        worksheet_set_column(s, 0, 0, kTimeWidth, nullptr);
        for (qsizetype i = 0; i < channels.size(); ++i) {
            const QString heading = channelHeading(summary, channels[i]);
            book.text(s, 0, lxw_col_t(i + 1), heading, book.bold());
            // The width follows the heading, at least 10: 20 characters give 20 * 1.1 + 1 = 23.
            worksheet_set_column(s, lxw_col_t(i + 1), lxw_col_t(i + 1),
                                 qMax(10.0, heading.size() * 1.1 + 1), nullptr);
        }
        if (!clock.isEmpty()) {
            book.text(s, 0, clockColumn, QStringLiteral("Clock"), book.bold());
            worksheet_set_column(s, clockColumn, clockColumn, 10, nullptr);
        }
        worksheet_freeze_panes(s, 1, 1);
    }
    // A failed write ends the loop, but the result does not tell of it: false means cancelled, and
    // the error waits in the book.
    for (qsizetype i = 0; i < run.rows.size() && book.ok(); ++i) {
        if (progress && i % kProgressRows == 0 && !progress(i))
            return false;
        lxw_worksheet *s = sheets[i / perSheet];
        const lxw_row_t r = lxw_row_t(1 + i % perSheet);
        const RunRow row = run.rows[i];
        const double serial = serialOfStamp(row.stamp);
        // A stamp that cannot be read is kept as its text, so the row does not lose its time.
        if (std::isnan(serial))
            book.text(s, r, 0, QString::fromLatin1(row.stamp));
        else
            book.when(s, r, 0, serial);
        for (qsizetype k = 0; k < channels.size(); ++k) {
            const QByteArray &text = row.readings[size_t(channels[k])];
            if (text.isEmpty())
                continue;
            double value = 0;
            int decimals = 0;
            if (readingNumber(text, &value, &decimals))
                book.value(s, r, lxw_col_t(k + 1), value, book.number(decimals));
            else
                book.text(s, r, lxw_col_t(k + 1), LogLines::decodeText(text.constData(), text.size()));
        }
        // When the list is not empty it has one entry for each row, so i is a valid index.
        if (!clock.isEmpty() && !clock[i].isEmpty())
            book.text(s, r, clockColumn, clock[i]);
    }
    // A last call with the full count, which can still cancel; a run without rows gets it too.
    return !progress || progress(run.rows.size());
}

void writeAlarmsSheet(Book &book, lxw_worksheet *s, const RunData &run, const QVector<Alarm> &alarms)
{
    const QStringList headings{"Channel", "Alarm", "Level",        "Start", "End",  "Extreme",
                               "Limit",   "Unit",  "Acknowledged", "By",    "Clock"};
    // One width for each heading, in the same order. A new column also moves the fixed column
    // numbers used below.
    const double widths[] = {22, 16, 9, kTimeWidth, kTimeWidth, 10, 10, 10, kTimeWidth, 12, 18};
    for (qsizetype c = 0; c < headings.size(); ++c) {
        book.text(s, 0, lxw_col_t(c), headings[c], book.bold());
        worksheet_set_column(s, lxw_col_t(c), lxw_col_t(c), widths[c], nullptr);
    }
    worksheet_freeze_panes(s, 1, 0);
    // A row number outside the run, such as -1, gives NaN and so an empty cell.
    const auto rowSerial = [&run](qsizetype row) {
        return row >= 0 && row < run.rows.size() ? serialOfStamp(run.rows[row].stamp) : NAN;
    };
    lxw_row_t r = 1;
    for (const Alarm &a : alarms) {
        QString channel = a.channelText();
        if (a.channel >= 0)
            channel += QStringLiteral(" (%1)").arg(run.summary.ranges.value(a.channel));
        book.text(s, r, 0, channel);
        book.text(s, r, 1, a.kindText());
        book.text(s, r, 2, a.levelText());
        // A stale alarm starts at a moment of the clock, not at a row, so its start comes from the
        // milliseconds.
        const bool stale = a.kind == Alarm::Kind::Stale;
        book.when(s, r, 3, stale ? serialOfLocal(QDateTime::fromMSecsSinceEpoch(a.startMsecs))
                                 : rowSerial(a.startRow));
        // An ongoing alarm leaves its end empty. An end without a row is taken from the
        // milliseconds.
        if (!a.ongoing())
            book.when(s, r, 4, a.endRow >= 0 ? rowSerial(a.endRow)
                                             : serialOfLocal(QDateTime::fromMSecsSinceEpoch(a.endMsecs)));
        if (!std::isnan(a.extreme))
            book.value(s, r, 5, a.extreme);
        if (!std::isnan(a.limit))
            book.value(s, r, 6, a.limit);
        book.text(s, r, 7, AlarmText::unit(a, run.summary));
        if (a.acknowledged()) {
            book.when(s, r, 8, serialOfLocal(QDateTime::fromMSecsSinceEpoch(a.ackMsecs)));
            book.text(s, r, 9, a.ackUser);
        }
        // Which pass of a time written twice the start and the end are of.
        const auto again = [&run](qsizetype row) {
            return row >= 0 && row < run.rows.size() && run.rows.writtenBefore(row);
        };
        // A stale alarm's start is no row, so its startRow is not looked at here.
        const bool startAgain = !stale && again(a.startRow), endAgain = again(a.endRow);
        if (startAgain || endAgain)
            book.text(s, r, 10,
                      startAgain && endAgain ? QStringLiteral("start and end again")
                      : startAgain           ? QStringLiteral("start again")
                                             : QStringLiteral("end again"));
        ++r;
    }
}

void writeAboutSheet(Book &book, lxw_worksheet *s, const RunData &run, const Source &source,
                     const QStringList &runSheets, qsizetype perSheet)
{
    worksheet_set_column(s, 0, 0, 18, nullptr);
    worksheet_set_column(s, 1, 1, 60, nullptr);
    lxw_row_t r = 0;
    // Writes a key and its text and moves on to the next line. The rows' count and the time of
    // writing are cells of their own types, so they are written directly and advance r themselves.
    const auto line = [&](const QString &key, const QString &value) {
        book.text(s, r, 0, key, book.bold());
        book.text(s, r, 1, value);
        ++r;
    };
    line(QStringLiteral("Title"), runTitle(run));
    line(QStringLiteral("File"), QDir::toNativeSeparators(QFileInfo(source.file).absoluteFilePath()));
    if (!source.fileIdentity.isEmpty())
        line(QStringLiteral("File identity"), source.fileIdentity);
    line(QStringLiteral("Run"), QString::number(run.summary.number));
    line(QStringLiteral("Test name"), run.summary.testName);
    for (int c = 0; c < kChannelCount; ++c)
        line(QStringLiteral("Vin %1 range").arg(c), run.summary.ranges.value(c));
    book.text(s, r, 0, QStringLiteral("Rows"), book.bold());
    book.value(s, r++, 1, double(run.rows.size()));
    line(QStringLiteral("Stop line"), run.summary.stopped ? QStringLiteral("yes") : QStringLiteral("no"));
    // Which rows each sheet holds: "Run 3 (rows 1 to 1048575), Run 3 (2) (rows 1048576 to ...)".
    QStringList sheets;
    for (qsizetype n = 0; n < runSheets.size(); ++n) {
        // Rows are counted from 1 here: of 2000000 rows, at 1048575 to a sheet, the second sheet
        // holds 1048576 to 2000000.
        const qsizetype first = n * perSheet + 1;
        const qsizetype last = std::min<qsizetype>(run.rows.size(), (n + 1) * perSheet);
        // Only a run without rows has last before first (0 and 1); its sheet is then named alone.
        sheets
            << (last < first
                    ? runSheets[n]
                    : QStringLiteral("%1 (rows %2 to %3)").arg(runSheets[n]).arg(first).arg(last));
    }
    line(QStringLiteral("Sheets of rows"), sheets.join(QStringLiteral(", ")));
    line(QStringLiteral("Written by"), source.program);
    book.text(s, r, 0, QStringLiteral("Written at"), book.bold());
    book.when(s, r++, 1, serialOfLocal(QDateTime::currentDateTime()));
}

// The library writes numbers with the C library's printf where it is built without its own
// formatting (as on Linux): in a locale with a decimal comma, "810,5" would be no number.
// The "C" numbers hold for this thread alone, so that a workbook written beside the window
// changes nothing for the window's own thread.
class CNumbers {
public:
#ifdef Q_OS_WIN
    // The thread gets a locale of its own first; without that setlocale() would change the numbers
    // of the whole process.
    CNumbers()
        : m_perThread(_configthreadlocale(_ENABLE_PER_THREAD_LOCALE))
    {
        const char *current = std::setlocale(LC_NUMERIC, nullptr);
        // Copied, as a later setlocale() may overwrite the text it returned.
        m_saved = current ? current : "C";
        std::setlocale(LC_NUMERIC, "C");
    }
    ~CNumbers()
    {
        // The old locale goes back while the thread still has its own; the other way round this
        // call could reach the shared one.
        std::setlocale(LC_NUMERIC, m_saved.c_str());
        if (m_perThread != -1)
            _configthreadlocale(m_perThread);
    }
#else
    CNumbers()
        : m_c(newlocale(LC_NUMERIC_MASK, "C", duplocale(LC_GLOBAL_LOCALE)))
    {
        if (m_c != locale_t(0))
            m_saved = uselocale(m_c);
    }
    ~CNumbers()
    {
        if (m_c != locale_t(0)) {
            // The thread must leave the locale before it is freed.
            uselocale(m_saved);
            freelocale(m_c);
        }
    }
#endif
    // A copy would put the old locale back twice.
    CNumbers(const CNumbers &) = delete;
    CNumbers &operator=(const CNumbers &) = delete;

private:
#ifdef Q_OS_WIN
    int m_perThread = -1;
    std::string m_saved;
#else
    locale_t m_c = locale_t(0);
    locale_t m_saved = locale_t(0);
#endif
};

QString libraryProblem(lxw_error error)
{
    QString text = QString::fromUtf8(lxw_strerror(error));
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // Only for these failures of files does errno say more, such as a full disk. write() sets it
    // to 0 before closing, so that an older failure is not quoted.
    if ((error == LXW_ERROR_CREATING_XLSX_FILE || error == LXW_ERROR_CREATING_TMPFILE
         || error == LXW_ERROR_ZIP_FILE_OPERATION || error == LXW_ERROR_ZIP_CLOSE)
        && errno != 0)
        text += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return text;
}

} // namespace

QString identityText(const QString &path)
{
    const LogInput::Identity id = LogInput::identityOf(path);
    // A file that is missing or has no identity gives an empty text, and the About sheet then
    // leaves the line out.
    if (!id.exists || id.file == FileIdentity())
        return QString();
    return id.file.text();
}

double serialOfStamp(const QByteArray &stamp)
{
    if (stamp.size() != RowStamp::kLength)
        return NAN;
    const std::optional<RowStamp> row = RowStamp::read(stamp);
    if (!row)
        return NAN;
    // Counting from this day agrees with spreadsheets from March 1900 on: 2026-12-18 09:00 is day
    // 46374 plus 540 / 1440, so 46374.375.
    static const qint64 kDayZero = QDate(1899, 12, 30).toJulianDay();
    return double(row->date().toJulianDay() - kDayZero) + (row->hour * 60 + row->minute) / 1440.0;
}

Result write(const QString &out, const RunData &run, const Source &source, qsizetype sheetRows)
{
    Result result;
    // A link is followed to its file; a device or a pipe is written into at the end.
    const OutputTarget output = OutputTarget::of(out);
    const QFileInfo target(output.path);
    const QDir folder = target.absoluteDir();
    if (!folder.exists()) {
        result.error = QStringLiteral("the folder %1 does not exist")
                           .arg(QDir::toNativeSeparators(folder.path()));
        return result;
    }
    // A complete workbook or none: written beside the output, then renamed over it.
    QTemporaryFile partial(
        (output.special ? QDir(QDir::tempPath()) : folder)
            .filePath(QStringLiteral(".%1.XXXXXX.part").arg(target.fileName())));
    if (!partial.open()) {
        result.error = partial.errorString();
        return result;
    }
    // The library makes the file itself, with the permissions any new file gets.
    const QString partialName = partial.fileName();
    partial.remove();
    // Removes the partial file on each way out that does not set keep. It stands before the book,
    // so it is destroyed after it, when the library has let go of the file.
    struct Cleanup {
        const QString &name;
        bool keep = false;
        ~Cleanup()
        {
            if (!keep)
                QFile::remove(name);
        }
    } cleanup{partialName};

    // One line of each sheet goes to the header: 1048576 lines hold 1048575 rows. At least 1, as
    // the next line divides by it.
    const qsizetype perSheet = qMax<qsizetype>(1, sheetRows - 1);
    // Rounded up: 1048575 rows fit one sheet, 1048576 need two. A run without rows still gets one
    // sheet with its header.
    const qsizetype sheetCount = qMax<qsizetype>(1, (run.rows.size() + perSheet - 1) / perSheet);
    // Stands before the book so that it outlasts it: numbers are also turned into text while the
    // workbook is closed.
    const CNumbers numbers;
    errno = 0;
    Book book(partialName, QFile::encodeName(QDir::tempPath()));
    if (!book.ok()) {
        result.error = QStringLiteral("the spreadsheet library could not start a workbook");
        return result;
    }
    if (!book.setTitle(runTitle(run))) {
        result.error = QStringLiteral("the spreadsheet library could not set the workbook's title");
        return result;
    }
    QVector<lxw_worksheet *> sheets;
    for (qsizetype n = 0; n < sheetCount; ++n) {
        const QString name = n == 0 ? QStringLiteral("Run %1").arg(run.summary.number)
                                    : QStringLiteral("Run %1 (%2)").arg(run.summary.number).arg(n + 1);
        result.sheets << name;
        sheets << book.sheet(name);
    }
    // Without a list of alarms there is no sheet; an empty list gives one with headings alone.
    lxw_worksheet *alarms = source.alarms ? book.sheet(QStringLiteral("Alarms")) : nullptr;
    lxw_worksheet *about = book.sheet(QStringLiteral("About"));
    // ok() comes first, as a sheet that could not be made is a null pointer in the list.
    if (book.ok() && !writeRunSheets(book, sheets, run, perSheet, source.progress)) {
        result.cancelled = true;
        result.error = QStringLiteral("cancelled");
        return result; // the book is dropped unwritten
    }
    if (book.ok() && alarms)
        writeAlarmsSheet(book, alarms, run, *source.alarms);
    if (book.ok())
        writeAboutSheet(book, about, run, source, result.sheets, perSheet);
    errno = 0;
    lxw_error closed = LXW_NO_ERROR;
    {
        // Standard error belongs to the whole process, so other threads' messages are lost
        // meanwhile; the block keeps that to the closing alone.
        const QuietStandardError quiet; // the library's own lines; the message says it all
        closed = book.close();
    }
    if (const lxw_error error = closed; error != LXW_NO_ERROR) {
        result.error = libraryProblem(error);
        return result;
    }
    // Cancelled while the library packed the file: the file it made goes.
    if (source.progress && !source.progress(run.rows.size())) {
        result.cancelled = true;
        result.error = QStringLiteral("cancelled");
        return result;
    }
    // A device or a pipe cannot be replaced by a rename, so the finished bytes are copied into it.
    // keep stays false, and the partial file is removed.
    if (output.special) {
        if (!OutputTarget::copyInto(partialName, output.path, &result.error))
            return result;
        result.ok = true;
        return result;
    }
    std::error_code renamed;
    // The partial file lies in the output's own folder, so this is a rename within one file system
    // and an older workbook is replaced in one step. When it fails, the partial file is removed
    // and the reason returned.
    std::filesystem::rename(std::filesystem::path(partialName.toStdU16String()),
                            std::filesystem::path(target.absoluteFilePath().toStdU16String()), renamed);
    if (renamed) {
        result.error = QString::fromLocal8Bit(renamed.message().c_str());
        return result;
    }
    // The partial name no longer exists after the rename, so there is nothing left to remove.
    cleanup.keep = true;
    result.ok = true;
    return result;
}

} // namespace XlsxExport
