// SPDX-License-Identifier: MIT
#include "plsplaylistformat.h"

#include "formatplugin.h"
#include "playlistentries.h"
#include "playlistoddities.h"
#include "playlisttext.h"

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

namespace {

const QChar lineSeparator = QLatin1Char('\n');

// The keys of an entry numbered N, "<name>N", as the writer spells them.
const QLatin1String fileKey("File");
const QLatin1String titleKey("Title");
const QLatin1String lengthKey("Length");
const QLatin1String numberOfEntriesKey("NumberOfEntries");
const QLatin1String versionKey("Version");

// An empty text is refused explicitly, since all_of is true for an empty range. Signs are refused
// too, which toInt() would let through, as in "+3".
bool isDecimal(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar character) {
        return character >= QLatin1Char('0') && character <= QLatin1Char('9');
    });
}

// The value of decimal digits, by hand as keys are many; -1 beyond an int's
// range.
int decimalValue(QStringView digits)
{
    qint64 value = 0;
    for (const QChar digit : digits) {
        value = value * 10 + (digit.unicode() - u'0');
        if (value > std::numeric_limits<int>::max())
            return -1;
    }
    return int(value);
}

// Whether text is a whole number in decimal, with an optional minus sign.
bool isWholeNumber(QStringView text)
{
    // A lone "-" leaves an empty rest and fails; "-1" passes and "--1" does not. The range is not
    // checked, because the number itself is never used.
    return isDecimal(text.startsWith(QLatin1Char('-')) ? text.mid(1) : text);
}

// Whether key starts with name, a word of ASCII letters, in any case: by
// hand while key's characters are ASCII, which fold only to ASCII, as keys
// are many; through Qt's folding otherwise.
bool startsWithName(QStringView key, QLatin1String name)
{
    if (key.size() < name.size())
        return false;
    for (qsizetype index = 0; index < name.size(); ++index) {
        const char16_t code = key[index].unicode();
        if (code >= 0x80)
            return key.startsWith(name, Qt::CaseInsensitive);
        if ((code | 0x20) != (char16_t(name[index].toLatin1()) | 0x20))
            return false;
    }
    return true;
}

QString numberedKey(QLatin1String name, int number)
{
    return name + QString::number(number);
}

// Kept small, as playlists hold a million: the file is a view of the text.
struct Entry
{
    QStringView file;
    // The line of the last FileN or, while none is given, of the first
    // TitleN or LengthN, which is named when FileN is missing.
    qsizetype line = 0;
    int number = 0;
    // Which of FileN, TitleN and LengthN were given.
    bool hasFile = false;
    bool hasTitle = false;
    bool hasLength = false;
    bool otherKeyIsTitle = false; // else LengthN
};

// What TitleN and LengthN say, kept beside the entries only when the
// entries are read as held.
struct Details
{
    QStringView title;
    int length = -1;
};

// The kinds of oddity the reader reads past, each warned once.
enum Oddity : unsigned {
    LineBeforeSection,
    OtherSection,
    SecondSection,
    NoKeyValue,
    NoKey,
    GivenTwice,
    NoCount,
    OtherVersion,
    NumberOutOfRange,
    NumberZero,
    EmptyFile,
    NoLength,
    WithoutFile,
    CountMismatch,
    NumberingGap,
};

// Reads a PLS text line by line as players read it: what it cannot use it
// passes over or mends, with one warning for each kind of oddity; a text
// with no [playlist] section or a NUL character is no playlist, and the
// reader says why. The entries it hands on are views of the text.
class PlsReader
{
public:
    // Keeps the titles and lengths where keepsDetails.
    PlsReader(QStringView text, bool keepsDetails)
        : m_keepsDetails(keepsDetails)
    {
        // Checked before any oddity is noted, so that the refusal stands
        // alone; lines are looked through only where the text holds one.
        if (text.contains(QChar(0))) {
            PlaylistText::forEachLine(text, [this](qsizetype number, QStringView line) {
                if (m_problem.isEmpty() && line.contains(QChar(0)))
                    m_problem = QString::fromLatin1("line %1: a NUL character").arg(number);
            });
            return;
        }
        PlaylistText::forEachLine(
            text, [this](qsizetype number, QStringView line) { readLine(number, line.trimmed()); });
        if (!m_seenPlaylist) {
            if (!m_blankOnly)
                m_problem = QString::fromLatin1("no [playlist] section");
            return;
        }
        finish();
    }

