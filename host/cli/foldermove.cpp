// SPDX-License-Identifier: MIT
#include "foldermove.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Maps a path from an old folder to a new one by comparing cleaned text. The constructor makes
// both folders absolute, so later changes of the current directory do not matter; moved() then
// tries each spelling of the old folder and returns at the first that fits.
QString absoluteClean(const QString &path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

} // namespace

FolderMove::FolderMove(const QString &oldFolder, const QString &newFolder)
    : m_oldFolders{absoluteClean(oldFolder)}
    , m_newFolder(absoluteClean(newFolder))
{
    const QString resolved = QFileInfo(oldFolder).canonicalFilePath();
    if (!resolved.isEmpty() && resolved != m_oldFolders.constFirst())
        m_oldFolders.append(resolved);
}

QString FolderMove::moved(const QString &absolutePath) const
{
    const QString path = QDir::cleanPath(absolutePath);
    for (const QString &folder : m_oldFolders) {
        if (path == folder)
            return m_newFolder;
        // The slash keeps /music from matching /music2/a.mp3; the root already ends in one.
        const QString prefix = folder == QLatin1String("/") ? folder : folder + QLatin1Char('/');
        if (path.startsWith(prefix)) {
            const QString rest = path.mid(prefix.size());
            return m_newFolder == QLatin1String("/") ? m_newFolder + rest
                                                     : m_newFolder + QLatin1Char('/') + rest;
        }
    }
    return QString();
}
