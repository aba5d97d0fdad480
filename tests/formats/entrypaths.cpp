// SPDX-License-Identifier: MIT
#include "entrypaths.h"

#include "musicfolder.h"

// Keeps order and repeats; an entry containing "://" passes unchanged, others become paths in the
// folder.
QStringList entryPaths(const MusicFolder &music, const QStringList &entries)
{
    QStringList paths;
    for (const QString &entry : entries)
        paths.append(entry.contains(QLatin1String("://")) ? entry : music.filePath(entry));
    return paths;
}
