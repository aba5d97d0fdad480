// SPDX-License-Identifier: MIT
#ifndef READONLYFILE_H
#define READONLYFILE_H

#include <QString>
#include <QtGlobal>

#include <sys/stat.h>

// A file the host reads: found first and opened for reading only once its
// status says a regular file, through the descriptor that was checked, so
// that what is read is what was checked whatever the path names by then (a
// FIFO would block, a device need not end, and opening one can act on it).
// Reads go through the descriptor and are retried when a signal interrupts
// them. The descriptor is closed with the object unless it was released.
class ReadOnlyFile
{
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

    // Whether a link in the path's last name is followed to its file, or
    // refused as no regular file.
    enum class Links { Followed, NotFollowed };

    // Opens the file and reads its status; false, with errorString() saying
    // why, when it cannot be opened or is not a regular file.
    bool open(const QString &path, Links links = Links::Followed);

    int descriptor() const;
    // The status read from the opened file.
    const struct stat &status() const;
    qint64 size() const;
    // Hands the descriptor over to the caller, who closes it from then on.
    int release();

    // Reads exactly size bytes at offset, leaving the descriptor's offset
    // alone; false when the system refuses or the file ends first.
    bool readAt(quint64 offset, void *buffer, size_t size);
    // Reads at most size bytes at the descriptor's offset: the count read,
    // 0 at the end of the file, -1 on failure.
    qint64 read(void *buffer, qint64 size);

    // Why the last operation failed: the system's reason, "not a regular
    // file", or "it ended early" for a read past the end.
    QString errorString() const;
    // The error number of the last failure; 0 when the system reported none.
    int systemError() const;

private:
    bool fail(int error);
    bool fail(const QString &reason, int error = 0);

    int m_descriptor = -1;
    struct stat m_status = {};
    QString m_errorString;
    int m_systemError = 0;
};

// The system's text for an error number, as every message of the host gives it.
QString systemErrorText(int error);

// The name in /proc under which the process opens its descriptor's file
// again, whatever the file's own name leads to by then.
QString descriptorPath(int descriptor);

#endif
