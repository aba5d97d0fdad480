// SPDX-License-Identifier: MIT
#include "playlistlock.h"

#include "playlistfile.h"
#include "printable.h"
#include "readonlyfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether the descriptor is still the file at the path: a holder that let go
// may have removed it, and another save made a new one since.
bool isStillAt(int descriptor, const QByteArray &path)
{
    struct stat opened;
    struct stat named;
    return ::fstat(descriptor, &opened) == 0 && ::lstat(path.constData(), &named) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

PlaylistLock::~PlaylistLock()
{
    if (m_descriptor < 0)
        return;
    // Removed while still held, so that no one takes a file about to go.
    ::unlink(QFile::encodeName(m_lockPath).constData());
    ::close(m_descriptor);
}

// The lock file's text while a commit runs: this line, then one name a line.
const char committing[] = "committing";

void PlaylistLock::recordCommit(const QStringList &namesBefore)
{
    const QByteArray text
        = QByteArray(committing) + '\n' + QFile::encodeName(namesBefore.join(QLatin1Char('\n')));
    if (::ftruncate(m_descriptor, 0) != 0
        || ::pwrite(m_descriptor, text.constData(), size_t(text.size()), 0) < 0) {
        // Unrecorded, what a kill now would leave stays; the save goes on.
    }
}

// A save killed while it committed left its temporary file: a temporary
// name beside the playlist that its record does not hold.
void PlaylistLock::removeLeftover()
{
    QByteArray text(1 << 16, Qt::Uninitialized);
    const ssize_t length = ::pread(m_descriptor, text.data(), size_t(text.size()), 0);
    if (length <= 0)
        return;
    text.truncate(int(length));
    const QList<QByteArray> lines = text.split('\n');
    if (lines.constFirst() != committing)
        return;
    QStringList before;
    for (const QByteArray &line : lines.mid(1))
        before.append(QFile::decodeName(line));
    const QString playlist = m_lockPath.chopped(int(std::strlen(".lock")));
    const QDir folder = QFileInfo(playlist).dir();
    // A name listed and not recorded was not there before, even where the
    // listing stopped early.
    QStringList names;
    PlaylistFile::temporaryNamesBeside(playlist, &names);
    for (const QString &name : names) {
        if (!before.contains(name))
            ::unlink(QFile::encodeName(folder.filePath(name)).constData());
    }
    if (::ftruncate(m_descriptor, 0) != 0) {
        // The record stays; it names no file of its own.
    }
}

bool PlaylistLock::lock(const QString &path, QString *errorString)
{
    m_lockPath = path + QStringLiteral(".lock");
    const QByteArray lockName = QFile::encodeName(m_lockPath);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const int descriptor = ::open(lockName.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (descriptor < 0) {
            *errorString = QStringLiteral("cannot write: %1 (its lock file %2)")
                               .arg(systemErrorText(errno), printable(m_lockPath));
            return false;
        }
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            if (isStillAt(descriptor, lockName)) {
                m_descriptor = descriptor;
                removeLeftover();
                return true;
            }
            ::close(descriptor);
            continue;
        }
        const int error = errno;
        ::close(descriptor);
        if (error != EWOULDBLOCK && error != EINTR) {
            *errorString
                = QStringLiteral("cannot lock %1: %2").arg(printable(m_lockPath), systemErrorText(error));
            return false;
        }
        if (waited.elapsed() >= waitMilliseconds) {
            *errorString = QStringLiteral("not saved: another save of this playlist has held %1 for %2 s")
                               .arg(printable(m_lockPath))
                               .arg(waitMilliseconds / 1000);
            return false;
        }
        QThread::msleep(20);
    }
}
