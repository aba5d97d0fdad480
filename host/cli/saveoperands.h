// SPDX-License-Identifier: MIT
#ifndef SAVEOPERANDS_H
#define SAVEOPERANDS_H

#include "readonlyfile.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

#include <sys/types.h>

// What the files named to a save become as playlist entries. Names are the
// system's bytes, as the command line and list files give them, so that a
// name that is no text can be named in messages as it is.
namespace SaveOperands {

// The most names a list holds, empty ones counted, and the most bytes it
// may be. A whole large library, a million files of 100-byte paths, is a
// tenth of either; the names are held until the save, and an endless
// stream (/dev/zero, "yes") would otherwise fill memory with them.
constexpr qint64 maximumListNames = 10000000;
constexpr qint64 maximumListSize = qint64(1) << 30;

// The names in a list file, one a line or each ended by a NUL byte (as
// find -print0 writes them); "-" reads standard input. Empty names are
// passed over. The list is read as it comes, and refused as soon as it
// goes past maximumListNames or maximumListSize, or a name goes past the
// longest path that the system opens.
bool readList(const QString &listFile, bool nullSeparated, QList<QByteArray> *names, QString *errorString);

// The playlist a save writes, known by device and inode: whatever name leads
// to it, it is no entry of its own.
struct Playlist
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
};

// A file named by an operand, checked only as its record is built (see
// buildRecords): on a share each check of a name is a round trip, so there
// the files' checks overlap; and the descriptor opened is the proof that the
// file exists, is a regular file and can be read, and the one its tag is
// read from.
struct NamedFile
{
    qsizetype index; // in Entries::paths
    QByteArray operand;
};

struct Entries
{
    QStringList paths;
    // Named operands that cannot go into the playlist, as far as known.
    int refused = 0;
    // The paths yet to be checked, in their order.
    std::vector<NamedFile> namedFiles;
    Playlist playlist;
};

// When the named files are checked: as their records are built, or now.
enum class FileChecks { WithRecords, Now };

// What a named file's entry turned out to be, as its record is built.
enum class NamedFileKind { File, Folder, Refused };

// Opens the entry of a named file into file; reason says why a refused one
// cannot go into the playlist. A folder is not opened: the caller takes its
// files (entries() with FileChecks::Now).
NamedFileKind openNamedFile(
    const QString &path, const Playlist &playlist, ReadOnlyFile *file, QString *reason);

// The entries for the operands, in their order: a file as its absolute
// path, its folder as the system resolves it; a folder as the files under
// it, at any depth, whose extension the tag source reads, sorted by name
// within each folder; a URL ("scheme://...") as it is. A named operand that
// cannot go into the playlist (missing, unreadable, no audio file by its
// extension, neither file nor folder, the playlist itself, a name that is no
// text) is refused: an error names it, or with force a warning, and it is
// counted. Folders pass over hidden names and links to folders, and name
// what they pass over that cannot be read (a folder, a dangling link, a name
// that is no text counts as refused). With FileChecks::WithRecords, an
// operand with an audio file's extension is taken as a file and left to be
// checked with its record: it is one of namedFiles.
Entries entries(const QList<QByteArray> &operands, const QString &playlist, bool force, FileChecks checks);

} // namespace SaveOperands

#endif
