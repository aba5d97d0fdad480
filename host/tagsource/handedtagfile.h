// SPDX-License-Identifier: MIT
#ifndef HANDEDTAGFILE_H
#define HANDEDTAGFILE_H

#include "readonlyfile.h"

#include <QString>

// A file that the host opened and checked before it builds a record on this
// thread: while the object lives, the tag source reads the tag of that path
// through the file's descriptor rather than opening the path again. On a
// share every opening of a name costs a lookup, and the descriptor is the
// proof that the file whose tag is read is the file that was checked. One
// file is handed at a time on a thread.
class HandedTagFile
{
public:
    HandedTagFile(const QString &path, ReadOnlyFile &file);
    ~HandedTagFile();
    HandedTagFile(const HandedTagFile &) = delete;
    HandedTagFile &operator=(const HandedTagFile &) = delete;

    // The file handed on this thread for the path, or nullptr.
    static ReadOnlyFile *forPath(const QString &path);

private:
    const QString &m_path;
    ReadOnlyFile &m_file;
};

#endif
