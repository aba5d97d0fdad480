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

// The lock file's text while a commit runs: this line, then the temporary
// file's inode, its owner and its name, which may hold line feeds, last.
const char committing[] = "committing\n";
const char inodeField[] = "inode ";
const char ownerField[] = "owner ";
const char nameField[] = "name ";

// The value of the field that the text starts with, the text then left
// after its line; empty when the text starts otherwise.
QByteArray takeField(QByteArray *text, const char *field)
{
    const qsizetype end = text->indexOf('\n');
    if (!text->startsWith(field) || end < 0)
        return QByteArray();
    const QByteArray value = text->mid(qsizetype(std::strlen(field)), end - qsizetype(std::strlen(field)));
    *text = text->mid(end + 1);
    return value;
}

} // namespace

PlaylistLock::~PlaylistLock()
{
    if (m_descriptor < 0)
        return;
    // Removed while still held, so that no one takes a file about to go.
    if (m_trusted)
        ::unlink(QFile::encodeName(m_lockPath).constData());
    m_removal.reset();
    ::close(m_descriptor);
}

void PlaylistLock::recordCommit(const ReplacementFile::Temporary &temporary)
{
    if (!m_trusted)
        return;
    const QByteArray text = QByteArray(committing) + inodeField + QByteArray::number(temporary.inode) + '\n'
        + ownerField + QByteArray::number(temporary.owner) + '\n' + nameField
        + QFile::encodeName(temporary.name) + '\n';
    if (::ftruncate(m_descriptor, 0) != 0
        || ::pwrite(m_descriptor, text.constData(), size_t(text.size()), 0) < 0) {
        // Unrecorded, what a kill now would leave stays; the save goes on.
    }
}

// A save killed while it committed left its temporary file, which the
// record names: removed when it is still that file, a regular one of the
// owner it was given, and nothing else.
void PlaylistLock::removeLeftover()
{
    if (!m_trusted)
        return;
    QByteArray text(1 << 16, Qt::Uninitialized);
    const ssize_t length = ::pread(m_descriptor, text.data(), size_t(text.size()), 0);
    if (length <= 0)
        return;
    text.truncate(int(length));
    if (!text.startsWith(committing))
        return;
    text = text.mid(qsizetype(std::strlen(committing)));
    bool inodeRead = false;
    bool ownerRead = false;
    const quint64 inode = takeField(&text, inodeField).toULongLong(&inodeRead);
    const uint owner = takeField(&text, ownerField).toUInt(&ownerRead);
    const QString name = QFile::decodeName(text.startsWith(nameField) && text.endsWith('\n')
            ? text.mid(qsizetype(std::strlen(nameField))).chopped(1)
            : QByteArray());
    const QFileInfo playlist(m_lockPath.chopped(int(std::strlen(".lock"))));
    struct stat left;
    const QByteArray leftPath = QFile::encodeName(playlist.dir().filePath(name));
    if (inodeRead && ownerRead && ReplacementFile::isTemporaryName(name, playlist.fileName())
        && ::lstat(leftPath.constData(), &left) == 0 && S_ISREG(left.st_mode) && quint64(left.st_ino) == inode
        && uint(left.st_uid) == owner)
        ::unlink(leftPath.constData());
    if (::ftruncate(m_descriptor, 0) != 0) {
        // The record stays; the file it names is gone or not the one made.
    }
}

int PlaylistLock::openOrMake() const
{
    const QByteArray lockName = QFile::encodeName(m_lockPath);
    for (;;) {
        const int opened
            = ::open(lockName.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (opened >= 0 || errno != ENOENT)
            return opened;
        const int made
            = ::open(lockName.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (made >= 0 || errno != EEXIST)
            return made;
    }
}

bool PlaylistLock::isTrusted() const
{
    struct stat file;
    struct stat folder;
    return ::fstat(m_descriptor, &file) == 0
        && ::stat(QFile::encodeName(QFileInfo(m_lockPath).path()).constData(), &folder) == 0
        && PlaylistFile::trusts(folder, file.st_uid);
}

bool PlaylistLock::lock(const QString &path, QString *errorString)
{
    m_lockPath = path + QStringLiteral(".lock");
    const QByteArray lockName = QFile::encodeName(m_lockPath);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const int descriptor = openOrMake();
        struct stat status;
        if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            const QString reason
                = descriptor < 0 ? systemErrorText(errno) : QStringLiteral("not a regular file");
            if (descriptor >= 0)
                ::close(descriptor);
            *errorString
                = QStringLiteral("cannot write: %1 (its lock file %2)").arg(reason, printable(m_lockPath));
            return false;
        }
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            if (isStillAt(descriptor, lockName)) {
                m_descriptor = descriptor;
                m_trusted = isTrusted();
                if (m_trusted)
                    m_removal = std::make_unique<RemovalOnSignal>(lockName);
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
