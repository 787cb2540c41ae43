// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "log/LogFilesLock.h"

#include "log/FileAppend.h"
#include "notice/NoticeText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QStringList>
#include <QSysInfo>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// The file a path leads to, through symbolic links and "..", also before it exists.
QString resolvedPath(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + QLatin1Char('/') + info.fileName();
}

// Whoever may write in the folder may take over a lock that a killed logger left there.
void shareWithFolderWriters(const QString &lockPath)
{
#if defined(Q_OS_UNIX)
    const QFileDevice::Permissions folder =
        QFileInfo(QFileInfo(lockPath).absolutePath()).permissions();
    QFileDevice::Permissions lock = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                    | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (folder.testFlag(QFileDevice::WriteGroup))
        lock |= QFileDevice::WriteGroup;
    if (folder.testFlag(QFileDevice::WriteOther))
        lock |= QFileDevice::WriteOther;
    QFile::setPermissions(lockPath, lock);
#else
    Q_UNUSED(lockPath);
#endif
}

QString holderOf(const QLockFile &lock)
{
    qint64 pid = 0;
    QString host, application;
    if (!lock.getLockInfo(&pid, &host, &application))
        return QStringLiteral("a process that cannot be named, for its lock file %1 cannot be "
                              "read; if no logger is running on these files, delete that file")
            .arg(QDir::toNativeSeparators(lock.fileName()));
    const QString who = QStringLiteral("process %1, %2")
                            .arg(pid)
                            .arg(application.isEmpty() ? QStringLiteral("a logger") : application);
    if (host.isEmpty() || host == QSysInfo::machineHostName())
        return who + QStringLiteral(" on this computer");
    return who
           + QStringLiteral(" on the computer %1; if that computer stopped during its run, "
                            "delete %2 once it is certain no logger there is running")
                 .arg(host, QDir::toNativeSeparators(lock.fileName()));
}

// Which file stands at a path: the same text for the same file, empty when there is none.
QByteArray fileId(const QString &path)
{
#if defined(Q_OS_UNIX)
    const std::optional<FileIdentity> identity = FileIdentity::ofPath(path);
    return identity ? identity->text().toLatin1() : QByteArray();
#else
    // A held lock file cannot be deleted here, nor its folder.
    return QFileInfo::exists(path) ? QByteArray("held") : QByteArray();
#endif
}

// The boot this process runs in, as the system names it. A service whose /proc shows only
// processes cannot read it there; its unit passes it on in TC8018_BOOT_ID instead.
QByteArray thisBoot()
{
    static const QByteArray boot = [] {
        QByteArray id = QSysInfo::bootUniqueId().trimmed().toLower();
        if (!id.isEmpty())
            return id;
        id = qgetenv("TC8018_BOOT_ID").trimmed().toLower();
        if (id.size() == 32 && !id.contains('-')) // as the service manager writes it
            id = id.left(8) + '-' + id.mid(8, 4) + '-' + id.mid(12, 4) + '-' + id.mid(16, 4)
                 + '-' + id.mid(20);
        return id;
    }();
    return boot;
}

// The program's name as a lock file holds it: its executable's file name.
QString thisProgram()
{
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return name.isEmpty() ? QCoreApplication::applicationName() : name;
}

// What a lock file says of its holder, line by line: process number, program, computer
// name, machine id, boot id.
struct LockInfo {
    bool read = false; // the file was there, and named a process
    qint64 pid = 0;
    QByteArray program, host, machine, boot;
    QList<QByteArray> lines;
};

LockInfo readLockInfo(const QString &lockPath)
{
    LockInfo info;
    QFile file(lockPath);
    if (!file.open(QIODevice::ReadOnly))
        return info;
    info.lines = file.read(4096).split('\n');
    bool ok = false;
    info.pid = info.lines.value(0).toLongLong(&ok);
    info.read = ok && info.pid > 0;
    info.program = info.lines.value(1);
    info.host = info.lines.value(2);
    info.machine = info.lines.value(3);
    info.boot = info.lines.value(4).trimmed().toLower();
    return info;
}

