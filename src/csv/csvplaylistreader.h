// SPDX-License-Identifier: MIT
#ifndef CSVPLAYLISTREADER_H
#define CSVPLAYLISTREADER_H

// The reader behind CSVPlaylistFormat::decode, inside the plugin only.

#include "playlistentryreader.h"
#include "playlistentrystream.h"

#include <QList>
#include <QString>
#include <QStringList>

// What CSVPlaylistFormat::decode returns and warns for contents: the paths
// are looked up one after another, and side by side once the lookups prove
// slow or the playlist long. Warnings are sent on the calling thread in line
// order; lookups that run side by side run on threads of this call's own,
// all ended before it returns.
QStringList readCsvPlaylist(const QString &contents);

// The entries that readCsvPlaylist reads, each as the line holds it, the
// missing ones too, with the same warnings.
QList<PlaylistEntry> readCsvEntries(const QString &contents);
// The same entries handed to receiver as each is resolved; false for a text
// that is no playlist.
bool streamCsvEntries(const QString &contents, PlaylistEntryReceiver *receiver);

// The same reading with the switch to threads made at a chosen line rather
// than by the clock: the first sequentialLines lines one after another on
// the calling thread, the rest side by side on threadCount threads, in small
// pieces of a few lines. The paths returned and the warnings sent are the same
// wherever the switch falls. When no thread starts (a threadCount of 0
// stands for that), the calling thread reads on alone.
QStringList readCsvPlaylist(const QString &contents, qsizetype sequentialLines, int threadCount);

#endif
