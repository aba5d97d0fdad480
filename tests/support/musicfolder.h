// SPDX-License-Identifier: MIT
#ifndef MUSICFOLDER_H
#define MUSICFOLDER_H

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A temporary folder holding empty files and subfolders of the given names,
// made the current directory while the object lives, so that relative
// playlist entries resolve in it; the directory before is restored at the
// end.
class MusicFolder
{
public:
    explicit MusicFolder(const QStringList &files, const QStringList &folders = QStringList());
    ~MusicFolder();
    MusicFolder(const MusicFolder &) = delete;
    MusicFolder &operator=(const MusicFolder &) = delete;

    QString path() const;
    // The absolute path of a name in the folder, whether it exists or not.
    QString filePath(const QString &name) const;
    QStringList filePaths(const QStringList &names) const;

private:
    QTemporaryDir m_dir;
    QString m_previousDirectory;
};

#endif