// Why a lock file that names a process on this computer cannot be a running logger's, or
// empty when it may be one. A running logger also holds the system lock on its lock file,
// which keeps the file from being taken over even then.
QString leftBehindBecause(const LockInfo &info)
{
    if (!info.read)
        return {};
    const bool thisComputer =
        (info.host.isEmpty() || QString::fromUtf8(info.host) == QSysInfo::machineHostName())
        && (info.machine.isEmpty() || info.machine == QSysInfo::machineUniqueId());
    if (!thisComputer)
        return {};
    if (!info.boot.isEmpty() && !thisBoot().isEmpty() && info.boot != thisBoot())
        return QStringLiteral("before this computer last started");
    if (info.pid == QCoreApplication::applicationPid())
        return QStringLiteral("whose process number is this logger's own now");
    if (info.boot.isEmpty() || thisBoot().isEmpty())
        return QStringLiteral("in a start of this computer that its lock file does not name");
    return {};
}

// Fills in what a lock file could not say of this process where /proc is hidden from it
// (the program, the boot), so that a logger after a restart can judge it. The text only
// grows, and is written over itself, so a reader never finds it empty.
void completeLockFile(const QString &lockPath, const QString &program)
{
    LockInfo info = readLockInfo(lockPath);
    if (!info.read || info.lines.size() < 5
        || info.pid != QCoreApplication::applicationPid())
        return;
    bool changed = false;
    if (info.lines[1].isEmpty() && !program.isEmpty()) {
        info.lines[1] = program.toUtf8();
        changed = true;
    }
    if (info.lines[4].isEmpty() && !thisBoot().isEmpty()) {
        info.lines[4] = thisBoot();
        changed = true;
    }
    if (!changed)
        return;
    QFile file(lockPath);
    const QByteArray text = info.lines.join('\n');
    // Should this fail, the lock still holds; only a logger after a restart judges it by
    // its system lock alone.
    if (file.open(QIODevice::ReadWrite) && file.write(text) == text.size())
        file.flush();
}

// A lock whose file is gone, or was replaced by another logger's: letting go of it would
// delete whatever now stands at its path, so it is never let go.
void abandon(std::unique_ptr<QLockFile> lock)
{
    static auto *abandoned = new std::vector<QLockFile *>; // outlives every exit handler
    if (lock)
        abandoned->push_back(lock.release());
}

// How often a Start tries both files when the second is refused, and how long it waits
// between tries: long enough for another logger's Start that took the other one first to
// take both.
constexpr int kAttempts = 5;
constexpr std::chrono::milliseconds kShortestWait{10};
constexpr std::chrono::milliseconds kLongestWait{60};

QString kindText(FileKind kind)
{
    switch (kind) {
    case FileKind::Folder:
        return QStringLiteral("a folder");
    case FileKind::Pipe:
        return QStringLiteral("a named pipe (FIFO)");
    case FileKind::Device:
        return QStringLiteral("a device");
    case FileKind::Socket:
        return QStringLiteral("a socket");
    case FileKind::Missing:
    case FileKind::Regular:
    case FileKind::Other:
        break;
    }
    return QStringLiteral("something that is not a plain file");
}

// How two paths come to name one file, in the operator's words.
QString sameFileText(const QString &dataPath, const QString &backupPath)
{
    if (QFileInfo(backupPath).isSymLink())
        return QStringLiteral("the backup path is a symbolic link to the data file");
    if (QFileInfo(dataPath).isSymLink())
        return QStringLiteral("the data path is a symbolic link to the backup file");
    if (resolvedPath(dataPath) == resolvedPath(backupPath))
        return QStringLiteral("both paths lead to it");
    return QStringLiteral("the two paths are hard links to it");
}

} // namespace

// Made on the program's main thread, which alone may ask the application about itself.
LogFilesLock::LogFilesLock()
    : m_program(thisProgram())
{
    thisBoot();
}
LogFilesLock::~LogFilesLock() = default;

QString LogFilesLock::lockPathFor(const QString &path)
{
    return resolvedPath(path) + QStringLiteral(".lock");
}

