// SPDX-License-Identifier: MIT
#include "replacementfile.h"

#include "readonlyfile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int suffixLength = 6;
const char suffixCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// How many names are tried before the folder counts as too crowded.
const int nameAttempts = 100;

// Writes all the bytes to the descriptor, as a cut-short write leaves some.
bool writeAll(int descriptor, const QByteArray &bytes)
{
    for (qint64 written = 0; written < bytes.size();) {
        const ssize_t count
            = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

} // namespace

ReplacementFile::ReplacementFile(const QString &path)
    : m_folder(QFile::encodeName(QFileInfo(path).path()))
    , m_name(QFile::encodeName(QFileInfo(path).fileName()))
{}

ReplacementFile::~ReplacementFile()
{
    if (!m_temporaryName.isEmpty())
        ::unlinkat(m_folderDescriptor, m_temporaryName.constData(), 0);
    m_removal.reset();
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    if (m_folderDescriptor >= 0)
        ::close(m_folderDescriptor);
}

bool ReplacementFile::isTemporaryName(const QString &name, const QString &fileName)
{
    const QString prefix = fileName + QLatin1Char('.');
    return name.size() == prefix.size() + suffixLength && name.startsWith(prefix)
        && std::all_of(name.end() - suffixLength, name.end(),
            [](QChar c) { return c.unicode() < 0x80 && c.isLetterOrNumber(); });
}

bool ReplacementFile::fail(QString *errorString, int error)
{
    return fail(errorString, systemErrorText(error));
}

bool ReplacementFile::fail(QString *errorString, const QString &reason)
{
    *errorString = reason;
    return false;
}

QByteArray ReplacementFile::randomName() const
{
    QByteArray name = m_name + '.';
    for (int index = 0; index < suffixLength; ++index)
        name += suffixCharacters[QRandomGenerator::global()->bounded(int(sizeof(suffixCharacters)) - 1)];
    return name;
}

void ReplacementFile::named(const QByteArray &name)
{
    m_temporaryName = name;
    m_removal = std::make_unique<RemovalOnSignal>(m_folder + '/' + name);
}

bool ReplacementFile::createNamed(mode_t mode)
{
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
        const QByteArray name = randomName();
        m_descriptor = ::openat(
            m_folderDescriptor, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (m_descriptor >= 0) {
            named(name);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool ReplacementFile::createUnnamed(mode_t mode)
{
    // Named later through /proc: without it, the file is made with a name.
    if (::access("/proc/self/fd", X_OK) != 0) {
        errno = EOPNOTSUPP;
        return false;
    }
    m_descriptor = ::openat(m_folderDescriptor, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, mode);
    return m_descriptor >= 0;
}

bool ReplacementFile::link(Temporary *temporary, const std::function<void(const Temporary &)> &onNamed)
{
    const QByteArray unnamed = QFile::encodeName(descriptorPath(m_descriptor));
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
        const QByteArray name = randomName();
        temporary->name = QFile::decodeName(name);
        if (onNamed)
            onNamed(*temporary);
        if (::linkat(AT_FDCWD, unnamed.constData(), m_folderDescriptor, name.constData(), AT_SYMLINK_FOLLOW)
            == 0) {
            named(name);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool ReplacementFile::write(
    const QByteArray &bytes, const std::function<void(const Temporary &)> &onNamed, QString *errorString)
{
    m_folderDescriptor = ::open(m_folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folderDescriptor < 0)
        return fail(errorString, errno);
    // Saving over a FIFO or a device would replace it with a regular file.
    struct stat old;
    const bool replacing = ::fstatat(m_folderDescriptor, m_name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (!replacing && errno != ENOENT)
        return fail(errorString, errno);
    if (replacing && !S_ISREG(old.st_mode))
        return fail(errorString, QStringLiteral("not a regular file"));
    // A file its user may not write is not replaced behind its back.
    if (replacing && ::faccessat(m_folderDescriptor, m_name.constData(), W_OK, AT_EACCESS) != 0)
        return fail(errorString, errno);
    // Replacing, the new file is the process's alone until it has the old
    // one's mode.
    const mode_t mode = replacing ? 0600 : 0666;
    const bool unnamed = createUnnamed(mode);
    if (!unnamed) {
        const bool unsupported = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
        if (!unsupported || !createNamed(mode))
            return fail(errorString, errno);
    }
    // The old file's owner and group where the process may give them (root,
    // or an owner choosing one of its groups); where it may not, the file
    // stays the process's.
    if (replacing && ::fchown(m_descriptor, old.st_uid, old.st_gid) != 0
        && ::fchown(m_descriptor, uid_t(-1), old.st_gid) != 0) {
        // Neither owner nor group could be given: nothing more to try.
    }
    struct stat made;
    if (::fstat(m_descriptor, &made) != 0)
        return fail(errorString, errno);
    Temporary temporary{QFile::decodeName(m_temporaryName), quint64(made.st_ino), uint(made.st_uid)};
    if (!unnamed && onNamed)
        onNamed(temporary);
    if (!writeAll(m_descriptor, bytes))
        return fail(errorString, errno);
    // On the disk before it takes the old file's place, where the file
    // system syncs at all.
    if (::fsync(m_descriptor) != 0 && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return fail(errorString, errno);
    if (replacing && ::fchmod(m_descriptor, old.st_mode & 0777) != 0) {
        // The file stays the process's alone: no more open than the old one.
    }
    if (unnamed && !link(&temporary, onNamed))
        return fail(errorString, errno);
    if (::renameat(m_folderDescriptor, m_temporaryName.constData(), m_folderDescriptor, m_name.constData())
        != 0)
        return fail(errorString, errno);
    m_temporaryName.clear();
    m_removal.reset();
    return true;
}
