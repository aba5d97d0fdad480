#ifndef PLAYLISTFILE_H
#define PLAYLISTFILE_H

#include <QString>

// The host's side of a playlist file: its bytes and the text they hold.
// Both operations work on regular files only and describe a failure in
// errorString.
namespace PlaylistFile {

// The file's text: a byte-order mark picks UTF-8, UTF-16 or UTF-32 and is
// removed; without one the bytes are UTF-8.
bool read(const QString &path, QString *text, QString *errorString);
// Replaces the file with text as UTF-8, whole or not at all.
bool write(const QString &path, const QString &text, QString *errorString);

} // namespace PlaylistFile

#endif
