// SPDX-License-Identifier: MIT
#include "m3uplaylistformat.h"

#include "formatplugin.h"
#include "playlistentries.h"
#include "playlistoddities.h"
#include "playlisttext.h"

#include <QUrl>

#include <map>
#include <utility>
#include <vector>

namespace {

const QChar directiveMark = QLatin1Char('#');
const QChar lineSeparator = QLatin1Char('\n');

const QLatin1String extinf("#EXTINF");

// The one kind of oddity the reader reads past, warned once.
enum Oddity : unsigned { InfoWithoutHeader };

// The entry's line: none for a path the reader would take for another
// entry, or for none. Readers drop the blanks around a line and take a "#"
// line for a directive: a relative path that starts with a blank or "#" goes
// after "./", and an absolute one that ends with a blank is written as its
// file: URI, whose blanks are escaped; a relative one has none.
QString entryLine(const QString &path)
{
    if (!PlaylistText::fitsOnALine(path))
        return QString();
    if (path.back().isSpace()) {
        if (!path.startsWith(QLatin1Char('/')))
            return QString();
        return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    }
    if (path.front().isSpace() || path.startsWith(directiveMark))
        return QLatin1String("./") + path;
    return path;
}

// What an "#EXTINF:<seconds>,<title>" line says of the entry after it.
EntryDetails infoOf(QStringView line)
{
    EntryDetails details;
    const QStringView info = line.mid(extinf.size() + 1);
    const qsizetype comma = info.indexOf(QLatin1Char(','));
    bool ok = false;
    const int seconds = info.left(comma < 0 ? info.size() : comma).trimmed().toInt(&ok);
    details.length = ok && seconds > 0 ? seconds : -1;
    const QStringView title = comma < 0 ? QStringView() : info.mid(comma + 1).trimmed();
    if (!title.isEmpty())
        details.title = title.toString();
    return details;
}

// Whether the text is a playlist, which it is unless it holds a NUL
// character; warned when it is not.
bool isPlaylist(QStringView text)
{
    if (!text.contains(QChar(0)))
        return true;
    qsizetype lineWithNul = 0;
    PlaylistText::forEachLine(text, [&](qsizetype number, QStringView line) {
        if (lineWithNul == 0 && line.contains(QChar(0)))
            lineWithNul = number;
    });
    qWarning("Not a playlist: line %lld: a NUL character", static_cast<long long>(lineWithNul));
    return false;
}

// Calls visit(number, untrimmed, line) for each line that is not blank,
// line without the blanks around it, as players read it, having set
// hasHeader to whether the first such line is "#EXTM3U".
template <typename Visit> void forEachContentLine(QStringView text, bool &hasHeader, Visit visit)
{
    bool isFirstLine = true;
    PlaylistText::forEachLine(text, [&](qsizetype number, QStringView untrimmed) {
        const QStringView line = untrimmed.trimmed();
        if (line.isEmpty())
            return;
        if (isFirstLine)
            hasHeader = line.startsWith(QLatin1String("#EXTM3U"));
        isFirstLine = false;
        visit(number, untrimmed, line);
    });
}

// Gathers the text's entries, and warns what it reads past; false, warned,
// for a text that is no playlist.
bool gather(const QString &contents, PlaylistEntries &entries)
{
    const QStringView text = PlaylistText::withoutByteOrderMark(contents);
    // Checked before any entry is looked up, so that the warning stands alone.
    if (!isPlaylist(text))
        return false;
    PlaylistOddities oddities;
    bool hasHeader = false;
    EntryDetails details;
    forEachContentLine(text, hasHeader, [&](qsizetype number, QStringView, QStringView line) {
        if (!line.startsWith(directiveMark)) {
            entries.addLocation(line, std::exchange(details, {}));
        } else if (line.startsWith(extinf)) {
            details = infoOf(line);
            if (!hasHeader)
                oddities.note(
                    InfoWithoutHeader, number, QString::fromLatin1("an #EXTINF without #EXTM3U first, read"));
        }
    });
    oddities.warn();
    return true;
}

// Appends the "#EXTINF" line and the line of an entry, each ending in a
// line feed.
void appendEntry(QString &text, const MediaFile &file, const QString &line)
{
    text += QLatin1String("#EXTINF:");
    text += QString::number(PlaylistText::lengthOrUnknown(file.length()));
    text += QLatin1Char(',');
    text += PlaylistText::storableTitle(file.title());
    text += lineSeparator;
    text += line;
    text += lineSeparator;
}

// Whether the line is a directive of the whole playlist, not of the entry
// after it.
bool isPlaylistDirective(QStringView line)
{
    return line.startsWith(QLatin1String("#EXTM3U")) || line.startsWith(QLatin1String("#PLAYLIST:"))
        || line.startsWith(QLatin1String("#EXTENC:"));
}

// Where an M3U text holds its entries: from the first line of the first
// entry's directives to the end of the last entry's line; before and after
// them the playlist's own lines. Each entry's lines are the ones after the
// entry before it: its directives and comments, then its location.
struct M3uLayout
{
    struct Entry
    {
        QString location;
        // Its lines that the writer would not write again: all but
        // "#EXTINF", the location and blank ones.
        QStringList kept;
    };

