// SPDX-License-Identifier: MIT
#ifndef PLAYLISTENTRYSTREAM_H
#define PLAYLISTENTRYSTREAM_H

#include "playlistentryreader.h"

#include <QString>
#include <QtPlugin>

// Takes a playlist's entries one by one, as PlaylistEntryStream finds them.
class PlaylistEntryReceiver
{
public:
    virtual ~PlaylistEntryReceiver() {}
    // The next entry, in the playlist's order, on the thread that called
    // streamEntries. Whatever it starts can run while the rest are found.
    virtual void receive(const PlaylistEntry &entry) = 0;
};

// Offered by a format plugin beside PlaylistEntryReader: the same entries
// and warnings, each handed over as soon as its lookup has answered rather
// than all at the end, so that a host can work on the first entries (open
// the file, read its tag) while the file system is still asked about the
// rest, and ask each name once while the system still holds its answer.
class PlaylistEntryStream
{
public:
    virtual ~PlaylistEntryStream() {}
    // Hands receiver every entry that readEntries would return for the
    // text, in order. False, having handed none, for a text that is no
    // playlist.
    virtual bool streamEntries(const QString &contents, PlaylistEntryReceiver *receiver) = 0;
};

#define PlaylistEntryStream_iid "PlaylistEntryStreamInterface/1.0"

Q_DECLARE_INTERFACE(PlaylistEntryStream, PlaylistEntryStream_iid)

#endif
