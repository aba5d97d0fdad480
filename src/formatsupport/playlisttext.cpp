// SPDX-License-Identifier: MIT
#include "playlisttext.h"

namespace {

// Helpers that cut, join and check text by its line breaks, all without state. Readers pair spanOf
// with the lines of forEachLine; the others prepare values to be stored.
const QChar lineFeed = QLatin1Char('\n');
const QChar carriageReturn = QLatin1Char('\r');

} // namespace

QStringView PlaylistText::withoutByteOrderMark(QStringView text)
{
    if (text.startsWith(QChar(0xFEFF)))
        return text.mid(1);
    return text;
}

PlaylistText::LineSpan PlaylistText::spanOf(QStringView text, QStringView line)
{
    // The pointers are subtracted, so line must be a view into text itself, not a copy.
    const qsizetype start = line.data() - text.data();
    const qsizetype end = start + line.size();
    if (end == text.size())
        return {start, end};
    // In "a\r\nb" the line "a" ends at 1 and the next starts at 3; after a lone break it would be
    // 2.
    const bool crLf = text[end] == carriageReturn && end + 1 < text.size() && text[end + 1] == lineFeed;
    return {start, end + (crLf ? 2 : 1)};
}

QString PlaylistText::insertedAt(QStringView text, qsizetype position, const QString &lines)
{
    const bool afterLastLine = position == text.size() && !text.isEmpty() && !text.endsWith(lineFeed)
        && !text.endsWith(carriageReturn);
    return afterLastLine ? lineFeed + lines : lines;
}

QString PlaylistText::storableTitle(QString title)
{
    title.replace(lineFeed, QLatin1Char(' '));
    title.replace(carriageReturn, QLatin1Char(' '));
    title.replace(QChar(0), QLatin1Char(' '));
    return title;
}

bool PlaylistText::fitsOnALine(const QString &path)
{
    return !path.isEmpty() && !path.contains(lineFeed) && !path.contains(carriageReturn)
        && !path.contains(QChar(0));
}

int PlaylistText::lengthOrUnknown(int length)
{
    // Zero counts as unknown too.
    return length > 0 ? length : -1;
}