    // Warns what the reader read past.
    void warnOddities() const { m_oddities.warn(); }

    // Why the text is no playlist; empty when it is one.
    QString problem() const { return m_problem; }

    // The FileN values that name something, sorted by N, with their
    // TitleN and LengthN where the entries keep them.
    void addEntriesTo(PlaylistEntries &entries) const
    {
        entries.reserve(qsizetype(m_entries.size()));
        EntryDetails details;
        forEachEntry([&](qint32 slot) {
            const Entry &entry = m_entries[size_t(slot)];
            if (entry.file.isEmpty())
                return;
            if (m_keepsDetails) {
                const Details &given = m_details[size_t(slot)];
                details = {given.title.isEmpty() ? QString() : given.title.toString(), given.length};
            }
            entries.addLocation(entry.file, details);
        });
    }

    static bool isSection(QStringView content)
    {
        return content.startsWith(QLatin1Char('[')) && content.endsWith(QLatin1Char(']'));
    }

    static bool isPlaylistSection(QStringView content)
    {
        return isSection(content)
            && content.mid(1, content.size() - 2)
                   .trimmed()
                   .compare(QLatin1String("playlist"), Qt::CaseInsensitive)
            == 0;
    }

private:
    enum class Place { BeforeSection, InPlaylist, InOtherSection };

    void note(Oddity kind, qsizetype line, const QString &text) { m_oddities.note(kind, line, text); }

    void readLine(qsizetype number, QStringView content)
    {
        if (content.isEmpty())
            return;
        m_blankOnly = false;
        if (content.startsWith(QLatin1Char(';')) || content.startsWith(QLatin1Char('#')))
            return;
        if (isSection(content)) {
            readSection(number, content);
            return;
        }
        if (m_place == Place::BeforeSection) {
            note(LineBeforeSection, number, QString::fromLatin1("a line before [playlist], passed over"));
            return;
        }
        if (m_place == Place::InOtherSection)
            return;
        const qsizetype separator = content.indexOf(QLatin1Char('='));
        if (separator < 0) {
            note(NoKeyValue, number,
                QString::fromLatin1("neither a comment, a section nor key=value, passed over"));
            return;
        }
        const QStringView key = content.left(separator).trimmed();
        if (key.isEmpty()) {
            note(NoKey, number, QString::fromLatin1("a value without a key, passed over"));
            return;
        }
        readKey(number, key, content.mid(separator + 1).trimmed());
    }

    void readSection(qsizetype number, QStringView content)
    {
        if (!isPlaylistSection(content)) {
            note(OtherSection, number,
                QString::fromLatin1("a section other than [playlist], passed over with its lines"));
            m_place = Place::InOtherSection;
            return;
        }
        if (m_seenPlaylist)
            note(SecondSection, number,
                QString::fromLatin1("a second [playlist] section, read with the first"));
        m_seenPlaylist = true;
        m_place = Place::InPlaylist;
    }

    // Marks the key given; a repeat is warned, and the later value read.
    void repeated(bool &given, qsizetype line, QLatin1String name, int number = -1)
    {
        if (given)
            note(GivenTwice, line,
                (number < 0 ? QString(name) : numberedKey(name, number))
                    + QLatin1String(" given twice, the later one read"));
        given = true;
    }

    void readKey(qsizetype line, QStringView key, QStringView value)
    {
        for (const QLatin1String name : {fileKey, titleKey, lengthKey}) {
            if (!startsWithName(key, name) || !isDecimal(key.mid(name.size())))
                continue;
            const int number = decimalValue(key.mid(name.size()));
            if (number < 0) {
                note(
                    NumberOutOfRange, line, QString::fromLatin1("an entry number out of range, passed over"));
                return;
            }
            if (number == 0)
                note(NumberZero, line,
                    numberedKey(name, 0) + QLatin1String(": entries are numbered from 1, read as the first"));
            readEntryKey(line, name, number, value);
            return;
        }
        if (key.compare(numberOfEntriesKey, Qt::CaseInsensitive) == 0) {
            repeated(m_hasNumberOfEntries, line, numberOfEntriesKey);
            bool ok = false;
            const int count = value.toInt(&ok);
            if (ok && isDecimal(value)) {
                m_numberOfEntries = count;
                m_numberOfEntriesLine = line;
            } else {
                note(NoCount, line, QString::fromLatin1("NumberOfEntries is no count, passed over"));
            }
            return;
        }
        if (key.compare(versionKey, Qt::CaseInsensitive) == 0) {
            repeated(m_hasVersion, line, versionKey);
            if (value != QLatin1String("2"))
                note(OtherVersion, line, QString::fromLatin1("Version is not 2, read as 2"));
            return;
        }
        // A key the format does not know.
    }

