// SPDX-License-Identifier: MIT
#include "plsplaylistformat.h"

#include "formatplugin.h"
#include "playlistentries.h"
#include "playlisttext.h"

#include <algorithm>
#include <map>

namespace {

const QChar lineSeparator = QLatin1Char('\n');

// The keys of an entry numbered N, "<name>N", as the writer spells them.
const QLatin1String fileKey("File");
const QLatin1String titleKey("Title");
const QLatin1String lengthKey("Length");
const QLatin1String numberOfEntriesKey("NumberOfEntries");
const QLatin1String versionKey("Version");

bool isDecimal(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar character) {
        return character >= QLatin1Char('0') && character <= QLatin1Char('9');
    });
}

// Whether text is a whole number in decimal, with an optional minus sign.
bool isWholeNumber(QStringView text)
{
    return isDecimal(text.startsWith(QLatin1Char('-')) ? text.mid(1) : text);
}

QString numberedKey(QLatin1String name, int number)
{
    return name + QString::number(number);
}

struct Entry
{
    QString file;
    // Which of FileN, TitleN and LengthN were given.
    bool hasFile = false;
    bool hasTitle = false;
    bool hasLength = false;
    // The first TitleN or LengthN line, which is blamed when FileN is missing.
    qsizetype otherKeyLine = 0;
    QLatin1String otherKey;
};

// Reads a PLS text strictly, line by line, and says at which line and why
// the text is no playlist when it breaks the format.
class PlsReader
{
public:
    explicit PlsReader(QStringView text)
    {
        const QList<QStringView> lines = PlaylistText::lines(text);
        for (qsizetype index = 0; index < lines.size(); ++index) {
            if (!readLine(index + 1, lines[index]))
                return;
        }
        finish();
    }

    // Why the text is no playlist; empty when it is one.
    QString problem() const { return m_problem; }

    // The FileN values, sorted by N.
    QStringList files() const
    {
        QStringList files;
        for (const auto &numbered : m_entries)
            files.append(numbered.second.file);
        return files;
    }

private:
    bool fail(qsizetype line, const QString &reason)
    {
        m_problem = QString::fromLatin1("line %1: %2").arg(line).arg(reason);
        return false;
    }

    bool readLine(qsizetype number, QStringView line)
    {
        if (line.contains(QChar(0)))
            return fail(number, QString::fromLatin1("a NUL character"));
        const QStringView content = line.trimmed();
        if (content.isEmpty())
            return true;
        m_blankOnly = false;
        if (content.startsWith(QLatin1Char(';')) || content.startsWith(QLatin1Char('#')))
            return true;
        if (content.startsWith(QLatin1Char('[')) && content.endsWith(QLatin1Char(']'))) {
            if (m_inPlaylist)
                return fail(number, QString::fromLatin1("a second section; a PLS playlist has one"));
            const QStringView section = content.mid(1, content.size() - 2).trimmed();
            if (section.compare(QLatin1String("playlist"), Qt::CaseInsensitive) != 0)
                return fail(number, QString::fromLatin1("a section other than [playlist]"));
            m_inPlaylist = true;
            return true;
        }
        const qsizetype separator = content.indexOf(QLatin1Char('='));
        if (separator < 0)
            return fail(number, QString::fromLatin1("neither a comment, a section nor key=value"));
        if (!m_inPlaylist)
            return fail(number, QString::fromLatin1("a line before [playlist]"));
        const QStringView key = content.left(separator).trimmed();
        if (key.isEmpty())
            return fail(number, QString::fromLatin1("a value without a key"));
        return readKey(number, key, content.mid(separator + 1).trimmed());
    }

    bool readKey(qsizetype line, QStringView key, QStringView value)
    {
        if (key.compare(numberOfEntriesKey, Qt::CaseInsensitive) == 0) {
            if (m_numberOfEntriesLine > 0)
                return givenTwice(line, numberOfEntriesKey);
            m_numberOfEntriesLine = line;
            bool ok = false;
            m_numberOfEntries = value.toInt(&ok);
            if (!ok || !isDecimal(value))
                return fail(line, QString::fromLatin1("NumberOfEntries is no count"));
            return true;
        }
        if (key.compare(versionKey, Qt::CaseInsensitive) == 0) {
            if (m_hasVersion)
                return givenTwice(line, versionKey);
            m_hasVersion = true;
            return value == QLatin1String("2") || fail(line, QString::fromLatin1("Version is not 2"));
        }
        for (const QLatin1String name : {fileKey, titleKey, lengthKey}) {
            if (!key.startsWith(name, Qt::CaseInsensitive) || !isDecimal(key.mid(name.size())))
                continue;
            bool ok = false;
            const int number = key.mid(name.size()).toInt(&ok);
            if (!ok)
                return fail(line, QString::fromLatin1("an entry number out of range"));
            if (number < 1)
                return fail(
                    line, QString::fromLatin1("an entry number below 1; entries are numbered from 1"));
            return readEntryKey(line, name, number, value);
        }
        return true; // a key the format does not know
    }

