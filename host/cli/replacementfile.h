// SPDX-License-Identifier: MIT
#ifndef REPLACEMENTFILE_H
#define REPLACEMENTFILE_H

#include "removalonsignal.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

#include <sys/types.h>

// The file that replaces a file, whole or not at all: written beside it as
// a temporary file "<name>.XXXXXX" (six letters or digits) made with
// O_EXCL, never through a link, then renamed to its name, which replaces
// the name as it is, a link there included, never a file it leads to.
// Where the system can make a file without a name, the temporary file
// gets its name only once it is complete. A temporary file left named by a
// failure is removed with the object, and by SIGINT, SIGTERM or SIGHUP
// while it has its name.
class ReplacementFile
{
public:
    // A temporary file as made: its name in the folder, its inode, and the
    // owner it was given.
    struct Temporary
    {
        QString name;
        quint64 inode = 0;
        uint owner = 0;
    };

    // For the file at the absolute path, whose folder is resolved.
    explicit ReplacementFile(const QString &path);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    // Writes the bytes and puts them in the file's place, keeping the old
    // file's mode, and its owner and group where the process may set them.
    // onNamed, when given, runs with the temporary file before it gets its
    // name, or, where it is made with one, just after it is made, so that a
    // record of it can be kept. False, with errorString giving the system's
    // reason, when the file is no regular file, cannot be replaced by the
    // process, or a write fails: the old file stays as it was.
    bool write(
        const QByteArray &bytes, const std::function<void(const Temporary &)> &onNamed, QString *errorString);

    // Whether the name is one that the temporary files beside the file
    // named fileName have.
    static bool isTemporaryName(const QString &name, const QString &fileName);

private:
    bool fail(QString *errorString, int error);
    bool fail(QString *errorString, const QString &reason);
    // Makes the temporary file with its name, or without one; false, with
    // errno set, when it cannot be made.
    bool createNamed(mode_t mode);
    bool createUnnamed(mode_t mode);
    // Gives the unnamed temporary file its name, recording it first.
    bool link(Temporary *temporary, const std::function<void(const Temporary &)> &onNamed);
    QByteArray randomName() const;
    void named(const QByteArray &name);

    QByteArray m_folder;
    QByteArray m_name;
    int m_folderDescriptor = -1;
    int m_descriptor = -1;
    QByteArray m_temporaryName; // empty while it has none
    std::unique_ptr<RemovalOnSignal> m_removal;
};

#endif
