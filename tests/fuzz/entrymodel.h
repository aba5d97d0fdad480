// SPDX-License-Identifier: MIT
#ifndef ENTRYMODEL_H
#define ENTRYMODEL_H

#include <QString>
#include <QStringList>

class QUrl;

// What becomes of an entry that a playlist of the other formats names, as
// plainly as it can be written, for the fuzz targets to compare the plugins'
// answers with. Warnings go through qWarning itself.
namespace EntryModel {

// Whether location is a URL "scheme://...", file: URLs included.
bool isUrl(const QString &location);

// An entry of M3U or PLS: a URL "scheme://..." of a scheme other than file
// is a stream, kept as written; a file URL names its local path; anything
// else is a path. A path with backslashes and no slash that names nothing
// as written is read with slashes, unless it starts with a drive "C:\":
// then it is not a path on this system.
void addLocation(QStringList &paths, const QString &location);

// A file URL that the playlist names as name: its percent-decoded path,
// none when it names another host than "localhost".
void addFileUrl(QStringList &paths, const QUrl &url, const QString &name);

// The absolute path of an existing file or folder, else the warning
// "File <name> does not exist"; a path with a NUL is not a path on this
// system.
void addPath(QStringList &paths, const QString &path, const QString &name);

// The lines of a text of M3U or PLS, without the byte-order mark that may
// lead it: ended by CR LF, LF or CR, none after a line break at the end.
QStringList lines(const QString &text);

} // namespace EntryModel

#endif
