// SPDX-License-Identifier: MIT
#include "m3uplaylistformat.h"

#include "formatplugin.h"
#include "playlistentries.h"
#include "playlistoddities.h"
#include "playlisttext.h"

#include <QUrl>

#include <utility>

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

// Gathers the text's entries, and warns what it reads past; false, warned,
// for a text that is no playlist.
bool gather(const QString &contents, PlaylistEntries &entries)
{
    const QStringView text = PlaylistText::withoutByteOrderMark(contents);
    // Checked before any entry is looked up, so that the warning stands alone.
    qsizetype lineWithNul = 0;
    if (text.contains(QChar(0))) {
        PlaylistText::forEachLine(text, [&](qsizetype number, QStringView line) {
            if (lineWithNul == 0 && line.contains(QChar(0)))
                lineWithNul = number;
        });
        qWarning("Not a playlist: line %lld: a NUL character", static_cast<long long>(lineWithNul));
        return false;
    }
    PlaylistOddities oddities;
    bool hasHeader = false;
    bool isFirstLine = true;
    EntryDetails details;
    PlaylistText::forEachLine(text, [&](qsizetype number, QStringView untrimmed) {
        const QStringView line = untrimmed.trimmed();
        if (line.isEmpty())
            return;
        if (isFirstLine)
            hasHeader = line.startsWith(QLatin1String("#EXTM3U"));
        isFirstLine = false;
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

} // namespace

PLAYLIST_FORMAT_PLUGIN(M3UPlaylistFormat, "m3u", "m3u8")

QStringList M3UPlaylistFormat::decode(const QString &contents)
{
    return PlaylistEntries::decoded(contents, gather);
}

QList<PlaylistEntry> M3UPlaylistFormat::readEntries(const QString &contents)
{
    return PlaylistEntries::read(contents, gather);
}

QString M3UPlaylistFormat::encode(const QList<MediaFile *> &files)
{
    QString text = QString::fromLatin1("#EXTM3U");
    FormatPlugin::writeStorable(
        files, "an M3U", entryLine, [&](const MediaFile &file, const QString &line, qsizetype) {
            text += lineSeparator;
            text += QLatin1String("#EXTINF:");
            text += QString::number(PlaylistText::lengthOrUnknown(file.length()));
            text += QLatin1Char(',');
            text += PlaylistText::storableTitle(file.title());
            text += lineSeparator;
            text += line;
        });
    return text;
}
