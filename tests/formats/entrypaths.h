// SPDX-License-Identifier: MIT
#ifndef ENTRYPATHS_H
#define ENTRYPATHS_H

#include <QStringList>

class MusicFolder;

// What decode returns for the entries given as names in the music folder:
// their absolute paths, and the URLs ("scheme://...") among them as they
// stand.
QStringList entryPaths(const MusicFolder &music, const QStringList &entries);

#endif