    // The slot of the entry numbered so, made on first use. Numbers near
    // the count of entries so far, as playlists number them, find their
    // slot directly, the few beyond through a map.
    qint32 slotNumbered(int number)
    {
        if (size_t(number) >= m_slotOfNumber.size() && size_t(number) <= 2 * m_entries.size() + 16)
            coverNumbersTo(number);
        qint32 &slot = size_t(number) < m_slotOfNumber.size()
            ? m_slotOfNumber[size_t(number)]
            : m_slotOfLargeNumber.emplace(number, -1).first->second;
        if (slot < 0) {
            slot = qint32(m_entries.size());
            m_entries.emplace_back();
            m_entries.back().number = number;
            if (m_keepsDetails)
                m_details.emplace_back();
        }
        return slot;
    }

    // Makes the direct slots reach number, taking over those the map held.
    void coverNumbersTo(int number)
    {
        m_slotOfNumber.resize(size_t(number) + 1, -1);
        auto numbered = m_slotOfLargeNumber.begin();
        while (numbered != m_slotOfLargeNumber.end() && size_t(numbered->first) <= size_t(number)) {
            m_slotOfNumber[size_t(numbered->first)] = numbered->second;
            numbered = m_slotOfLargeNumber.erase(numbered);
        }
    }

    // Calls visit with each entry's slot, sorted by N: the map holds none
    // that the direct slots reach.
    template <typename Visit> void forEachEntry(Visit visit) const
    {
        for (const qint32 slot : m_slotOfNumber) {
            if (slot >= 0)
                visit(slot);
        }
        for (const auto &numbered : m_slotOfLargeNumber)
            visit(numbered.second);
    }

    void readEntryKey(qsizetype line, QLatin1String name, int number, QStringView value)
    {
        const qint32 slot = slotNumbered(number);
        Entry &entry = m_entries[size_t(slot)];
        bool &given = name == fileKey ? entry.hasFile : name == titleKey ? entry.hasTitle : entry.hasLength;
        repeated(given, line, name, number);
        if (name == fileKey) {
            if (value.isEmpty())
                note(EmptyFile, line, numberedKey(name, number) + QLatin1String(" is empty, passed over"));
            entry.file = value;
            entry.line = line;
            return;
        }
        if (!entry.hasFile && entry.line == 0) {
            entry.line = line;
            entry.otherKeyIsTitle = name == titleKey;
        }
        if (name == titleKey) {
            if (m_keepsDetails)
                m_details[size_t(slot)].title = value;
        } else if (!isWholeNumber(value)) {
            note(NoLength, line,
                numberedKey(name, number) + QLatin1String(" is no whole number, read as unknown"));
        } else if (m_keepsDetails) {
            // A negative length, or one beyond an int, is unknown.
            const int seconds = value.startsWith(QLatin1Char('-')) ? -1 : decimalValue(value);
            m_details[size_t(slot)].length = seconds > 0 ? seconds : -1;
        }
    }

    void finish()
    {
        int files = 0;
        int previous = 0;
        forEachEntry([&](qint32 slot) {
            const Entry &entry = m_entries[size_t(slot)];
            if (!entry.hasFile) {
                note(WithoutFile, entry.line,
                    numberedKey(entry.otherKeyIsTitle ? titleKey : lengthKey, entry.number)
                        + QLatin1String(" without ") + numberedKey(fileKey, entry.number)
                        + QLatin1String(", passed over"));
                return;
            }
            ++files;
            if (entry.number > previous + 1)
                note(NumberingGap, entry.line,
                    QString::fromLatin1("no %1 before %2, the files read in their order")
                        .arg(numberedKey(fileKey, previous + 1), numberedKey(fileKey, entry.number)));
            previous = entry.number;
        });
        if (m_numberOfEntriesLine > 0 && m_numberOfEntries != files)
            note(CountMismatch, m_numberOfEntriesLine,
                QString::fromLatin1("NumberOfEntries is %1; files listed: %2, the files read")
                    .arg(m_numberOfEntries)
                    .arg(files));
    }

