// SPDX-License-Identifier: MIT
#ifndef SAVERECORDS_H
#define SAVERECORDS_H

#include "entryrecords.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The records of the files named to a save (SaveOperands::entries), each
// built once: a named file is checked as its record is built, and a folder
// named like a file is then walked for its files. Relative paths (relative:
// paths relative to the playlist's folder) name the files from the folder
// of target, the file written. None, said, when a name given cannot be added
// and no force, or no file is left.
namespace SaveRecords {

std::optional<EntryRecords> of(
    const QList<QByteArray> &files, const QString &target, bool relative, bool force);

} // namespace SaveRecords

#endif
