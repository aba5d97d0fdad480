// SPDX-License-Identifier: MIT
#include "playlisttext.h"

namespace {

const QChar lineFeed = QLatin1Char('\n');
const QChar carriageReturn = QLatin1Char('\r');

} // namespace

QStringView PlaylistText::withoutByteOrderMark(QStringView text)
{
    if (text.startsWith(QChar(0xFEFF)))
        return text.mid(1);
    return text;
}

QList<QStringView> PlaylistText::lines(QStringView text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (text[index] != lineFeed && text[index] != carriageReturn)
            continue;
        lines.append(text.mid(start, index - start));
        if (text[index] == carriageReturn && index + 1 < text.size() && text[index + 1] == lineFeed)
            ++index;
        start = index + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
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
    return length > 0 ? length : -1;
}
