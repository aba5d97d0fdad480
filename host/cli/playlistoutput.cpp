// SPDX-License-Identifier: MIT
#include "playlistoutput.h"

#include "messages.h"
#include "playlistfile.h"
#include "printable.h"
#include "textencoding.h"

#include <QFileInfo>

// Writes a playlist file that stays locked from open until the object goes. open must succeed
// first: it resolves the target, takes the lock and, unless the old text is to be replaced unread,
// keeps its bytes, text, code page and line end in members. write and writeEdited build the new
// text from these, and both end in store, which encodes it and hands the bytes on for writing.
// Standard output takes the early return, with no lock and no old text.
bool PlaylistOutput::open(const QString &playlist, OldText old, QString *errorString)
{
    if (!PlaylistFile::resolvedForWriting(playlist, &m_target, errorString))
        return false;
    if (playlist == QLatin1String("-"))
        return true;
    if (!m_lock.lock(m_target, errorString))
        return false;
    // The old bytes and text stay empty on this path and the line end stays a line feed, even
    // where the file being replaced used CRLF.
    if (old == OldText::Replaced || !QFileInfo::exists(m_target)) {
        m_codePage = PlaylistFile::codePageOf(m_target);
        return true;
    }
    // Resolved, the name is no link; one put there since is not followed.
    if (!PlaylistFile::readBytes(m_target, &m_oldBytes, errorString, ReadOnlyFile::Links::NotFollowed))
        return false;
    const QString problem = PlaylistFile::decodeFile(m_target, m_oldBytes, &m_codePage, &m_oldText);
    if (!problem.isEmpty()) {
        *errorString = (old == OldText::Continued ? QStringLiteral("cannot append to it: ")
                                                  : QStringLiteral("not a playlist: "))
            + problem;
        return false;
    }
    const QString guess = PlaylistFile::guessWarning(m_codePage);
    if (!guess.isEmpty())
        Messages::warning(guess);
    // The first line decides for the whole text. The test for more than 0 covers both no line feed
    // (-1) and one at the very start, which has no character before it.
    const qsizetype firstLineEnd = m_oldText.indexOf(QLatin1Char('\n'));
    if (firstLineEnd > 0 && m_oldText.at(firstLineEnd - 1) == QLatin1Char('\r'))
        m_lineEnd = QStringLiteral("\r\n");
    return true;
}

QString PlaylistOutput::target() const
{
    return m_target;
}

QString PlaylistOutput::oldText() const
{
    return m_oldText;
}

QString PlaylistOutput::codePage() const
{
    return m_codePage;
}

bool PlaylistOutput::write(const QString &formatText, bool afterOldText, QString *errorString)
{
    QString text = withLineEnds(formatText);
    if (!text.endsWith(m_lineEnd))
        text += m_lineEnd;
    if (!afterOldText)
        return store(PlaylistFile::byteOrderMarkOf(m_oldBytes), text, errorString);
    // Keeps the first new entry off an unfinished last line: "a.mp3" continued with "b.mp3" gives
    // two lines.
    if (!m_oldText.isEmpty() && !m_oldText.endsWith(QLatin1Char('\n')))
        text.prepend(m_lineEnd);
    return store(m_oldBytes, text, errorString);
}

bool PlaylistOutput::writeEdited(const QList<PlaylistTextEdit> &edits, QString *errorString)
{
    QString text;
    qsizetype kept = 0;
    // Positions count in the old text, so edits must come in ascending order without overlap. With
    // "abcdef" and an edit at 2 removing 3 for "X", "ab" and "X" are added, kept becomes 5 and the
    // rest adds "f": "abXf".
    for (const PlaylistTextEdit &edit : edits) {
        text += QStringView(m_oldText).mid(kept, edit.position - kept);
        text += withLineEnds(edit.inserted);
        kept = edit.position + edit.removed;
    }
    text += QStringView(m_oldText).mid(kept);
    return store(PlaylistFile::byteOrderMarkOf(m_oldBytes), text, errorString);
}

QString PlaylistOutput::withLineEnds(const QString &formatText) const
{
    // The format's text holds no line feeds but between its lines: titles
    // and paths that would hold one are mended or refused.
    QString text = formatText;
    // Only new text may pass here; old text with CRLF would get a second carriage return.
    if (m_lineEnd.size() > 1)
        text.replace(QLatin1Char('\n'), m_lineEnd);
    return text;
}

bool PlaylistOutput::store(QByteArray bytes, const QString &text, QString *errorString)
{
    QByteArray encoded;
    if (m_codePage.isEmpty()) {
        encoded = PlaylistFile::bytesLike(m_oldBytes, text);
    } else if (!TextEncoding(m_codePage).encode(text, &encoded)) {
        *errorString
            = QStringLiteral("not saved: the encoding %1 cannot hold the text").arg(printable(m_codePage));
        return false;
    }
    bytes += encoded;
    // What no reading would take back is not written.
    if (bytes.size() > PlaylistFile::maximumSize) {
        *errorString = QStringLiteral("not saved: %1 bytes, more than a playlist may hold (%2)")
                           .arg(bytes.size())
                           .arg(PlaylistFile::maximumSize);
        return false;
    }
    // What a killed commit would leave is the temporary file: the lock file
    // records it, for the next save to remove.
    return PlaylistFile::write(m_target, bytes, errorString,
        [this](const ReplacementFile::Temporary &temporary) { m_lock.recordCommit(temporary); });
}