    const bool m_keepsDetails;
    // In the order first named, with their details where kept; slots are
    // their indexes.
    std::vector<Entry> m_entries;
    std::vector<Details> m_details;
    std::vector<qint32> m_slotOfNumber;
    std::map<int, qint32> m_slotOfLargeNumber;
    PlaylistOddities m_oddities;
    Place m_place = Place::BeforeSection;
    bool m_seenPlaylist = false;
    bool m_blankOnly = true;
    bool m_hasVersion = false;
    bool m_hasNumberOfEntries = false;
    int m_numberOfEntries = 0;
    // 0 until the key is read, which makes the count optional.
    qsizetype m_numberOfEntriesLine = 0;
    QString m_problem;
};

// The path as FileN stores it: none for a path the reader would take for
// another entry, or for none.
QString storedPath(const QString &path)
{
    if (!PlaylistText::fitsOnALine(path) || path.trimmed() != path)
        return QString();
    return path;
}

void appendKey(QString &text, QLatin1String key, int number, const QString &value)
{
    text += key;
    text += QString::number(number);
    text += QLatin1Char('=');
    text += value;
    text += lineSeparator;
}

// Appends the lines of the entries that the format stores, numbered from
// first on, each line ending in a line feed; gives how many there were.
int appendEntries(QString &text, const QList<MediaFile *> &files, int first)
{
    int number = first - 1;
    FormatPlugin::writeStorable(
        files, "a PLS", storedPath, [&](const MediaFile &file, const QString &path, qsizetype) {
            ++number;
            appendKey(text, fileKey, number, path);
            appendKey(text, titleKey, number, PlaylistText::storableTitle(file.title()));
            appendKey(text, lengthKey, number, QString::number(PlaylistText::lengthOrUnknown(file.length())));
        });
    return number - first + 1;
}

QString countLine(int count)
{
    return numberOfEntriesKey + QLatin1Char('=') + QString::number(count);
}

// Where a PLS text holds its entries, as the reader reads them: the lines
// of the entries' keys, and the count that goes with them.
struct PlsLayout
{
    // Each line of an entry's key in a [playlist] section, from its start
    // to the start of the next line.
    std::vector<std::pair<qsizetype, qsizetype>> entryLines;
    // The end of the first [playlist] line, where entries go when there are
    // none; with no such line (a blank text), -1.
    qsizetype sectionEnd = -1;
    // The value of the last NumberOfEntries, which is the one read; -1 when
    // there is none.
    qsizetype countStart = -1;
    qsizetype countEnd = -1;
    int highestNumber = 0;
    // The numbers that have a FileN.
    std::vector<int> fileNumbers;

    explicit PlsLayout(QStringView text, qsizetype offset)
    {
        bool inPlaylist = false;
        PlaylistText::forEachLine(text, [&](qsizetype, QStringView line) {
            const PlaylistText::LineSpan span = PlaylistText::spanOf(text, line);
            const qsizetype start = offset + span.start;
            const qsizetype next = offset + span.next;
            const QStringView content = line.trimmed();
            if (PlsReader::isSection(content)) {
                inPlaylist = PlsReader::isPlaylistSection(content);
                if (inPlaylist && sectionEnd < 0)
                    sectionEnd = next;
                return;
            }
            const qsizetype separator = content.indexOf(QLatin1Char('='));
            // A comment's key starts with ";" or "#", which no key below does.
            if (!inPlaylist || separator <= 0)
                return;
            const QStringView key = content.left(separator).trimmed();
            if (key.compare(numberOfEntriesKey, Qt::CaseInsensitive) == 0) {
                const QStringView value = content.mid(separator + 1).trimmed();
                countStart = offset + (value.data() - text.data());
                countEnd = countStart + value.size();
                return;
            }
            for (const QLatin1String name : {fileKey, titleKey, lengthKey}) {
                bool ok = false;
                const int number = key.mid(name.size()).toInt(&ok);
                if (!key.startsWith(name, Qt::CaseInsensitive) || !isDecimal(key.mid(name.size())) || !ok)
                    continue;
                entryLines.emplace_back(start, next);
                highestNumber = std::max(highestNumber, number);
                if (name == fileKey)
                    fileNumbers.push_back(number);
                return;
            }
        });
        std::sort(fileNumbers.begin(), fileNumbers.end());
        fileNumbers.erase(std::unique(fileNumbers.begin(), fileNumbers.end()), fileNumbers.end());
    }
};

