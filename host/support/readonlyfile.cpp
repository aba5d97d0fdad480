// SPDX-License-Identifier: MIT
#include "readonlyfile.h"

#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

// Opens a path in two steps, first as a handle that only allows its status to be checked, then for
// reading, and serves reads from the second descriptor. open() has to succeed before any read.
// release() leaves -1 behind, so the destructor then closes nothing. Failures pass through fail(),
// which keeps the text and number for the caller; a later success does not clear them.
ReadOnlyFile::~ReadOnlyFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool ReadOnlyFile::open(const QString &path, Links links)
{
    // Only found at first: opening a device for reading can act on it (a
    // tape rewinds, a watchdog starts), so only a regular file is opened.
    const QByteArray name = QFile::encodeName(path);
    // With O_PATH, O_NOFOLLOW does not fail on a link but opens the link itself, which the S_ISREG
    // test below then refuses.
    const int linkFlag = links == Links::NotFollowed ? O_NOFOLLOW : 0;
    const int found = ::open(name.constData(), O_PATH | O_CLOEXEC | linkFlag);
    if (found < 0)
        return fail(errno);
    // The guard holds found open until open() returns, because its /proc name works only while
    // that descriptor exists.
    const auto closeFound = qScopeGuard([found] { ::close(found); });
    if (::fstat(found, &m_status) != 0)
        return fail(errno);
    if (!S_ISREG(m_status.st_mode))
        return fail(QStringLiteral("not a regular file"));
    // The file found, opened again through its descriptor: no lookup of the
    // name, which on a share costs a round trip. Where /proc is not mounted,
    // by the name, and checked again.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    m_descriptor = ::open(QFile::encodeName(descriptorPath(found)).constData(), flags);
    if (m_descriptor < 0 && errno == ENOENT) {
        // The name may lead elsewhere by now: O_NONBLOCK keeps a FIFO from blocking here, and the
        // new status replaces that of found.
        m_descriptor = ::open(name.constData(), flags | linkFlag);
        if (m_descriptor >= 0 && ::fstat(m_descriptor, &m_status) != 0)
            return fail(errno);
    }
    if (m_descriptor < 0)
        return fail(errno);
    if (!S_ISREG(m_status.st_mode))
        return fail(QStringLiteral("not a regular file"));
    return true;
}

int ReadOnlyFile::descriptor() const
{
    return m_descriptor;
}

const struct stat &ReadOnlyFile::status() const
{
    return m_status;
}

qint64 ReadOnlyFile::size() const
{
    return qint64(m_status.st_size);
}

int ReadOnlyFile::release()
{
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    return descriptor;
}

bool ReadOnlyFile::readAt(quint64 offset, void *buffer, size_t size)
{
    auto *bytes = static_cast<char *>(buffer);
    while (size > 0) {
        // A larger offset would not fit the signed off_t; tested on each round because offset
        // grows.
        if (offset > quint64(std::numeric_limits<off_t>::max()))
            return fail(EOVERFLOW);
        const ssize_t count = ::pread(m_descriptor, bytes, size, off_t(offset));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return fail(errno);
        if (count == 0)
            return fail(QStringLiteral("it ended early"));
        // pread may return less than asked: of 100 bytes wanted, 60 read leave 40 to fetch at
        // offset + 60.
        bytes += count;
        offset += quint64(count);
        size -= size_t(count);
    }
    return true;
}

qint64 ReadOnlyFile::read(void *buffer, qint64 size)
{
    for (;;) {
        const ssize_t count = ::read(m_descriptor, buffer, size_t(size));
        if (count >= 0)
            return qint64(count);
        if (errno != EINTR) {
            fail(errno);
            return -1;
        }
    }
}

QString ReadOnlyFile::errorString() const
{
    return m_errorString;
}

int ReadOnlyFile::systemError() const
{
    return m_systemError;
}

bool ReadOnlyFile::fail(int error)
{
    return fail(systemErrorText(error), error);
}

bool ReadOnlyFile::fail(const QString &reason, int error)
{
    // A reason given without a number sets the number to 0, so it never pairs with that of an
    // earlier failure.
    m_errorString = reason;
    m_systemError = error;
    return false;
}

QString systemErrorText(int error)
{
    return qt_error_string(error);
}

QString descriptorPath(int descriptor)
{
    return QStringLiteral("/proc/self/fd/%1").arg(descriptor);
}