LogFilesLock::Take LogFilesLock::take(Held &held, QString *holder)
{
    auto lock = std::make_unique<QLockFile>(held.lockPath);
    // A run lasts days: only a lock whose process has ended is stale, never an old one.
    lock->setStaleLockTime(0);
    const LockInfo found = readLockInfo(held.lockPath);
    const QString leftBehind = leftBehindBecause(found);
    bool taken = lock->tryLock(0);
    if (!taken && lock->error() == QLockFile::LockFailedError) {
        // Killed between making its lock file and writing in it, a logger leaves the file
        // empty. Removing it takes the system lock a live holder keeps on it, so a lock
        // file that a running logger is still writing stays. The same holds for a lock
        // file whose process number a process of this start of the computer has now, one
        // that this logger cannot see or name where /proc shows it only its own.
        qint64 pid = 0;
        QString host, application;
        if ((!lock->getLockInfo(&pid, &host, &application) || !leftBehind.isEmpty())
            && lock->removeStaleLockFile())
            taken = lock->tryLock(0);
    }
    if (taken) {
        completeLockFile(held.lockPath, m_program);
        if (!leftBehind.isEmpty() && m_notice.isEmpty())
            m_notice = QStringLiteral("This logger took over the lock file %1, which process %2 "
                                      "(%3) left %4: no running logger holds it.")
                           .arg(QDir::toNativeSeparators(held.lockPath))
                           .arg(found.pid)
                           .arg(found.program.isEmpty() ? QStringLiteral("a logger")
                                                        : QString::fromUtf8(found.program),
                                leftBehind);
        shareWithFolderWriters(held.lockPath);
        held.id = fileId(held.lockPath);
        held.lock = std::move(lock);
        return Take::Taken;
    }
    if (lock->error() == QLockFile::LockFailedError) {
        *holder = holderOf(*lock);
        return Take::HeldByOther;
    }
    if (lock->error() == QLockFile::UnknownError && QFileInfo(held.lockPath).absoluteDir().exists()
        && m_lockNotMade.isEmpty())
        m_lockNotMade = held.lockPath;
    return Take::NotMade;
}

LogFilesLock::Take LogFilesLock::takeFile(Held &held, QString *holder)
{
    if (!QFileInfo::exists(held.path))
        return Take::NotMade; // the append makes it, or says why it cannot
    auto file = std::make_unique<SystemFileLock>();
    switch (file->take(held.path)) {
    case SystemFileLock::Outcome::Taken:
        held.file = std::move(file);
        return Take::Taken;
    case SystemFileLock::Outcome::HeldByOther:
        *holder = file->holder().isEmpty()
                      ? QStringLiteral("a process that reaches the same file by another path, "
                                       "a hard link or another mount of its folder")
                      : file->holder();
        return Take::HeldByOther;
    case SystemFileLock::Outcome::Failed:
        break;
    }
    if (m_fileNotLocked.isEmpty()) {
        m_fileNotLocked = held.path;
        m_fileLockError = file->error();
    }
    return Take::NotMade;
}

LogFilesLock::Lost LogFilesLock::keep()
{
    Lost lost;
    for (Held &held : m_locks) {
        QString holder, how;
        // The file itself: while the path leads to the file this run locked, it is held.
        const FileLook now = lookAtFile(held.path, 0);
        const bool fileHeld =
            held.file->held() && now.ok && (!now.exists || now.identity() == held.file->identity());
        if (!fileHeld && now.ok && now.exists) {
            const bool wasHeld = held.file->held() || held.fileHeldAtStart;
            held.file->release();
            if (takeFile(held, &holder) == Take::HeldByOther) {
                how = wasHeld ? QStringLiteral("the file %1 was removed or replaced")
                              : QStringLiteral("the file %1 could not be locked at Start");
                how = how.arg(QDir::toNativeSeparators(held.path));
            }
        }
        // Its lock file.
        if (!(held.lock && !held.id.isEmpty() && fileId(held.lockPath) == held.id)) {
            abandon(std::move(held.lock));
            makeFolderFor(held.path);
            QString lockHolder;
            if (take(held, &lockHolder) == Take::HeldByOther && !held.file->held()
                && holder.isEmpty()) {
                holder = lockHolder;
                how = (held.lockMade ? QStringLiteral("its lock file %1 was removed")
                                     : QStringLiteral("its lock file %1 could not be made at "
                                                      "Start"))
                          .arg(QDir::toNativeSeparators(held.lockPath));
                if (!fileHeld && held.fileHeldAtStart)
                    how += QStringLiteral(", and the file %1 was removed or replaced")
                               .arg(QDir::toNativeSeparators(held.path));
            }
        }
        if (lost.isEmpty() && !holder.isEmpty())
            lost = {holder, how};
    }
    return lost;
}

