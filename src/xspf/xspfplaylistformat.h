// SPDX-License-Identifier: MIT
#ifndef XSPFPLAYLISTFORMAT_H
#define XSPFPLAYLISTFORMAT_H

#include "playlisteditor.h"
#include "playlistentryreader.h"
#include "playlistentrystream.h"
#include "playlistformat.h"

#include <QObject>
#include <QStringList>

// Reads and writes XSPF playlists of version 1 (and reads version 0, the
// same format): a <playlist version="1" xmlns="http://xspf.org/ns/0/">
// whose <trackList> holds a <track> per entry with its <location>, a URI,
// its <title> and its <duration> in milliseconds.
class XSPFPlaylistFormat : public QObject,
                           public PlaylistFormat,
                           public PlaylistEntryReader,
                           public PlaylistEditor,
                           public PlaylistEntryStream
{
    Q_OBJECT
    // moc expands this into the plugin's entry point qt_plugin_instance(),
    // which makes the one XSPFPlaylistFormat object on demand, and the
    // metadata that Qt's plugin loaders read.
    Q_PLUGIN_METADATA(IID PlaylistFormat_iid)
    Q_INTERFACES(PlaylistFormat PlaylistEntryReader PlaylistEditor PlaylistEntryStream)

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
    // The same entries, each handed over once its lookup has answered.
    bool streamEntries(const QString &contents, PlaylistEntryReceiver *receiver) override;
    // The entries' tracks go before the end of the trackList, after its
    // tracks, each element on a line of its own at the tracks' indent, in
    // the trackList's namespace prefix; a relative path is written relative
    // to the trackList's xml:base where that names a local folder, and as
    // an absolute URI where it names none. A blank text becomes encode's
    // document.
    bool appendEdits(
        const QString &contents, const QList<MediaFile *> &files, QList<PlaylistTextEdit> *edits) override;
    // The entries' tracks, written as an append writes them, take the place
    // of the trackList's content; the rest of the document (the playlist's
    // title, creator, annotation, xml:base, its other elements) stays as it
    // is. An entry whose location is a track's of the old text keeps that
    // track's other elements (its creator, annotation, image...) after its
    // location, title and duration, unless the track gave its own xml:base.
    bool replaceEdits(
        const QString &contents, const QList<MediaFile *> &files, QList<PlaylistTextEdit> *edits) override;

private:
    QStringList supportedExtensions;
};

#endif
