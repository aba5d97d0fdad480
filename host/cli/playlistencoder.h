// SPDX-License-Identifier: MIT
#ifndef PLAYLISTENCODER_H
#define PLAYLISTENCODER_H

#include "playlisteditor.h"

#include <QList>
#include <QString>

class MediaFile;
class PlaylistFormat;

// The third stage of a command: the text of records in a playlist format,
// encoded through its plugin. Each says why it fails (Messages).
class PlaylistEncoder
{
public:
    // codePage, when not empty, is the code page the text is written in:
    // an entry it cannot hold is not stored either.
    explicit PlaylistEncoder(PlaylistFormat *format, const QString &codePage = QString());

    // The format's text for the records that it stores: those whose text
    // alone differs from the text of no records at all, and for a URL, whose
    // text reads back as that URL. An entry that the format cannot store is
    // named; without force, any such entry fails it, and so does a text
    // longer than a playlist may be or no entry stored. stored, when given,
    // takes the records stored.
    bool of(const QList<MediaFile *> &records, bool force, QString *text,
        QList<MediaFile *> *stored = nullptr) const;
    // The format's text of no entries.
    QString ofNone() const;

    // Whether the format's text of entries is its text of none (its head)
    // and then the entries, so that more entries' text can follow an old
    // playlist: then the text after that head.
    bool follows(const QString &text, QString *entriesText) const;

    // Whether the format changes an existing playlist's text where a text
    // made anew would lose what it holds beyond its entries
    // (PlaylistEditor).
    bool edits() const;
    // The format's changes to the old text of the playlist for the records
    // that of stored: they follow its entries, or take their place. False,
    // said, when the old text is no playlist of the format.
    bool editsOf(const QString &oldText, const QString &playlist, const QList<MediaFile *> &stored,
        bool append, QList<PlaylistTextEdit> *edits) const;

private:
    PlaylistFormat *m_format;
    PlaylistEditor *m_editor;
    QString m_codePage;
};

#endif
