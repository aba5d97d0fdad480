// SPDX-License-Identifier: MIT
#ifndef PLAYLISTOUTPUT_H
#define PLAYLISTOUTPUT_H

#include "playlisteditor.h"
#include "playlistlock.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A playlist being written: the file a name leads to (a link's target,
// where a link is followed: PlaylistFile::resolvedForWriting), held under
// its lock from the reading of the old playlist to the rename that
// replaces it, so that writers side by side each keep what the others
// added. The new text takes the old one's encoding and line ends. "-" is
// standard output, which has no old playlist and no lock.
class PlaylistOutput
{
public:
    // What becomes of the old playlist.
    enum class OldText {
        Replaced, // not read
        Continued, // read, for an append
        Rewritten, // read, for its entries
    };

    // Takes the lock and reads the old playlist, when there is one and it is
    // continued or rewritten; false, with errorString saying why, when a
    // link on the way is not followed, either fails, or the old playlist is
    // no text that can be continued.
    bool open(const QString &playlist, OldText old, QString *errorString);

    // The file written, as the system resolves the name.
    QString target() const;
    // The old playlist's text, empty when there was none.
    QString oldText() const;
    // The code page the new text is written in (PlaylistFile::decodeFile),
    // empty for the old text's encoding or UTF-8.
    QString codePage() const;

    // Puts the format's text in place of the old playlist, or after it, each
    // line ending in the old text's line end (a line feed without one), so
    // that playlists can be joined. False, changing nothing, with
    // errorString saying why, when the result is larger than a playlist may
    // be or the write fails.
    bool write(const QString &formatText, bool afterOldText, QString *errorString);
    // Puts the old playlist changed by the format's edits in its place; the
    // old text stays as it is between them, line ends included.
    bool writeEdited(const QList<PlaylistTextEdit> &edits, QString *errorString);

private:
    // The format's text with the old text's line end.
    QString withLineEnds(const QString &formatText) const;
    // Writes the bytes and then the text, encoded as the old text was.
    bool store(QByteArray bytes, const QString &text, QString *errorString);

    QString m_target;
    PlaylistLock m_lock;
    QByteArray m_oldBytes;
    QString m_oldText;
    QString m_codePage;
    QString m_lineEnd = QStringLiteral("\n");
};

#endif
