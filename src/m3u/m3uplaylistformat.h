// SPDX-License-Identifier: MIT
#ifndef M3UPLAYLISTFORMAT_H
#define M3UPLAYLISTFORMAT_H

#include "playlisteditor.h"
#include "playlistentryreader.h"
#include "playlistentrystream.h"
#include "playlistformat.h"

#include <QObject>
#include <QStringList>

// Reads and writes extended M3U playlists: "#EXTM3U", then for each entry
// an "#EXTINF:<seconds>,<title>" line and the entry's own line. Plain M3U,
// entries without the "#" lines, reads too. The host turns the bytes into
// text and back: .m3u8 in UTF-8, and .m3u, by the extended-M3U convention,
// in the writer's code page where it is not UTF-8.
class M3UPlaylistFormat : public QObject,
                          public PlaylistFormat,
                          public PlaylistEntryReader,
                          public PlaylistEditor,
                          public PlaylistEntryStream
{
    Q_OBJECT
    // moc expands this into the plugin's entry point qt_plugin_instance(),
    // which makes the one M3UPlaylistFormat object on demand, and the
    // metadata that Qt's plugin loaders read.
    Q_PLUGIN_METADATA(IID PlaylistFormat_iid)
    Q_INTERFACES(PlaylistFormat PlaylistEntryReader PlaylistEditor PlaylistEntryStream)

public:
    M3UPlaylistFormat();

    // The entries of the text's lines, in line order with repeats. Lines
    // end at LF, CR LF or a lone CR, a byte-order mark leading the text is
    // dropped, and so are the blanks around each line, as players drop them.
    // Empty lines and lines starting with "#" ("#EXTM3U", "#EXTINF" and
    // comments) are passed over; an "#EXTINF" when the first line is no
    // "#EXTM3U" is warned once, "Playlist line <n>: ...". The other lines
    // are entries: a URL of a scheme other than file ("scheme://...") is a
    // stream, kept as it stands in its place; a "file://" URI names its local
    // path, percent-decoded; anything else is a path, relative ones resolving
    // against the current directory, one written with backslashes and no
    // slash read with slashes when it names nothing as written. An existing
    // file or folder gives its absolute path; a missing one, or a file URI
    // of another host, is left out with the warning
    // "File <line> does not exist"; a path with a drive letter ("C:\") or a
    // NUL with "File <line> is not a path on this system". A text holding a
    // NUL character is no playlist: no entries and the one warning
    // "Not a playlist: line <n>: a NUL character".
    QStringList decode(const QString &contents) override;
    // "#EXTM3U", then "#EXTINF:<length>,<title>" and the path for each
    // entry, joined by LF. A length that is not positive is written -1, for
    // unknown; a CR, LF or NUL in a title becomes a blank. Readers drop the
    // blanks around a line and take a "#" line for a directive: a relative
    // path that starts with a blank or "#" is written after "./", an
    // absolute one that ends with a blank as its file: URI. Null entries are
    // passed over; an entry whose path is empty, holds a CR, LF or NUL, or is
    // relative and ends with a blank would not read back and is left out
    // with the warning "File <path> cannot be stored in an M3U playlist".
    QString encode(const QList<MediaFile *> &files) override;
    // ("m3u", "m3u8").
    QStringList getExtensions() const override;
    // True for "m3u" and "m3u8" exactly.
    bool hasFormat(const QString &extension) override;
    // "M3UPlaylistFormat".
    QString name() const override;
    // The entries that decode reads, each as the playlist holds it, the
    // missing ones too, with decode's warnings.
    QList<PlaylistEntry> readEntries(const QString &contents) override;
    // The same entries, each handed over once its lookup has answered.
    bool streamEntries(const QString &contents, PlaylistEntryReceiver *receiver) override;
    // The entries' "#EXTINF" and location lines go after the text's last
    // line; "#EXTM3U" goes first where the text does not start with it. A
    // blank text becomes encode's text of the entries.
    bool appendEdits(
        const QString &contents, const QList<MediaFile *> &files, QList<PlaylistTextEdit> *edits) override;
    // The entries' lines take the place of the old entries' lines, from the
    // first entry's directives to the last entry's location; the
    // playlist's own lines before and after them ("#EXTM3U", "#PLAYLIST:",
    // comments) stay. An entry whose location line is an old entry's keeps
    // that entry's other directives and comments ("#EXTGRP:"...) before it.
    bool replaceEdits(
        const QString &contents, const QList<MediaFile *> &files, QList<PlaylistTextEdit> *edits) override;

private:
    QStringList supportedExtensions;
};

#endif
