// SPDX-License-Identifier: MIT
#ifndef PLAYLISTENCODER_H
#define PLAYLISTENCODER_H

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

private:
    PlaylistFormat *m_format;
    QString m_codePage;
};

#endif
