// SPDX-License-Identifier: MIT
#include "csvplaylistformat.h"

#include "csvplaylistreader.h"
#include "formatplugin.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <iterator>

namespace {

const QChar lineSeparator = QLatin1Char('\n');
const QChar fieldSeparator = QLatin1Char(';');
const QChar carriageReturn = QLatin1Char('\r');

const char16_t titleBreakers[] = {u';', u'\n', u'\r'};
const char16_t pathBreakers[] = {u';', u'\n'};

// Whether text holds one of the characters: eight at a time where the
// processor compares so, since every title and path of a playlist is
// looked through and the characters are rare. One QStringView::contains per
// character made the whole writing a third slower (bench_writer).
template <size_t Count> bool holdsAnyOf(QStringView text, const char16_t (&characters)[Count])
{
    const char16_t *position = text.utf16();
    const char16_t *const end = position + text.size();
#if defined(__SSE2__)
    __m128i wanted[Count];
    for (size_t index = 0; index < Count; ++index)
        wanted[index] = _mm_set1_epi16(short(characters[index]));
    for (; end - position >= 8; position += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(position));
        __m128i found = _mm_cmpeq_epi16(block, wanted[0]);
        for (size_t index = 1; index < Count; ++index)
            found = _mm_or_si128(found, _mm_cmpeq_epi16(block, wanted[index]));
        if (_mm_movemask_epi8(found) != 0)
            return true;
    }
#endif
    for (; position != end; ++position) {
        if (std::find(std::begin(characters), std::end(characters), *position) != std::end(characters))
            return true;
    }
    return false;
}

// Appends the title with the characters that would shift the path or split
// the line replaced: a title is only shown, so it is mended, not refused.
void appendTitle(QString &text, const QString &title)
{
    const qsizetype start = text.size();
    text += title;
    if (!holdsAnyOf(title, titleBreakers))
        return;
    QChar *const end = text.data() + text.size();
    for (QChar *character = text.data() + start; character != end; ++character) {
        if (*character == fieldSeparator)
            *character = QLatin1Char(',');
        else if (*character == lineSeparator || *character == carriageReturn)
            *character = QLatin1Char(' ');
    }
}

// The lines written before the text's final size is estimated.
constexpr qsizetype linesToMeasure = 16;

// The most the writer reserves, in characters: a little less than a Qt 5
// string holds (2^30 characters less a header), and more than any playlist
// that a host reads back (1 GiB of text).
constexpr qint64 largestReserve = (qint64(1) << 30) - (qint64(1) << 20);

// Whether the text's room holds two more lines of its mean length so far.
bool holdsRoomForTwoLines(const QString &text, qsizetype linesWritten)
{
    return text.capacity() - text.size() >= 2 * (text.size() / linesWritten + 1);
}

// Reserves room for the entries still to come at the mean line length so
// far and an eighth more: grown line by line, a long text would be copied
// at every doubling of its buffer. Asked again whenever the room runs out,
// as when the first lines were shorter than the rest: a doubling would
// leave up to half the block unused, and a block of over 32 MiB comes from
// fresh pages of the system at every save. A text that would grow larger
// than the most reserved grows as it goes.
void reserveForTheRest(QString &text, qsizetype linesWritten, qsizetype entriesLeft)
{
    const qint64 meanLine = qint64(text.size()) / linesWritten + 1;
    const qint64 wanted = qint64(text.size()) + qint64(entriesLeft) * meanLine / 8 * 9;
    text.reserve(qsizetype(std::min(wanted, largestReserve)));
}

// The path as the format stores it: as it stands, or, where it would read
// back as another one, none, as the format has no quoting.
QString storedPath(const QString &path)
{
    return holdsAnyOf(path, pathBreakers) ? QString() : path;
}

} // namespace

PLAYLIST_FORMAT_PLUGIN(CSVPlaylistFormat, "csv")

QStringList CSVPlaylistFormat::decode(const QString &contents)
{
    return readCsvPlaylist(contents);
}

QList<PlaylistEntry> CSVPlaylistFormat::readEntries(const QString &contents)
{
    return readCsvEntries(contents);
}

bool CSVPlaylistFormat::streamEntries(const QString &contents, PlaylistEntryReceiver *receiver)
{
    return streamCsvEntries(contents, receiver);
}

QString CSVPlaylistFormat::encode(const QList<MediaFile *> &files)
{
    QString text;
    qsizetype linesWritten = 0;
    FormatPlugin::writeStorable(
        files, "a CSV", storedPath, [&](const MediaFile &file, const QString &path, qsizetype index) {
            if (linesWritten > 0)
                text += lineSeparator;
            appendTitle(text, file.title());
            text += fieldSeparator;
            text += path;
            text += fieldSeparator;
            text += QString::number(file.length());
            if (++linesWritten >= linesToMeasure && !holdsRoomForTwoLines(text, linesWritten))
                reserveForTheRest(text, linesWritten, files.size() - index - 1);
        });
    // What the estimate left unused is given back, in place.
    if (text.capacity() - text.size() > text.size() / 8)
        text.squeeze();
    return text;
}
