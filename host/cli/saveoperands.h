#ifndef SAVEOPERANDS_H
#define SAVEOPERANDS_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// What the files named to a save become as playlist entries. Names are the
// system's bytes, as the command line and list files give them, so that a
// name that is no text can be named in messages as it is.
namespace SaveOperands {

// Whether the operand is a URL ("scheme://..."): a stream, not a path.
bool isUrl(const QString &operand);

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

struct Entries
{
    QStringList paths;
    // Named operands that cannot go into the playlist.
    int refused = 0;
};

// The entries for the operands, in their order: a file as its absolute
// path, its folder as the system resolves it; a folder as the files under
// it, at any depth, whose extension the tag source reads, sorted by name
// within each folder; a URL ("scheme://...") as it is. A named operand that
// cannot go into the playlist (missing, unreadable, no audio file by its
// extension, neither file nor folder, the playlist itself, a name that is no
// text) is refused: an error names it, or with force a warning, and it is
// counted. Folders pass over hidden names and links to folders, and name
// what they pass over that cannot be read (a folder, a dangling link, a name
// that is no text counts as refused).
Entries entries(const QList<QByteArray> &operands, const QString &playlist, bool force);

} // namespace SaveOperands

#endif
