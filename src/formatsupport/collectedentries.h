// SPDX-License-Identifier: MIT
#ifndef COLLECTEDENTRIES_H
#define COLLECTEDENTRIES_H

// The entries of a stream gathered into readEntries's list, inside the
// plugins only.

#include "playlistentrystream.h"

#include <QList>

struct CollectedEntries : PlaylistEntryReceiver
{
    void receive(const PlaylistEntry &entry) override { entries.append(entry); }

    QList<PlaylistEntry> entries;
};

#endif
