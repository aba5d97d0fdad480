#ifndef SAVEOPERANDS_H
#define SAVEOPERANDS_H

#include <QString>
#include <QStringList>

// What the files named to a save become as playlist entries.
namespace SaveOperands {

// Whether the operand is a URL ("scheme://..."): a stream, not a path.
bool isUrl(const QString &operand);

// The names in a list file, one a line or each ended by a NUL byte (as
// find -print0 writes them); "-" reads standard input. Empty names are
// passed over.
bool readList(const QString &listFile, bool nullSeparated, QStringList *names, QString *errorString);

// The entries for the operands, in their order: a file as its absolute
// path; a folder as the files under it, at any depth, that the tag source
// reads (by extension), sorted by name within each folder; a URL
// ("scheme://...") as it is, a stream. A missing path, anything that is
// neither file nor folder, and the playlist itself are left out with a
// warning. Symbolic links to folders are not followed inside a folder, so
// that a link cannot make a loop.
QStringList entries(const QStringList &operands, const QString &playlist);

} // namespace SaveOperands

#endif
