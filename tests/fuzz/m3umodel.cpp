// SPDX-License-Identifier: MIT
#include "m3umodel.h"

#include "entrymodel.h"

namespace {

// The index of the first line that is not blank.
int firstContent(const QStringList &lines)
{
    for (int index = 0; index < lines.size(); ++index) {
        if (!lines.at(index).trimmed().isEmpty())
            return index;
    }
    // Reached when every line is blank or there are none; the caller then treats the text as
    // having no header.
    return -1;
}

} // namespace

QStringList M3UModel::decode(const QString &text)
{
    const QStringList lines = EntryModel::lines(text);
    // The whole text is searched before any entry is taken, so a NUL in the last line discards the
    // entries above it as well.
    for (int index = 0; index < lines.size(); ++index) {
        if (lines.at(index).contains(QChar(0))) {
            qWarning("Not a playlist: line %d: a NUL character", index + 1);
            return QStringList();
        }
    }
    const int first = firstContent(lines);
    // Only the start is compared, so "#EXTM3U8" counts as a header too.
    const bool hasHeader = first >= 0 && lines.at(first).trimmed().startsWith(QLatin1String("#EXTM3U"));
    QStringList locations;
    bool warned = false;
    for (int index = 0; index < lines.size(); ++index) {
        const QString line = lines.at(index).trimmed();
        if (line.isEmpty())
            continue;
        if (!line.startsWith(QLatin1Char('#'))) {
            locations.append(line);
        } else if (!hasHeader && !warned && line.startsWith(QLatin1String("#EXTINF"))) {
            qWarning("Playlist line %d: an #EXTINF without #EXTM3U first, read", index + 1);
            warned = true;
        }
    }
    QStringList paths;
    // Done after the loop, so anything reported for a location follows the #EXTINF warning; traces
    // are compared in order.
    for (const QString &location : locations)
        EntryModel::addLocation(paths, location);
    return paths;
}
