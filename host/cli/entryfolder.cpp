// SPDX-License-Identifier: MIT
#include "entryfolder.h"

#include "messages.h"
#include "playlistfile.h"
#include "printable.h"
#include "readonlyfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <unistd.h>

namespace {

// Decides which folder relative entries belong to and runs work from inside such a folder. The
// base is one value for the whole process and wins over the playlist's own place, so setBase has
// to come before the first call of of(). run() changes the current directory of the process, so
// relative names mean something else until work returns.
QString base;

} // namespace

void EntryFolder::setBase(const QString &folder)
{
    base = folder.isEmpty() ? QString() : PlaylistFile::resolved(folder);
}

QString EntryFolder::of(const QString &playlist)
{
    if (!base.isEmpty())
        return base;
    if (playlist == standardStream)
        return QDir::currentPath();
    return QFileInfo(PlaylistFile::resolved(playlist)).path();
}

QString EntryFolder::relativePath(const QString &folder, const QString &path)
{
    return QDir(folder).relativeFilePath(PlaylistFile::withResolvedFolder(path));
}

bool EntryFolder::run(const QString &folder, const std::function<void()> &work)
{
    const QString previous = QDir::currentPath();
    if (::chdir(QFile::encodeName(folder).constData()) != 0) {
        Messages::error(
            QStringLiteral("cannot enter the folder %1: %2").arg(printable(folder), systemErrorText(errno)));
        return false;
    }
    work();
    QDir::setCurrent(previous);
    return true;
}
