// SPDX-License-Identifier: MIT
#include "playlistencoder.h"

#include "entryfolder.h"
#include "location.h"
#include "mediafile.h"
#include "messages.h"
#include "offeredinterface.h"
#include "playlistfile.h"
#include "playlistformat.h"
#include "printable.h"
#include "textencoding.h"

#include <QHash>
#include <QSet>

PlaylistEncoder::PlaylistEncoder(PlaylistFormat *format, const QString &codePage)
    : m_format(format)
    , m_editor(offeredInterface<PlaylistEditor>(format))
    , m_codePage(codePage)
{}

bool PlaylistEncoder::edits() const
{
    return m_editor;
}

bool PlaylistEncoder::editsOf(const QString &oldText, const QString &playlist,
    const QList<MediaFile *> &stored, bool append, QList<PlaylistTextEdit> *edits) const
{
    const MessageTap notPlaylist(QStringLiteral("Not a playlist: "));
    bool edited = false;
    if (!EntryFolder::run(EntryFolder::of(playlist), [&] {
            edited = append ? m_editor->appendEdits(oldText, stored, edits)
                            : m_editor->replaceEdits(oldText, stored, edits);
        }))
        return false;
    const QStringList problems = notPlaylist.taken();
    if (!edited || !problems.isEmpty()) {
        Messages::error(problems.value(0, QStringLiteral("not a playlist")));
        return false;
    }
    return true;
}

QString PlaylistEncoder::ofNone() const
{
    return m_format->encode({});
}

// An entry is refused before the format builds the text, and so is a text
// too long, found from the records' texts alone: a Qt 5 string could not
// hold it.
bool PlaylistEncoder::of(
    const QList<MediaFile *> &records, bool force, QString *text, QList<MediaFile *> *stored) const
{
    QList<MediaFile *> kept;
    QList<MediaFile *> refused;
    QSet<const MediaFile *> notInCodePage;
    // The text's length, as the format's text of no records and each stored
    // record's addition to it; a format that numbers its entries adds more.
    qint64 leastLength = 0;
    {
        // The format's own words on what it cannot store are held back: the
        // host names those entries itself, with the playlist.
        const MessageTap silence;
        const QString nothing = ofNone();
        leastLength = nothing.size();
        // Each record's addition to the text, -1 where it is not storable:
        // the entries of one file share its record, which is encoded once.
        QHash<const MediaFile *, qint64> additions;
        for (MediaFile *record : records) {
            auto addition = additions.constFind(record);
            if (addition == additions.constEnd()) {
                const QString alone = m_format->encode({record});
                const bool storable = alone != nothing
                    && (!Location::isUrl(record->path())
                        || m_format->decode(alone) == QStringList{record->path()});
                QByteArray bytes;
                const bool held
                    = !storable || m_codePage.isEmpty() || TextEncoding(m_codePage).encode(alone, &bytes);
                if (!held)
                    notInCodePage.insert(record);
                addition = additions.insert(record, storable && held ? alone.size() - nothing.size() : -1);
            }
            (*addition >= 0 ? kept : refused).append(record);
            if (*addition >= 0)
                leastLength += *addition;
        }
    }
    for (const MediaFile *record : refused) {
        const QString what = Location::isUrl(record->path()) ? QStringLiteral("URL") : QStringLiteral("path");
        const QString message = notInCodePage.contains(record)
            ? QStringLiteral("%1: the encoding %2 cannot hold this %3 or its title")
                  .arg(printable(record->path()), printable(m_codePage), what)
            : QStringLiteral("%1: the playlist format cannot store this %2")
                  .arg(printable(record->path()), what);
        Messages::refusal(message, force);
    }
    if (!refused.isEmpty() && !force) {
        Messages::error(QStringLiteral("nothing saved: %1 of %2 entries cannot be stored; "
                                       "--force saves the others")
                            .arg(refused.size())
                            .arg(records.size()));
        return false;
    }
    if (kept.isEmpty()) {
        Messages::error(QStringLiteral("nothing saved: no entry can be stored"));
        return false;
    }
    // Each character of the text takes at least a byte.
    if (leastLength > PlaylistFile::maximumSize) {
        Messages::error(QStringLiteral("not saved: at least %1 bytes, more than a playlist may hold (%2)")
                            .arg(leastLength)
                            .arg(PlaylistFile::maximumSize));
        return false;
    }
    *text = m_format->encode(kept);
    if (stored)
        *stored = std::move(kept);
    return true;
}

bool PlaylistEncoder::follows(const QString &text, QString *entriesText) const
{
    const QString head = ofNone();
    if (!text.startsWith(head))
        return false;
    *entriesText = text.mid(head.size());
    if (!head.isEmpty() && entriesText->startsWith(QLatin1Char('\n')))
        entriesText->remove(0, 1);
    return true;
}
