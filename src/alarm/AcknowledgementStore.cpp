// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "alarm/AcknowledgementStore.h"

#include "alarm/LockedAppend.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSettings>

#include <algorithm>
#include <cstring>

namespace {

// Keeps alarm acknowledgements in a file of JSON lines and mirrors them in m_entries. refresh()
// starts at m_readEnd, takes the whole lines and begins again when the file shrank or its first
// line changed. add() calls it inside the locked append, so a duplicate is decided on the current
// file, and once more afterwards to pick up its own line. After watch(), the file watcher and the
// timer both lead to look(), which emits changed() when refresh() reports news. takeOver() feeds
// old settings entries through the same add().
constexpr int kLookIntervalMs = 500;
// Run numbers looked for among the viewer's settings when they are taken over.
constexpr int kRunsTakenOver = 20000;

// The first 16 hex digits of the SHA-1, short and free of the slashes that QSettings takes as
// group separators. takeOver() finds old groups by this value, so another length or hash would no
// longer match them.
QString hashed(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

// The canonical path gives a file reached through a symbolic link the same name as the file
// itself. It is empty for a missing file, hence the absolute path then.
QString settingsFileName(const QString &dataFile)
{
    const QFileInfo info(dataFile);
    return info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
}

// Compact JSON escapes line ends inside strings, so an entry takes exactly one line. The field end
// is not written: refresh() derives it from the line's position.
QByteArray lineOf(const AcknowledgementStore::Entry &entry)
{
    const QJsonObject object{
        {QStringLiteral("run"), entry.runNumber},
        {QStringLiteral("runStart"), QString::fromLatin1(entry.runStamp)},
        {QStringLiteral("alarm"), entry.alarmKey},
        {QStringLiteral("msecs"), double(entry.msecs)},
        {QStringLiteral("user"), entry.user},
        {QStringLiteral("origin"), entry.origin},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// Text that is not a JSON object gives an empty object, and so an empty key and false. A missing
// user, origin or run stamp is accepted as empty.
bool entryOf(const QByteArray &line, AcknowledgementStore::Entry *entry)
{
    const QJsonObject object = QJsonDocument::fromJson(line).object();
    entry->alarmKey = object.value(QLatin1String("alarm")).toString();
    entry->runNumber = object.value(QLatin1String("run")).toInt();
    entry->runStamp = object.value(QLatin1String("runStart")).toString().toLatin1();
    entry->msecs = qint64(object.value(QLatin1String("msecs")).toDouble());
    entry->user = object.value(QLatin1String("user")).toString();
    entry->origin = object.value(QLatin1String("origin")).toString();
    return !entry->alarmKey.isEmpty() && entry->runNumber > 0 && entry->msecs > 0;
}

} // namespace

// Loads what is there at once, but the timer is only prepared: changes by others are followed
// after watch().
AcknowledgementStore::AcknowledgementStore(const QString &dataFile, const QString &storePath,
                                           QObject *parent)
    : QObject(parent)
    , m_dataFile(dataFile)
    , m_path(storePath.isEmpty() ? pathFor(dataFile) : storePath)
{
    m_poll.setInterval(kLookIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &AcknowledgementStore::look);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &AcknowledgementStore::look);
    refresh();
}

QString AcknowledgementStore::pathFor(const QString &dataFile)
{
    return dataFile + QStringLiteral(".acknowledgements");
}

// An empty stamp on either side leaves the run number to decide. Run 3 without a stamp matches any
// run 3, while stamps "A" and "B" keep two runs numbered 3 apart.
bool AcknowledgementStore::ofRun(const Entry &entry, int runNumber, const QByteArray &runStamp)
{
    return entry.runNumber == runNumber
           && (runStamp.isEmpty() || entry.runStamp.isEmpty() || entry.runStamp == runStamp);
}

Acknowledgements AcknowledgementStore::forRun(int runNumber, const QByteArray &runStamp) const
{
    Acknowledgements result;
    // Entries stand in file order, so the first one met for an alarm wins and later ones are
    // passed over.
    for (const Entry &entry : m_entries)
        if (ofRun(entry, runNumber, runStamp) && !result.byAlarm.contains(entry.alarmKey))
            result.byAlarm.insert(entry.alarmKey, {entry.msecs, entry.user});
    return result;
}

bool AcknowledgementStore::refresh()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        // No store yet, or none any more.
        const bool had = !m_entries.isEmpty();
        m_entries.clear();
        m_readEnd = 0;
        m_firstLine.clear();
        return had;
    }
    const qint64 size = file.size();
    bool reset = size < m_readEnd;
    // A replacement at least as long as the part already read does not show by its size, so the
    // first line is compared too.
    if (!reset && !m_firstLine.isEmpty()) {
        const QByteArray first = file.read(m_firstLine.size());
        reset = first != m_firstLine;
    }
    if (reset) {
        m_entries.clear();
        m_readEnd = 0;
        m_firstLine.clear();
    }
    // Nothing new to read. After a reset this is an emptied store, and true tells the caller that
    // the entries are gone.
    if (size == m_readEnd)
        return reset;
    if (!file.seek(m_readEnd))
        return reset;
    const QByteArray bytes = file.read(size - m_readEnd);
    bool any = reset;
    qsizetype at = 0;
    // A last line without its line end is still being written: it is read next time.
    for (qsizetype lf = bytes.indexOf('\n'); lf >= 0; at = lf + 1, lf = bytes.indexOf('\n', at)) {
        const QByteArray line = bytes.mid(at, lf - at);
        // Only the line at offset 0 of the store is remembered, not the first line of each later
        // read.
        if (m_readEnd == 0 && at == 0)
            m_firstLine = line + '\n';
        Entry entry;
        if (entryOf(line, &entry)) {
            // The offset just after the line end. With m_readEnd 100 and the line end at index 40
            // of the new bytes, end is 141.
            entry.end = m_readEnd + lf + 1;
            m_entries << entry;
            any = true;
        }
    }
    // Moves past whole lines only. For "aaa\nbb" read from 0, at ends as 4, so the next read
    // starts at "bb". Lines that entryOf() refused are passed as well and not tried again.
    m_readEnd += at;
    return any;
}

