// SPDX-License-Identifier: MIT
#ifndef PLSPLAYLISTFORMAT_H
#define PLSPLAYLISTFORMAT_H

#include "playlisteditor.h"
#include "playlistentryreader.h"
#include "playlistentrystream.h"
#include "playlistformat.h"

#include <QObject>
#include <QStringList>

// Reads and writes PLS playlists of version 2: one "[playlist]" section of
// "key=value" lines, "FileN", "TitleN" and "LengthN" for the entries
// numbered N from 1, "NumberOfEntries" and "Version=2".
class PLSPlaylistFormat : public QObject,
                          public PlaylistFormat,
                          public PlaylistEntryReader,
                          public PlaylistEditor,
                          public PlaylistEntryStream
{
    Q_OBJECT
    // moc expands this into the plugin's entry point qt_plugin_instance(),
    // which makes the one PLSPlaylistFormat object on demand, and the
    // metadata that Qt's plugin loaders read.
    Q_PLUGIN_METADATA(IID PlaylistFormat_iid)
    Q_INTERFACES(PlaylistFormat PlaylistEntryReader PlaylistEditor PlaylistEntryStream)

public:
    PLSPlaylistFormat();

    // The entries of the FileN keys, sorted by N whatever order the lines
    // are in. Lines end at LF, CR LF or a lone CR; a byte-order mark leading
    // the text is dropped; blank lines and lines starting with ";" or "#"
    // are comments. Section names and keys are read case-insensitively,
    // blanks around keys and values are dropped, and keys the format does
    // not know are passed over. A value that is a URL of a scheme other than
    // file ("scheme://...") is a stream, kept as it stands in its place; a
    // "file://" URI names its local path, percent-decoded; anything else is
    // a path, relative ones resolving against the current directory, one
    // written with backslashes and no slash read with slashes when it names
    // nothing as written. An existing file or folder gives its absolute
    // path; a missing one, or a file URI of another host, is left out with
    // the warning "File <value> does not exist"; a path with a drive letter
    // ("C:\") or a NUL with "File <value> is not a path on this system".
    // What players read past is read past, each kind warned once at its
    // first line, "Playlist line <n>: ...": a key given twice (the later one
    // counts), a NumberOfEntries that is not the number of FileN keys, a gap
    // in the numbering, File0 (read first), an empty or odd LengthN, an
    // empty FileN, a TitleN or LengthN without its FileN, a number out of
    // range, a Version other than 2, a NumberOfEntries that is no count, a
    // line that is no comment, section or "key=value", a key with no name,
    // lines before "[playlist]" and the lines of other sections (passed
    // over), and a second "[playlist]" (read on). A text of blank lines alone
    // is an empty playlist. A text with no "[playlist]" section, or holding
    // a NUL character, is no playlist: no entries and the one warning
    // "Not a playlist: <reason>".
    QStringList decode(const QString &contents) override;
    // "[playlist]", then "FileN", "TitleN" and "LengthN" for each entry,
    // numbered from 1, then "NumberOfEntries" and "Version=2", joined by LF.
    // A length that is not positive is written -1, for unknown; a CR, LF or
    // NUL in a title becomes a blank. Null entries are passed over; an entry
    // whose path is empty, starts or ends with a blank or holds a CR, LF or NUL
    // would not read back and is left out with the warning
    // "File <path> cannot be stored in a PLS playlist".
    QString encode(const QList<MediaFile *> &files) override;
    // ("pls").
    QStringList getExtensions() const override;
    // True for "pls" exactly.
    bool hasFormat(const QString &extension) override;
    // "PLSPlaylistFormat".
    QString name() const override;
    // The entries that decode reads, each as the playlist holds it, the
    // missing ones too, with decode's warnings.
    QList<PlaylistEntry> readEntries(const QString &contents) override;
    // The same entries, each handed over once its lookup has answered.
    bool streamEntries(const QString &contents, PlaylistEntryReceiver *receiver) override;
    // The entries' lines, numbered on from the highest number the text
    // gives, go after its last line of an entry's key (after "[playlist]"
    // when it has none), and the last NumberOfEntries counts the FileN keys
    // then, added after the new lines where there is none. A blank text
    // becomes encode's text of the entries.
    bool appendEdits(
        const QString &contents, const QList<MediaFile *> &files, QList<PlaylistTextEdit> *edits) override;
    // The lines of the entries' keys in the [playlist] sections give way to
    // the entries' lines, numbered from 1, where the first of them was; the
    // rest (comments, other keys and sections) stays, and NumberOfEntries
    // is set as an append sets it.
    bool replaceEdits(
        const QString &contents, const QList<MediaFile *> &files, QList<PlaylistTextEdit> *edits) override;

private:
    QStringList supportedExtensions;
};

#endif
