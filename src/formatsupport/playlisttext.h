// SPDX-License-Identifier: MIT
#ifndef PLAYLISTTEXT_H
#define PLAYLISTTEXT_H

// The line-based text of the M3U and PLS playlists, inside the plugins only.

#include <QString>
#include <QStringView>

namespace PlaylistText {

// The text without the byte-order mark U+FEFF that may lead it: a host that
// reads the bytes as UTF-8 without looking for one leaves it in.
QStringView withoutByteOrderMark(QStringView text);

// Calls visit(number, line) for each of the text's lines in order, numbered
// from 1, without a list of them: a playlist of line breaks alone would
// cost a view for each of its characters. Lines end at LF, CR LF or a lone
// CR, as every system's editors have ended them; a line break at the very
// end starts no line.
template <typename Visit> void forEachLine(QStringView text, Visit visit)
{
    // Each kind of break is found by Qt's search, many characters at a
    // time, and kept until passed: a text that ends its lines with one kind
    // holds few or none of the other.
    const QChar lineFeed = QLatin1Char('\n');
    const QChar carriageReturn = QLatin1Char('\r');
    qsizetype nextLineFeed = text.indexOf(lineFeed);
    qsizetype nextCarriageReturn = text.indexOf(carriageReturn);
    qsizetype number = 0;
    qsizetype start = 0;
    while (nextLineFeed >= 0 || nextCarriageReturn >= 0) {
        qsizetype end = nextLineFeed < 0 || (nextCarriageReturn >= 0 && nextCarriageReturn < nextLineFeed)
            ? nextCarriageReturn
            : nextLineFeed;
        visit(++number, text.mid(start, end - start));
        if (end == nextCarriageReturn && end + 1 == nextLineFeed)
            ++end;
        start = end + 1;
        if (nextLineFeed >= 0 && nextLineFeed < start)
            nextLineFeed = text.indexOf(lineFeed, start);
        if (nextCarriageReturn >= 0 && nextCarriageReturn < start)
            nextCarriageReturn = text.indexOf(carriageReturn, start);
    }
    if (start < text.size())
        visit(++number, text.mid(start));
}

// Where a line that forEachLine visits starts in its text, and where the
// line after it starts: past its line break, or at the text's end.
struct LineSpan
{
    qsizetype start;
    qsizetype next;
};
LineSpan spanOf(QStringView text, QStringView line);

// Text that goes at position of a line-based text: after a line break
// where the text's last line ends there without one.
QString insertedAt(QStringView text, qsizetype position, const QString &lines);

// The title with each CR, LF and NUL made a blank: a title is only shown,
// so what would break its line, or make the text no playlist, is mended,
// not refused.
QString storableTitle(QString title);

// Whether a line-based playlist can store path on a line of its own: it
// is not empty and holds no CR, LF or NUL.
bool fitsOnALine(const QString &path);

// A length as the playlists store it: whole seconds, or -1 for unknown,
// which is what an entry without a tag, or a stream, has.
int lengthOrUnknown(int length);

} // namespace PlaylistText

#endif