void AcknowledgementStore::look()
{
    // A store created or replaced since is watched afresh.
    if (m_watcher.files().isEmpty() && QFileInfo::exists(m_path))
        m_watcher.addPath(m_path);
    if (refresh())
        emit changed();
}

void AcknowledgementStore::watch()
{
    // A path that does not exist cannot be watched; look(), called by the timer, adds it once the
    // store appears.
    if (QFileInfo::exists(m_path))
        m_watcher.addPath(m_path);
    m_poll.start();
}

QString AcknowledgementStore::problem(const QString &what) const
{
    return QStringLiteral("Cannot keep the acknowledgement in %1: %2. Let the users who "
                          "acknowledge alarms write there (the data file's folder, or the "
                          "file itself in their group).")
        .arg(m_path, what);
}

// The alarm must already carry its ackMsecs and ackUser: a line with a time of 0 would be refused
// by entryOf() when read back.
AcknowledgementStore::Result AcknowledgementStore::add(const Alarm &alarm, int runNumber,
                                                       const QByteArray &runStamp,
                                                       const QString &origin)
{
    Entry entry;
    entry.alarmKey = alarm.key();
    entry.runNumber = runNumber;
    entry.runStamp = runStamp;
    entry.msecs = alarm.ackMsecs;
    entry.user = alarm.ackUser;
    entry.origin = origin;
    return add(entry);
}

