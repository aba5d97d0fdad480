/*
 * Lets a host load CSV playlist support as a Qt plugin, whose calls share only the extension list.
 */
#ifndef CSVPLAYLISTFORMAT_H
#define CSVPLAYLISTFORMAT_H

#include "playlistformat.h"

#include <QObject>
#include <QStringList>

// Reads and writes playlists of "title;path;length" lines.
class CSVPlaylistFormat : public QObject, public PlaylistFormat
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "PlaylistFormatInterface/1.0")
    Q_INTERFACES(PlaylistFormat)

public:
    CSVPlaylistFormat();

    // Paths that don't exist are dropped with a warning.
    QStringList decode(const QString &contents) override;
    // Skips null entries, and paths holding ";" or LF, as nothing is quoted.
    QString encode(const QList<MediaFile *> &files) override;
    QStringList getExtensions() const override;
    // Case-sensitive: "CSV" does not match.
    bool hasFormat(const QString &extension) override;
    QString name() const override;

private:
    QStringList supportedExtensions;
};

#endif
