#ifndef SAVEOPERANDS_H
#define SAVEOPERANDS_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// What the files named to a save become as playlist entries. Names are the
// system's bytes, as the command line and list files give them, so that a
// name that is no text can be named in messages as it is.
namespace SaveOperands {

// Whether the operand is a URL ("scheme://..."): a stream, not a path.
bool isUrl(const QString &operand);

// The names in a list file, one a line or each ended by a NUL byte (as
// find -print0 writes them); "-" reads standard input. Empty names are
// passed over.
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
