// SPDX-License-Identifier: MIT
#ifndef PLAYLISTTARGET_H
#define PLAYLISTTARGET_H

#include "playlistoutput.h"

#include <QList>
#include <QString>

// The last stage of a command: the playlist it writes (PlaylistOutput),
// whole or not at all, each failure said (Messages).
class PlaylistTarget
{
public:
    // Takes the playlist's lock and reads what it needs of the old one.
    bool open(const QString &playlist, PlaylistOutput::OldText old);
    // The file written, as the system resolves the name.
    QString target() const;
    // The old playlist's text, empty when there was none or it was not read.
    QString oldText() const;
    // The code page the new text is written in; empty for none.
    QString codePage() const;
    // Puts the format's text in place of the old playlist, or after it.
    bool write(const QString &formatText, bool afterOldText);
    // Puts the old playlist changed by the format's edits in its place.
    bool writeEdited(const QList<PlaylistTextEdit> &edits);

private:
    PlaylistOutput m_output;
};

#endif