    // Positions in the text; both at its end when it holds no entry.
    qsizetype entriesStart = -1;
    qsizetype entriesEnd = -1;
    bool hasHeader = false;
    std::vector<Entry> entries;

    M3uLayout(QStringView text, qsizetype offset)
    {
        // The lines since the last entry's, and where the first entry's
        // directives began.
        QStringList pending;
        qsizetype directivesStart = -1;
        forEachContentLine(text, hasHeader, [&](qsizetype, QStringView untrimmed, QStringView line) {
            const PlaylistText::LineSpan span = PlaylistText::spanOf(text, untrimmed);
            if (line.startsWith(directiveMark)) {
                if (entries.empty()
                    && (isPlaylistDirective(line) || !line.startsWith(QLatin1String("#EXT")))) {
                    directivesStart = -1;
                    pending.clear();
                    return;
                }
                if (directivesStart < 0)
                    directivesStart = offset + span.start;
                if (!line.startsWith(extinf))
                    pending.append(untrimmed.toString());
                return;
            }
            if (entriesStart < 0)
                entriesStart = directivesStart >= 0 ? directivesStart : offset + span.start;
            entriesEnd = offset + span.next;
            entries.push_back({line.toString(), std::exchange(pending, {})});
        });
        if (entriesStart < 0)
            entriesStart = entriesEnd = offset + text.size();
    }
};

// The edits that put the entries after the text's last line, or in the
// place of its entries, each that takes the place of an entry of the same
// location keeping that entry's other lines; with "#EXTM3U" first where the
// text lacks it, as "#EXTINF" needs it.
bool entriesEdits(
    const QString &contents, const QList<MediaFile *> &files, bool append, QList<PlaylistTextEdit> *edits)
{
    const QStringView text = PlaylistText::withoutByteOrderMark(contents);
    if (!isPlaylist(text))
        return false;
    const qsizetype offset = contents.size() - text.size();
    const M3uLayout layout(text, offset);
    std::multimap<QString, const QStringList *> keptLines;
    if (!append) {
        for (const M3uLayout::Entry &entry : layout.entries)
            keptLines.emplace(entry.location, &entry.kept);
    }
    QString entries;
    FormatPlugin::writeStorable(
        files, "an M3U", entryLine, [&](const MediaFile &file, const QString &line, qsizetype) {
            const auto kept = keptLines.find(line);
            if (kept != keptLines.end()) {
                for (const QString &keptLine : *kept->second)
                    entries += keptLine + lineSeparator;
                keptLines.erase(kept);
            }
            appendEntry(entries, file, line);
        });
    const QString header = QLatin1String("#EXTM3U") + lineSeparator;
    if (text.trimmed().isEmpty()) {
        *edits = {{0, contents.size(), header + entries}};
        return true;
    }
    edits->clear();
    if (!layout.hasHeader)
        edits->append({offset, 0, header});
    const qsizetype start = append ? contents.size() : layout.entriesStart;
    const qsizetype end = append ? contents.size() : layout.entriesEnd;
    edits->append({start, end - start, PlaylistText::insertedAt(contents, start, entries)});
    return true;
}

} // namespace

PLAYLIST_FORMAT_PLUGIN(M3UPlaylistFormat, "m3u", "m3u8")

PLAYLIST_ENTRIES_READ_BY(M3UPlaylistFormat, gather)

QString M3UPlaylistFormat::encode(const QList<MediaFile *> &files)
{
    QString text = QString::fromLatin1("#EXTM3U");
    text += lineSeparator;
    FormatPlugin::writeStorable(files, "an M3U", entryLine,
        [&](const MediaFile &file, const QString &line, qsizetype) { appendEntry(text, file, line); });
    text.chop(1);
    return text;
}

bool M3UPlaylistFormat::appendEdits(
    const QString &contents, const QList<MediaFile *> &files, QList<PlaylistTextEdit> *edits)
{
    return entriesEdits(contents, files, true, edits);
}

bool M3UPlaylistFormat::replaceEdits(
    const QString &contents, const QList<MediaFile *> &files, QList<PlaylistTextEdit> *edits)
{
    return entriesEdits(contents, files, false, edits);
}
