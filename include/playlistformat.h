// SPDX-License-Identifier: MIT
#ifndef PLAYLISTFORMAT_H
#define PLAYLISTFORMAT_H

#include <QList>
#include <QString>
#include <QStringList>
#include <QtPlugin>

class MediaFile;

// The host's playlist-format interface. The order of the virtual operations
// is the host's table of operations: never reorder or insert.
class PlaylistFormat
{
public:
    virtual ~PlaylistFormat() {}
    // Absolute paths of the existing entries of a playlist's text, in their
    // order; streams that the format keeps stand as they are. Each entry left
    // out because its file is missing is named in the warning
    // "File <path> does not exist", as the playlist names it; a text that is
    // no playlist of the format gives no entries and the one warning
    // "Not a playlist: <reason>". Hosts report both to their users.
    virtual QStringList decode(const QString &contents) = 0;
    // A playlist's text for the given entries.
    virtual QString encode(const QList<MediaFile *> &files) = 0;
    virtual QStringList getExtensions() const = 0;
    virtual bool hasFormat(const QString &extension) = 0;
    virtual QString name() const = 0;
};

// The interface's identifier, which a plugin states and qobject_cast asks
// for. A macro, as moc reads it in the plugin's Q_PLUGIN_METADATA.
#define PlaylistFormat_iid "PlaylistFormatInterface/1.0"

Q_DECLARE_INTERFACE(PlaylistFormat, PlaylistFormat_iid)

#endif