// The edits that put the entries numbered from first after the lines
// removed (ranges of layout.entryLines), and set the count to the entries
// kept and added; for a text with no [playlist] section (a blank one), the
// text of a playlist of the entries.
QList<PlaylistTextEdit> editsOf(const QString &contents, const PlsLayout &layout,
    const std::vector<std::pair<qsizetype, qsizetype>> &removed, qsizetype insertAt,
    const QList<MediaFile *> &files, int first, int kept)
{
    QString entries;
    const int added = appendEntries(entries, files, first);
    if (layout.sectionEnd < 0) {
        return {{0, contents.size(),
            QLatin1String("[playlist]") + lineSeparator + entries + countLine(added) + lineSeparator
                + versionKey + QLatin1String("=2") + lineSeparator}};
    }
    if (layout.countStart < 0)
        entries += countLine(kept + added) + lineSeparator;
    entries = PlaylistText::insertedAt(contents, insertAt, entries);
    QList<PlaylistTextEdit> edits;
    bool inserted = false;
    for (const auto &line : removed) {
        if (!edits.isEmpty() && edits.last().position + edits.last().removed == line.first) {
            edits.last().removed = line.second - edits.last().position;
            continue;
        }
        edits.append({line.first, line.second - line.first, QString()});
    }
    for (PlaylistTextEdit &edit : edits) {
        if (edit.position == insertAt) {
            edit.inserted = entries;
            inserted = true;
        }
    }
    if (!inserted)
        edits.append({insertAt, 0, entries});
    if (layout.countStart >= 0)
        edits.append({layout.countStart, layout.countEnd - layout.countStart, QString::number(kept + added)});
    std::sort(edits.begin(), edits.end(), [](const PlaylistTextEdit &one, const PlaylistTextEdit &other) {
        return one.position < other.position;
    });
    return edits;
}

// Whether the reader read a playlist; warned when it did not.
bool readPlaylist(const PlsReader &reader)
{
    if (!reader.problem().isEmpty()) {
        qWarning("Not a playlist: %s", qPrintable(reader.problem()));
        return false;
    }
    return true;
}

// Gathers the text's entries, and warns what it reads past; false, warned,
// for a text that is no playlist.
bool gather(const QString &contents, PlaylistEntries &entries)
{
    const PlsReader reader(PlaylistText::withoutByteOrderMark(contents), entries.keepsDetails());
    if (!readPlaylist(reader))
        return false;
    reader.warnOddities();
    reader.addEntriesTo(entries);
    return true;
}

// The edits that put the entries after the text's last entry key, numbered
// on from its highest number, or in the place of its entry keys, numbered
// from 1; false, warned, for a text that is no playlist.
bool entriesEdits(
    const QString &contents, const QList<MediaFile *> &files, bool append, QList<PlaylistTextEdit> *edits)
{
    const QStringView text = PlaylistText::withoutByteOrderMark(contents);
    if (!readPlaylist(PlsReader(text, false)))
        return false;
    const PlsLayout layout(text, contents.size() - text.size());
    if (append) {
        const qsizetype insertAt
            = layout.entryLines.empty() ? layout.sectionEnd : layout.entryLines.back().second;
        *edits = editsOf(
            contents, layout, {}, insertAt, files, layout.highestNumber + 1, int(layout.fileNumbers.size()));
    } else {
        const qsizetype insertAt
            = layout.entryLines.empty() ? layout.sectionEnd : layout.entryLines.front().first;
        *edits = editsOf(contents, layout, layout.entryLines, insertAt, files, 1, 0);
    }
    return true;
}

} // namespace

PLAYLIST_FORMAT_PLUGIN(PLSPlaylistFormat, "pls")

PLAYLIST_ENTRIES_READ_BY(PLSPlaylistFormat, gather)

QString PLSPlaylistFormat::encode(const QList<MediaFile *> &files)
{
    QString text = QString::fromLatin1("[playlist]");
    text += lineSeparator;
    const int count = appendEntries(text, files, 1);
    text += countLine(count);
    text += lineSeparator;
    text += versionKey;
    text += QLatin1String("=2");
    return text;
}

bool PLSPlaylistFormat::appendEdits(
    const QString &contents, const QList<MediaFile *> &files, QList<PlaylistTextEdit> *edits)
{
    return entriesEdits(contents, files, true, edits);
}

bool PLSPlaylistFormat::replaceEdits(
    const QString &contents, const QList<MediaFile *> &files, QList<PlaylistTextEdit> *edits)
{
    return entriesEdits(contents, files, false, edits);
}