    bool readEntryKey(qsizetype line, QLatin1String name, int number, QStringView value)
    {
        Entry &entry = m_entries[number];
        bool &given = name == fileKey ? entry.hasFile : name == titleKey ? entry.hasTitle : entry.hasLength;
        if (given)
            return givenTwice(line, numberedKey(name, number));
        given = true;
        if (name == fileKey) {
            if (value.isEmpty())
                return fail(line, numberedKey(name, number) + QLatin1String(" is empty"));
            entry.file = value.toString();
            return true;
        }
        if (name == lengthKey && !isWholeNumber(value))
            return fail(line, numberedKey(name, number) + QLatin1String(" is no whole number"));
        if (entry.otherKeyLine == 0) {
            entry.otherKeyLine = line;
            entry.otherKey = name;
        }
        return true;
    }

    bool givenTwice(qsizetype line, const QString &key)
    {
        return fail(line, key + QLatin1String(" given twice"));
    }

    void finish()
    {
        if (!m_inPlaylist) {
            if (!m_blankOnly)
                m_problem = QString::fromLatin1("no [playlist] section");
            return;
        }
        for (const auto &numbered : m_entries) {
            const Entry &entry = numbered.second;
            if (!entry.hasFile) {
                fail(entry.otherKeyLine,
                    numberedKey(entry.otherKey, numbered.first) + QLatin1String(" without ")
                        + numberedKey(fileKey, numbered.first));
                return;
            }
        }
        if (m_numberOfEntriesLine > 0 && std::size_t(m_numberOfEntries) != m_entries.size())
            fail(m_numberOfEntriesLine,
                QString::fromLatin1("NumberOfEntries is %1; files listed: %2")
                    .arg(m_numberOfEntries)
                    .arg(m_entries.size()));
    }

    std::map<int, Entry> m_entries;
    bool m_hasVersion = false;
    bool m_inPlaylist = false;
    bool m_blankOnly = true;
    int m_numberOfEntries = 0;
    qsizetype m_numberOfEntriesLine = 0;
    QString m_problem;
};

// The path as FileN stores it: none for a path the reader would take for
// another entry, or for none.
QString storedPath(const QString &path)
{
    if (path.isEmpty() || path.trimmed() != path || path.contains(lineSeparator)
        || path.contains(QLatin1Char('\r')))
        return QString();
    return path;
}

void appendKey(QString &text, QLatin1String key, int number, const QString &value)
{
    text += lineSeparator;
    text += key;
    text += QString::number(number);
    text += QLatin1Char('=');
    text += value;
}

} // namespace

PLAYLIST_FORMAT_PLUGIN(PLSPlaylistFormat, "pls")

QStringList PLSPlaylistFormat::decode(const QString &contents)
{
    const PlsReader reader(PlaylistText::withoutByteOrderMark(contents));
    if (!reader.problem().isEmpty()) {
        qWarning("Not a playlist: %s", qPrintable(reader.problem()));
        return QStringList();
    }
    PlaylistEntries entries;
    for (const QString &file : reader.files())
        entries.addLocation(file);
    return entries.resolve();
}

QString PLSPlaylistFormat::encode(const QList<MediaFile *> &files)
{
    QString text = QString::fromLatin1("[playlist]");
    int number = 0;
    FormatPlugin::writeStorable(
        files, "a PLS", storedPath, [&](const MediaFile &file, const QString &path, qsizetype) {
            ++number;
            appendKey(text, fileKey, number, path);
            appendKey(text, titleKey, number, PlaylistText::withoutLineBreaks(file.title()));
            appendKey(text, lengthKey, number, QString::number(PlaylistText::lengthOrUnknown(file.length())));
        });
    text += lineSeparator;
    text += numberOfEntriesKey;
    text += QLatin1Char('=');
    text += QString::number(number);
    text += lineSeparator;
    text += versionKey;
    text += QLatin1String("=2");
    return text;
}
