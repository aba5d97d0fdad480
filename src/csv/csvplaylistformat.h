// SPDX-License-Identifier: MIT
#ifndef CSVPLAYLISTFORMAT_H
#define CSVPLAYLISTFORMAT_H

#include "playlistentryreader.h"
#include "playlistentrystream.h"
#include "playlistformat.h"

#include <QObject>
#include <QStringList>

// Reads and writes playlists of "title;path;length" lines.
class CSVPlaylistFormat : public QObject,
                          public PlaylistFormat,
                          public PlaylistEntryReader,
                          public PlaylistEntryStream
{
    Q_OBJECT
    // moc expands this into the plugin's entry point qt_plugin_instance(),
    // which makes the one CSVPlaylistFormat object on demand, and the
    // metadata that Qt's plugin loaders read.
    Q_PLUGIN_METADATA(IID PlaylistFormat_iid)
    Q_INTERFACES(PlaylistFormat PlaylistEntryReader PlaylistEntryStream)

public:
    CSVPlaylistFormat();

    // The absolute paths of the lines' second fields that name an existing
    // file or folder, in line order with repeats; relative ones resolve
    // against the current directory. Lines end at LF, or at CR LF. Warns
    // "CONTENTS: <text>" once, "SONG: <first field>" for every line and
    // "File <path> does not exist" for every path it drops, on the calling
    // thread in line order; the lookups may run on threads of the call's
    // own, all ended when it returns.
    QStringList decode(const QString &contents) override;
    // A "title;path;length" line for each entry, joined by LF. A ";" in a
    // title becomes ",", a line break a blank; null entries are passed over,
    // and an entry whose path holds ";" or LF is left out with the warning
    // "File <path> cannot be stored in a CSV playlist".
    QString encode(const QList<MediaFile *> &files) override;
    // ("csv").
    QStringList getExtensions() const override;
    // True for "csv" exactly.
    bool hasFormat(const QString &extension) override;
    QString name() const override;
    // The entries that decode reads, each as the playlist holds it, the
    // missing ones too, with decode's warnings.
    QList<PlaylistEntry> readEntries(const QString &contents) override;
    // The same entries, each handed over once its lookup has answered.
    bool streamEntries(const QString &contents, PlaylistEntryReceiver *receiver) override;

private:
    QStringList supportedExtensions;
};

#endif
