// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

#include "viewlog/LogInput.h"

#include <QFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LogInput {

namespace {

// Answers on a POSIX system which file a path leads to, what kind it is, and how a stream's bytes
// are saved. inspect() sorts by the mode that stat() gives, and copyStream() drains a pipe through
// a non-blocking descriptor: it reads while bytes come and sleeps in poll() for one slice at a
// time when none do. Failures come back as the system's own message for errno.
constexpr int kPollSliceMs = 200;

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

Identity identityOf(const QString &path)
{
    const std::optional<FileIdentity> file = FileIdentity::ofPath(path);
    return file ? Identity{*file, true} : Identity{};
}

Identity identityOf(const QFile &open)
{
    const std::optional<FileIdentity> file = FileIdentity::ofFile(open);
    return file ? Identity{*file, true} : Identity{};
}

Inspection inspect(const QString &path)
{
    struct stat st {};
    // stat() follows symbolic links, so a link is judged by its target and a dangling one is
    // Missing, as is a path that the system will not let us look up.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {Kind::Missing, systemError(errno)};
    if (S_ISREG(st.st_mode))
        return {Kind::Regular, QString()};
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        return {Kind::Stream, QString()};
    if (S_ISDIR(st.st_mode))
        return {Kind::Refused, QStringLiteral("it is a folder, not a log file")};
    return {Kind::Refused, QStringLiteral("it is a device, not a log file")};
}

bool copyStream(const QString &path, QTemporaryFile *copy, QString *error,
                const Cancelled &cancelled)
{
    // Opened without blocking: a FIFO that no program writes to would otherwise hold the
    // open for ever.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = systemError(errno);
        return false;
    }
    if (!copy->open()) {
        *error = QStringLiteral("cannot make a temporary copy: %1").arg(copy->errorString());
        ::close(fd);
        return false;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 total = 0;
    int waitedMs = 0;
    bool ok = true;
    for (;;) {
        // Without blocking, 0 means that no writer has the pipe open, and EAGAIN that one has but
        // is silent; both go on to the wait below.
        const ssize_t got = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (got > 0) {
            if (copy->write(buffer.constData(), got) != got) {
                *error =
                    QStringLiteral("cannot make a temporary copy: %1").arg(copy->errorString());
                ok = false;
                break;
            }
            total += got;
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno != EAGAIN) {
            *error = systemError(errno);
            ok = false;
            break;
        }
        // An empty read is the end once bytes came; before that it may only mean that no
        // writer has opened the FIFO yet, which poll() waits for, within a bound.
        if (got == 0 && total > 0)
            break;
        // Reached only when a read brought nothing, so a stream that keeps delivering is not
        // interrupted.
        if (cancelled && cancelled()) {
            *error = QStringLiteral("reading it was cancelled");
            ok = false;
            break;
        }
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, kPollSliceMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            // Only slices without a writer count: 25 of 200 ms make the 5000 ms. A writer that is
            // connected but quiet is waited for without limit.
            if (got == 0 && (waitedMs += kPollSliceMs) >= kWriterWaitMs) {
                *error = QStringLiteral("no program wrote to it within %1 seconds")
                             .arg(kWriterWaitMs / 1000);
                ok = false;
                break;
            }
            continue;
        }
        if (ready < 0) {
            *error = systemError(errno);
            ok = false;
            break;
        }
        if ((waiting.revents & POLLIN) == 0 && (waiting.revents & POLLHUP))
            break; // the writer came and went without writing
    }
    ::close(fd);
    // The copy is read again by its name, so bytes still in Qt's write buffer must reach the file
    // first; a full disk may show up only here.
    if (ok && !copy->flush()) {
        *error = QStringLiteral("cannot make a temporary copy: %1").arg(copy->errorString());
        ok = false;
    }
    return ok;
}

} // namespace LogInput
