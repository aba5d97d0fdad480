#include "playlistlock.h"

#include "printable.h"
#include "readonlyfile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>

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
