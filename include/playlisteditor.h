// SPDX-License-Identifier: MIT
#ifndef PLAYLISTEDITOR_H
#define PLAYLISTEDITOR_H

#include <QList>
#include <QString>
#include <QtPlugin>

class MediaFile;

// A change to a playlist's text: removed characters from position on give
// way to inserted, whose lines end in line feeds.
struct PlaylistTextEdit
{
    qsizetype position = 0;
    qsizetype removed = 0;
    QString inserted;
};

// Offered by a format whose playlists hold more than the text of their
// entries (a count of them, a document around them, the playlist's own
// title): the changes to an existing playlist's text that keep what a text
// made anew by PlaylistFormat::encode would lose. The edits come in the
// order of their positions and do not overlap; entries the format cannot
// store are left out with encode's warning. Both give false, with decode's
// warning "Not a playlist: <reason>", for a text that is no playlist.
class PlaylistEditor
{
public:
    virtual ~PlaylistEditor() {}
    // Adds the entries after the playlist's own, keeping every other
    // character but what the format must change.
    virtual bool appendEdits(
        const QString &contents, const QList<MediaFile *> &files, QList<PlaylistTextEdit> *edits)
        = 0;
    // Puts the entries in place of the playlist's own, keeping what the text
    // holds beyond them.
    virtual bool replaceEdits(
        const QString &contents, const QList<MediaFile *> &files, QList<PlaylistTextEdit> *edits)
        = 0;
};

#define PlaylistEditor_iid "PlaylistEditorInterface/1.0"

Q_DECLARE_INTERFACE(PlaylistEditor, PlaylistEditor_iid)

#endif