QString LogFilesLock::heldBy(const QString &holder) const
{
    return QStringLiteral("another logger (%1) took these files while this logger (process %2 "
                          "on this computer) had lost its hold on them")
        .arg(holder)
        .arg(QCoreApplication::applicationPid());
}

bool LogFilesLock::refuse(const QString &dataPath, const QString &backupPath)
{
    // Which of the two are held, and by whom, each tried on its own.
    release();
    QStringList held, holders;
    for (const auto &[what, path] : {std::pair{QStringLiteral("the data file"), dataPath},
                                     std::pair{QStringLiteral("the backup file"), backupPath}}) {
        Held probe;
        probe.path = path;
        probe.lockPath = lockPathFor(path);
        QString holder;
        if (take(probe, &holder) == Take::HeldByOther
            || takeFile(probe, &holder) == Take::HeldByOther) {
            held << what + QLatin1Char(' ') + QDir::toNativeSeparators(path);
            holders << holder;
        }
    }
    QString inUse;
    if (held.isEmpty()) {
        inUse = QStringLiteral("these files (held a moment ago, and let go since)");
    } else if (holders.size() == 2 && holders.front() != holders.back()) {
        inUse = QStringLiteral("%1 (held by %2) and %3 (held by %4)")
                    .arg(held.front(), holders.front(), held.back(), holders.back());
    } else {
        inUse = QStringLiteral("%1 (held by %2)")
                    .arg(held.join(QStringLiteral(" and ")), holders.front());
    }
    m_problem = QStringLiteral("The run was not started: another logger is running on %1. "
                               "Nothing was written to either file. %2.")
                    .arg(inUse, NoticeText::stopTheOtherLoggerFirst());
    return false;
}

LogFilesLock::Refusal LogFilesLock::refusalFor(const QString &dataPath, const QString &backupPath)
{
    const std::pair<QString, QString> files[] = {{QStringLiteral("the data file"), dataPath},
                                                 {QStringLiteral("the backup file"), backupPath}};
    FileLook looks[2];
    for (int i = 0; i < 2; ++i) {
        looks[i] = lookAtFile(files[i].second, 0);
        if (looks[i].ok && looks[i].exists && !looks[i].regular)
            return {QStringLiteral("%1 %2 is %3, not a file")
                        .arg(files[i].first, QDir::toNativeSeparators(files[i].second),
                             kindText(looks[i].kind)),
                    QStringLiteral("Nothing was written to either file."),
                    QStringLiteral("Move it away, so that the logger can make the file there")};
    }
    const bool bothSeen = looks[0].exists && looks[1].exists;
    if ((bothSeen && looks[0].identity() == looks[1].identity())
        || resolvedPath(dataPath) == resolvedPath(backupPath))
        return {QStringLiteral("the data file %1 and the backup file %2 are one file (%3), so "
                               "every line would go into it twice and nothing would be a backup")
                    .arg(QDir::toNativeSeparators(dataPath), QDir::toNativeSeparators(backupPath),
                         sameFileText(dataPath, backupPath)),
                QStringLiteral("Nothing was written."),
                QStringLiteral("Give the backup file a file of its own")};
    return {};
}

