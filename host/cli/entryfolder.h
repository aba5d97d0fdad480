// SPDX-License-Identifier: MIT
#ifndef ENTRYFOLDER_H
#define ENTRYFOLDER_H

#include <QString>

#include <functional>

// The folder that a playlist's relative entries are relative to, and the
// work done from it: the plugin and the tag source resolve relative paths
// against the current directory.
namespace EntryFolder {

// The name of the standard streams.
const QString standardStream = QStringLiteral("-");

// The folder of the file read or written, as the system resolves it, so
// that "../" means there what it means to the system; the current one for
// the standard streams; the base, where one is set, for every playlist.
QString of(const QString &playlist);
// The folder that --base names, which relative entries are relative to in
// place of the playlist's folder; empty for none.
void setBase(const QString &folder);

// The path as a playlist in the folder stores it relative to its folder:
// the shortest path from the folder to it; a link to a file stays a link,
// links to folders on the way are resolved.
QString relativePath(const QString &folder, const QString &path);
// Runs work with the folder as the current directory; false, said, when it
// cannot be entered.
bool run(const QString &folder, const std::function<void()> &work);

} // namespace EntryFolder

#endif