// An alarm acknowledged before is a success too: ok and earlier are both true, and entry holds the
// one that was kept.
AcknowledgementStore::Result AcknowledgementStore::add(Entry entry)
{
    Result result;
    QString error;
    const bool written = LockedAppend::append(
        m_path, m_dataFile,
        [&]() -> QByteArray {
            // Under the lock: what the others added before decides.
            refresh();
            for (const Entry &kept : std::as_const(m_entries))
                if (kept.alarmKey == entry.alarmKey
                    && ofRun(kept, entry.runNumber, entry.runStamp)) {
                    result.earlier = true;
                    result.entry = kept;
                    return QByteArray();
                }
            return lineOf(entry);
        },
        &error);
    if (!written) {
        result.error = problem(error);
        return result;
    }
    result.ok = true;
    if (!result.earlier) {
        refresh();
        // The search runs from the back, where the line just appended is. The entry read back has
        // its end set; the fallback is the entry as it was passed in.
        const auto own = std::find_if(m_entries.crbegin(), m_entries.crend(), [&](const Entry &e) {
            return e.alarmKey == entry.alarmKey && e.runNumber == entry.runNumber
                   && e.msecs == entry.msecs && e.user == entry.user;
        });
        result.entry = own != m_entries.crend() ? *own : entry;
    }
    // Sent even for an earlier acknowledgement: the refresh() under the lock may have taken in
    // other programs' lines, and look() would then find nothing new to report.
    emit changed();
    return result;
}

QString AcknowledgementStore::takeOver(QSettings &viewerSettings)
{
    // The viewer kept them under "acknowledged/<hash of the file's path and the run>",
    // each alarm's key (with '|' for '/') to "<msecs> <login>".
    const QString file = settingsFileName(m_dataFile);
    const QString done = QStringLiteral("acknowledgementsTakenOver/") + hashed(file);
    if (viewerSettings.value(done).toBool())
        return QString();
    viewerSettings.beginGroup(QStringLiteral("acknowledged"));
    const QStringList groupList = viewerSettings.childGroups();
    viewerSettings.endGroup();
    QSet<QString> groups(groupList.cbegin(), groupList.cend());
    QVector<Entry> found;
    QStringList taken;
    // A hash cannot be turned back into its run number, so each number is hashed and looked up.
    // Groups of other data files stay in the set, and the search then goes up to the limit.
    for (int run = 1; run <= kRunsTakenOver && !groups.isEmpty(); ++run) {
        const QString id = hashed(file + QLatin1Char('\n') + QString::number(run));
        if (!groups.remove(id))
            continue;
        taken << id;
        viewerSettings.beginGroup(QStringLiteral("acknowledged/") + id);
        for (const QString &key : viewerSettings.childKeys()) {
            const QString value = viewerSettings.value(key).toString();
            const qsizetype space = value.indexOf(QLatin1Char(' '));
            Entry entry;
            bool ok = false;
            // Without a space the index is -1 and left() returns the whole text, so a time without
            // a login is still read, with an empty user.
            entry.msecs = value.left(space).toLongLong(&ok);
            entry.user = space < 0 ? QString() : value.mid(space + 1);
            entry.alarmKey = QString(key).replace(QLatin1Char('|'), QLatin1Char('/'));
            entry.runNumber = run;
            entry.origin = QStringLiteral("viewer settings");
            if (ok && entry.msecs > 0)
                found << entry;
        }
        viewerSettings.endGroup();
    }
    // The store's order decides which acknowledgement is the first, so the oldest are added first.
    std::stable_sort(found.begin(), found.end(),
                     [](const Entry &a, const Entry &b) { return a.msecs < b.msecs; });
    for (const Entry &entry : std::as_const(found)) {
        // After a failure part of the way, the next call meets the entries already stored as
        // earlier ones, which count as ok and are not written twice.
        const Result result = add(entry);
        if (!result.ok)
            return result.error; // kept in the settings, taken over next time
    }
    // The done mark stays unset here, so a later call searches again.
    if (taken.isEmpty())
        return QString();
    // The old groups go only after every entry found has been stored.
    for (const QString &id : std::as_const(taken))
        viewerSettings.remove(QStringLiteral("acknowledged/") + id);
    viewerSettings.setValue(done, true);
    viewerSettings.sync();
    return QString();
}
