// SPDX-License-Identifier: MIT
#ifndef XSPFPLAYLISTFORMAT_H
#define XSPFPLAYLISTFORMAT_H

#include "playlistentryreader.h"
#include "playlistformat.h"

#include <QObject>
#include <QStringList>

// Reads and writes XSPF playlists of version 1 (and reads version 0, the
// same format): a <playlist version="1" xmlns="http://xspf.org/ns/0/">
// whose <trackList> holds a <track> per entry with its <location>, a URI,
// its <title> and its <duration> in milliseconds.
class XSPFPlaylistFormat : public QObject, public PlaylistFormat, public PlaylistEntryReader
{
    Q_OBJECT
    // moc expands this into the plugin's entry point qt_plugin_instance(),
    // which makes the one XSPFPlaylistFormat object on demand, and the
    // metadata that Qt's plugin loaders read.
    Q_PLUGIN_METADATA(IID PlaylistFormat_iid)
    Q_INTERFACES(PlaylistFormat PlaylistEntryReader)

public:
    XSPFPlaylistFormat();

    // The entries of the tracks' first locations, in track order with
    // repeats; a track without a location is passed over, and so are the
    // elements the reader does not look at (extensions, metadata). The
    // elements are XSPF's in the root's namespace, whatever it is. A relative
    // location resolves against the xml:base in scope, which may be given on
    // any element and resolves against the one around it; the outermost is
    // the playlist's own location, the current directory, against which
    // relative paths join with ".." kept for the file system. A file: URI
    // names its local path, percent-decoded, and so does a relative location
    // that no base makes a URL. Any other scheme is a stream, kept as it
    // stands in its place (as resolved, when a base made it). An existing
    // file or folder gives its absolute path; a missing one, or a file URI
    // of another host, is left out with the warning
    // "File <location> does not exist", the location as the playlist gives
    // it; one that decodes to a NUL with
    // "File <location> is not a path on this system". What players read past
    // is read past, each kind warned once at its first line,
    // "Playlist line <n>: ...": no namespace or another one than XSPF's, an
    // empty location, or one of more than 65,536 bytes, which names nothing
    // (its track passed over), an xml:base that names no
    // base or resolves to more than 4,096 characters (the playlist's own
    // location taken). A blank text is an empty playlist. Any other text that
    // is no well-formed XML, whose entities expand beyond ten times the text
    // or 64 MiB, whose elements nest more than 1,024 deep, or whose root
    // element is
    // not a <playlist> of version 0 or 1 with one <trackList>, is no
    // playlist: no entries and the one warning
    // "Not a playlist: line <n>: <reason>".
    QStringList decode(const QString &contents) override;
    // An XML document of the entries' tracks, indented. A path is written as
    // its file: URI, percent-encoded (a relative path as a relative URI
    // reference), a URL ("scheme://...") as it stands. The title is left
    // out when empty, the characters XML cannot hold replaced by U+FFFD; the
    // duration is the length in milliseconds, left out when the length is
    // not positive. Null entries are passed over; an entry whose path is
    // empty, or would not read back as itself (a URL holding a CR, which XML
    // reads as LF), is left out with the warning
    // "File <path> cannot be stored in an XSPF playlist".
    QString encode(const QList<MediaFile *> &files) override;
    // ("xspf").
    QStringList getExtensions() const override;
    // True for "xspf" exactly.
    bool hasFormat(const QString &extension) override;
    // "XSPFPlaylistFormat".
    QString name() const override;
    // The entries that decode reads, each as the playlist holds it, the
    // missing ones too, with decode's warnings.
    QList<PlaylistEntry> readEntries(const QString &contents) override;

private:
    QStringList supportedExtensions;
};

#endif
