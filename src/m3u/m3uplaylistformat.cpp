// SPDX-License-Identifier: MIT
#include "m3uplaylistformat.h"

#include "mediafile.h"
#include "playlistentries.h"
#include "playlisttext.h"

namespace {

const QChar directiveMark = QLatin1Char('#');
const QChar lineSeparator = QLatin1Char('\n');

// A path the reader would take for another entry, or for none.
bool isStorablePath(const QString &path)
{
    return !path.isEmpty() && !path.contains(lineSeparator) && !path.contains(QLatin1Char('\r'));
}

// The entry's line: a relative path that starts with a blank or "#" goes
// after "./", as readers that drop the blanks leading a line, or take it for
// a directive, would name another file or none.
QString entryLine(const QString &path)
{
    if (path.front().isSpace() || path.startsWith(directiveMark))
        return QLatin1String("./") + path;
    return path;
}

} // namespace

// Every text handed to the host is made at run time: a host may keep it
// after it unloads the library, and a literal's data stays in the library.
M3UPlaylistFormat::M3UPlaylistFormat()
    : supportedExtensions{QString::fromLatin1("m3u"), QString::fromLatin1("m3u8")}
{}

QStringList M3UPlaylistFormat::decode(const QString &contents)
{
    const QList<QStringView> lines = PlaylistText::lines(PlaylistText::withoutByteOrderMark(contents));
    // Checked before any entry is looked up, so that the warning stands alone.
    for (qsizetype index = 0; index < lines.size(); ++index) {
        if (lines[index].contains(QChar(0))) {
            qWarning("Not a playlist: line %lld: a NUL character", static_cast<long long>(index + 1));
            return QStringList();
        }
    }
    PlaylistEntries entries;
    for (const QStringView line : lines) {
        if (!line.trimmed().isEmpty() && !line.startsWith(directiveMark))
            entries.addLocation(line.toString());
    }
    return entries.paths();
}

QString M3UPlaylistFormat::encode(const QList<MediaFile *> &files)
{
    QString text = QString::fromLatin1("#EXTM3U");
    for (const MediaFile *file : files) {
        if (!file)
            continue;
        const QString path = file->path();
        if (!isStorablePath(path)) {
            qWarning("File %s cannot be stored in an M3U playlist", qPrintable(path));
            continue;
        }
        text += lineSeparator;
        text += QLatin1String("#EXTINF:");
        text += QString::number(PlaylistText::lengthOrUnknown(file->length()));
        text += QLatin1Char(',');
        text += PlaylistText::withoutLineBreaks(file->title());
        text += lineSeparator;
        text += entryLine(path);
    }
    return text;
}

QStringList M3UPlaylistFormat::getExtensions() const
{
    return supportedExtensions;
}

bool M3UPlaylistFormat::hasFormat(const QString &extension)
{
    return supportedExtensions.contains(extension, Qt::CaseSensitive);
}

QString M3UPlaylistFormat::name() const
{
    return QString::fromLatin1("M3UPlaylistFormat");
}
