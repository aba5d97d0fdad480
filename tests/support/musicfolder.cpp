// SPDX-License-Identifier: MIT
#include "musicfolder.h"

#include <QDir>
#include <QFile>

// Makes the folders before the files, so that a file's name may lead into one of them, and enters
// the folder last; the path methods build on m_dir and so do not change when a case moves
// elsewhere.
MusicFolder::MusicFolder(const QStringList &files, const QStringList &folders)
    : m_previousDirectory(QDir::currentPath())
{
    // Without its folder no case that uses it means anything.
    if (!m_dir.isValid())
        qFatal("cannot make a temporary music folder");
    const QDir folder(m_dir.path());
    for (const QString &name : folders) {
        if (!folder.mkpath(name))
            qFatal("cannot make the folder %s", qPrintable(name));
    }
    for (const QString &name : files) {
        // Opening for writing creates the file, empty; the temporary closes it.
        if (!QFile(folder.filePath(name)).open(QIODevice::WriteOnly))
            qFatal("cannot make the file %s", qPrintable(name));
    }
    if (!QDir::setCurrent(m_dir.path()))
        qFatal("cannot enter the music folder");
}

MusicFolder::~MusicFolder()
{
    // Done before m_dir, destroyed after this body, removes the folder.
    QDir::setCurrent(m_previousDirectory);
}

QString MusicFolder::path() const
{
    return m_dir.path();
}

QString MusicFolder::filePath(const QString &name) const
{
    return QDir(m_dir.path()).absoluteFilePath(name);
}

QStringList MusicFolder::filePaths(const QStringList &names) const
{
    QStringList paths;
    for (const QString &name : names)
        paths.append(filePath(name));
    return paths;
}
