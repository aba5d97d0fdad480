// SPDX-License-Identifier: MIT
#ifndef PLAYLISTENTRYREADER_H
#define PLAYLISTENTRYREADER_H

#include <QList>
#include <QString>
#include <QtPlugin>

// One entry of a playlist as the playlist holds it.
struct PlaylistEntry
{
    QString location; // as the playlist writes it
    QString resolved; // the absolute path or URL it names; null when it names none here
    bool exists = false; // whether the file or folder is there; true for a stream
    QString title; // the playlist's title for it; null when it gives none
    int length = -1; // in seconds, where the playlist gives one; -1 otherwise
};

// A second interface that a format plugin may offer beside PlaylistFormat:
// a playlist's entries with what the playlist says of them, for hosts that
// rewrite playlists. Hosts that do not ask for it see no difference.
class PlaylistEntryReader
{
public:
    virtual ~PlaylistEntryReader() {}
    // Every entry of the text, missing ones included, in the playlist's
    // order, with the warnings that PlaylistFormat::decode sends for it.
    virtual QList<PlaylistEntry> readEntries(const QString &contents) = 0;
};

#define PlaylistEntryReader_iid "PlaylistEntryReaderInterface/1.0"

Q_DECLARE_INTERFACE(PlaylistEntryReader, PlaylistEntryReader_iid)

#endif
