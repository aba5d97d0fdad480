// SPDX-License-Identifier: MIT
#ifndef FOLDERMOVE_H
#define FOLDERMOVE_H

#include <QString>
#include <QStringList>

// A library folder that moved: where a path under the old folder is now.
class FolderMove
{
public:
    // Both found from the current folder; the old one also as the system
    // resolves it, where it still exists, as the plugins give the paths of
    // the entries they find there.
    FolderMove(const QString &oldFolder, const QString &newFolder);

    // The path under the new folder of an absolute path under the old one
    // (or of the old folder itself); null when it is not under it.
    QString moved(const QString &absolutePath) const;

private:
    QStringList m_oldFolders;
    QString m_newFolder;
};

#endif