bool LogFilesLock::acquire(const QString &dataPath, const QString &backupPath)
{
    release();
    m_problem.clear();
    m_warning.clear();
    m_notice.clear();
    m_made.clear();
    const Refusal refusal = refusalFor(dataPath, backupPath);
    if (!refusal.isEmpty()) {
        m_problem = QStringLiteral("The run was not started: %1. %2 %3, then %4.")
                        .arg(refusal.reason, refusal.written, refusal.remedy,
                             NoticeText::startAgainByHand());
        return false;
    }
    // Each file's identity, or its folder's while it is missing.
    FileIdentity keys[2];
    const QString paths[] = {dataPath, backupPath};
    for (int i = 0; i < 2; ++i) {
        const FileLook look = lookAtFile(paths[i], 0);
        keys[i] = look.exists ? look.identity()
                              : lookAtFile(QFileInfo(paths[i]).absolutePath(), 0).identity();
    }
    const bool backupFirst = keys[1] < keys[0];
    const QString order[] = {paths[backupFirst ? 1 : 0], paths[backupFirst ? 0 : 1]};

    for (int attempt = 1;; ++attempt) {
        m_lockNotMade.clear();
        m_fileNotLocked.clear();
        bool refused = false;
        QString holder;
        for (const QString &path : order) {
            Held held;
            held.path = path;
            held.lockPath = lockPathFor(path);
            makeFolderFor(path);
            const Take lock = take(held, &holder);
            held.lockMade = lock == Take::Taken;
            refused = lock == Take::HeldByOther;
            if (!refused && QFileInfo::exists(path)) {
                const Take file = takeFile(held, &holder);
                held.fileHeldAtStart = file == Take::Taken;
                refused = file == Take::HeldByOther;
            }
            m_locks.push_back(std::move(held));
            if (refused)
                break;
        }
        // A file that is missing is made only once the hold is this logger's, then held.
        for (Held &held : m_locks) {
            if (refused || QFileInfo::exists(held.path) || !makeFile(held.path).ok)
                continue;
            m_made << held.path;
            const Take file = takeFile(held, &holder);
            held.fileHeldAtStart = file == Take::Taken;
            refused = file == Take::HeldByOther;
        }
        if (!refused) {
            m_warning = unprotected();
            return true;
        }
        if (attempt == kAttempts)
            return refuse(dataPath, backupPath);
        // Perhaps held by a logger whose Start began a moment before this one: it has both
        // files by the next try, or has let go of them.
        release();
        std::this_thread::sleep_for(std::chrono::milliseconds(QRandomGenerator::global()->bounded(
            int(kShortestWait.count()), int(kLongestWait.count()) + 1)));
    }
}

// What the hold could not do, told once at Start; a run that starts goes on with it.
QString LogFilesLock::unprotected() const
{
    const QString lockFile = QDir::toNativeSeparators(m_lockNotMade);
    const QString file = QDir::toNativeSeparators(m_fileNotLocked);
    const QString why = QStringLiteral("the disk may be full, out of inodes or failing, or the "
                                       "name too long");
    const QString end = QStringLiteral(" Check the disk, and start no other logger on these "
                                       "files while this one logs into them.");
    if (!m_lockNotMade.isEmpty() && !m_fileNotLocked.isEmpty())
        return QStringLiteral("The log files are not protected against a second logger: the "
                              "lock file %1 cannot be made (%2), and the file %3 cannot be "
                              "locked (%4).")
                   .arg(lockFile, why, file, m_fileLockError)
               + end;
    if (!m_lockNotMade.isEmpty())
        return QStringLiteral("The log files are not fully protected against a second logger: "
                              "the lock file %1 cannot be made (%2). A lock on the file itself "
                              "still keeps off a second logger on this computer, but perhaps "
                              "not one on another computer that reaches the files over the "
                              "network.")
                   .arg(lockFile, why)
               + end;
    if (!m_fileNotLocked.isEmpty())
        return QStringLiteral("The log files are not fully protected against a second logger: "
                              "the file %1 cannot be locked (%2). A second logger that reaches "
                              "it by another path (a hard link) is not kept off.")
                   .arg(file, m_fileLockError)
               + end;
    return {};
}

bool LogFilesLock::madeFile(const QString &path) const
{
    return m_made.contains(path);
}

void LogFilesLock::release()
{
    m_locks.clear();
}
