// SPDX-License-Identifier: MIT
#include "plsmodel.h"

#include "entrymodel.h"

#include <QMap>
#include <QSet>

#include <optional>

namespace {

// Decodes a PLS playlist in two passes over its lines. The first refuses a text that holds a NUL
// character or lacks a [playlist] section; the second feeds each line to readLine, which follows
// the sections and hands key=value pairs to readKey. They fill one shared Playlist, whose map
// sorts the entries by number. finish has to run after the last line, since gaps, missing files
// and a wrong count show only then. Oddities are gathered on the way and go out as warnings before
// the paths are built.
struct Entry
{
    // Unset when no FileN line came; set but empty when one came without a value. finish counts
    // the second as a file, while decode adds no path for either.
    std::optional<QString> file;
    int fileLine = 0;
    // The line and key of the first TitleN or LengthN.
    std::optional<QPair<int, QString>> otherKey;
};

// The oddities read past: the first of each kind, in the order found.
struct Oddities
{
    QSet<QString> kinds;
    QStringList texts;

    // The kind only serves to drop repeats and is not shown. The line number is filled in before
    // the text, so a percent sign in the text is not taken for a place marker.
    void note(const QString &kind, int line, const QString &text)
    {
        if (kinds.contains(kind))
            return;
        kinds.insert(kind);
        texts.append(QStringLiteral("%1: %2").arg(line).arg(text));
    }
};

struct Playlist
{
    enum { Before, Inside, Elsewhere } place = Before;
    // Kept apart from place, which may be Elsewhere by the time a second [playlist] comes.
    bool seenSection = false;
    // The last valid count: a later malformed one leaves it as it is.
    std::optional<QPair<int, int>> numberOfEntries; // line, count
    // Lower-case names with the number rewritten, so that "File01" and "file1" are one key.
    QSet<QString> keys;
    QMap<int, Entry> entries;
    Oddities oddities;
};

// ASCII digits only, with no sign or space, which toInt alone would let through.
bool isDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar character : text) {
        if (!QStringLiteral("0123456789").contains(character))
            return false;
    }
    return true;
}

// The digits N of an entry's key "<name>N"; empty when key is no such key.
QString entryNumber(const QString &key, const QString &name)
{
    if (!key.startsWith(name, Qt::CaseInsensitive) || !isDigits(key.mid(name.size())))
        return QString();
    return key.mid(name.size());
}

// Reduces the key to one spelling in name, then acts on that. Unknown keys are dropped without a
// note.
void readKey(Playlist &playlist, int line, const QString &key, const QString &value)
{
    QString name;
    int number = 0;
    if (key.compare(QLatin1String("NumberOfEntries"), Qt::CaseInsensitive) == 0) {
        name = QStringLiteral("NumberOfEntries");
    } else if (key.compare(QLatin1String("Version"), Qt::CaseInsensitive) == 0) {
        name = QStringLiteral("Version");
    } else {
        QString digits;
        for (const QString &kind :
            {QStringLiteral("File"), QStringLiteral("Title"), QStringLiteral("Length")}) {
            digits = entryNumber(key, kind);
            if (!digits.isEmpty()) {
                name = kind;
                break;
            }
        }
        if (name.isEmpty())
            return;
        bool inRange = false;
        // The digits are known to be digits, so this fails only on overflow: 2147483647 passes,
        // 2147483648 does not.
        number = digits.toInt(&inRange);
        if (!inRange)
            return playlist.oddities.note(
                QStringLiteral("range"), line, QStringLiteral("an entry number out of range, passed over"));
        // Rewriting the number drops leading zeros: "file007" becomes "File7".
        name += QString::number(number);
        if (number == 0)
            playlist.oddities.note(QStringLiteral("zero"), line,
                name + QStringLiteral(": entries are numbered from 1, read as the first"));
    }
    if (playlist.keys.contains(name.toLower()))
        playlist.oddities.note(
            QStringLiteral("twice"), line, name + QStringLiteral(" given twice, the later one read"));
    playlist.keys.insert(name.toLower());

    if (name == QLatin1String("NumberOfEntries")) {
        bool isCount = false;
        const int count = value.toInt(&isCount);
        // Both tests are needed: toInt takes "+3" and "-3", and isDigits takes numbers too large
        // for an int.
        if (isCount && isDigits(value))
            playlist.numberOfEntries = qMakePair(line, count);
        else
            playlist.oddities.note(
                QStringLiteral("count"), line, QStringLiteral("NumberOfEntries is no count, passed over"));
        return;
    }
    if (name == QLatin1String("Version")) {
        if (value != QLatin1String("2"))
            playlist.oddities.note(
                QStringLiteral("version"), line, QStringLiteral("Version is not 2, read as 2"));
        return;
    }
    // Creates the entry when it is new, so a lone Title3 leaves an entry without a file for finish
    // to report.
    Entry &entry = playlist.entries[number];
    if (name.startsWith(QLatin1String("File"))) {
        if (value.isEmpty())
            playlist.oddities.note(
                QStringLiteral("empty"), line, name + QStringLiteral(" is empty, passed over"));
        // Assigned even when empty: "File1=" after "File1=a.wav" takes the earlier path away.
        entry.file = value;
        entry.fileLine = line;
        return;
    }
    // One leading minus is allowed, so "-1" passes, while "-" alone leaves no digits and is noted.
    if (name.startsWith(QLatin1String("Length")) && !isDigits(value.startsWith('-') ? value.mid(1) : value))
        playlist.oddities.note(
            QStringLiteral("length"), line, name + QStringLiteral(" is no whole number, read as unknown"));
    if (!entry.otherKey)
        entry.otherKey = qMakePair(line, name);
}

void readLine(Playlist &playlist, int line, const QString &text)
{
    const QString content = text.trimmed();
    if (content.isEmpty() || content.startsWith(';') || content.startsWith('#'))
        return;
    // Case and inner spaces do not matter: "[ PlayList ]" opens the section. "[]" counts as
    // another section.
    if (content.startsWith('[') && content.endsWith(']')) {
        if (content.mid(1, content.size() - 2).trimmed().toLower() != QLatin1String("playlist")) {
            playlist.oddities.note(QStringLiteral("section"), line,
                QStringLiteral("a section other than [playlist], passed over with its lines"));
            playlist.place = Playlist::Elsewhere;
            return;
        }
        if (playlist.seenSection)
            playlist.oddities.note(QStringLiteral("again"), line,
                QStringLiteral("a second [playlist] section, read with the first"));
        playlist.seenSection = true;
        playlist.place = Playlist::Inside;
        return;
    }
    if (playlist.place == Playlist::Before)
        return playlist.oddities.note(
            QStringLiteral("before"), line, QStringLiteral("a line before [playlist], passed over"));
    if (playlist.place == Playlist::Elsewhere)
        return;
    // Splits at the first equals sign, so a path may hold more of them: "File1=a=b.wav" gives
    // "a=b.wav".
    const int equals = content.indexOf('=');
    if (equals < 0)
        return playlist.oddities.note(QStringLiteral("line"), line,
            QStringLiteral("neither a comment, a section nor key=value, passed over"));
    const QString key = content.left(equals).trimmed();
    if (key.isEmpty())
        return playlist.oddities.note(
            QStringLiteral("key"), line, QStringLiteral("a value without a key, passed over"));
    readKey(playlist, line, key, content.mid(equals + 1).trimmed());
}

void finish(Playlist &playlist)
{
    int files = 0;
    int previous = 0;
    for (auto entry = playlist.entries.begin(); entry != playlist.entries.end(); ++entry) {
        // otherKey is set here: readKey, which alone creates entries, fills either file or
        // otherKey.
        if (!entry->file) {
            playlist.oddities.note(QStringLiteral("without"), entry->otherKey->first,
                QStringLiteral("%1 without File%2, passed over")
                    .arg(entry->otherKey->second)
                    .arg(entry.key()));
            continue;
        }
        ++files;
        // Files 1, 2 and 5 give "no File3 before File5". Entries without a file do not move
        // previous, so they leave a gap too. Keys ascend, so previous + 1 cannot overflow.
        if (entry.key() > previous + 1)
            playlist.oddities.note(QStringLiteral("gap"), entry->fileLine,
                QStringLiteral("no File%1 before File%2, the files read in their order")
                    .arg(previous + 1)
                    .arg(entry.key()));
        previous = entry.key();
    }
    if (playlist.numberOfEntries && playlist.numberOfEntries->second != files)
        playlist.oddities.note(QStringLiteral("mismatch"), playlist.numberOfEntries->first,
            QStringLiteral("NumberOfEntries is %1; files listed: %2, the files read")
                .arg(playlist.numberOfEntries->second)
                .arg(files));
}

} // namespace

QStringList PLSModel::decode(const QString &text)
{
    const QStringList lines = EntryModel::lines(text);
    bool hasSection = false;
    bool blank = true;
    for (int index = 0; index < lines.size(); ++index) {
        const QString content = lines.at(index).trimmed();
        // Checked on the lines before any is read, so such a text gives this one warning and no
        // oddities.
        if (lines.at(index).contains(QChar(0))) {
            qWarning("Not a playlist: line %d: a NUL character", index + 1);
            return QStringList();
        }
        blank = blank && content.isEmpty();
        // Has to match the section test in readLine, or a text could pass here and have its
        // entries passed over there.
        hasSection = hasSection
            || (content.startsWith('[') && content.endsWith(']')
                && content.mid(1, content.size() - 2).trimmed().toLower() == QLatin1String("playlist"));
    }
    if (!hasSection) {
        if (!blank)
            qWarning("Not a playlist: no [playlist] section");
        return QStringList();
    }
    Playlist playlist;
    for (int index = 0; index < lines.size(); ++index)
        readLine(playlist, index + 1, lines.at(index));
    finish(playlist);
    for (const QString &oddity : playlist.oddities.texts)
        qWarning("Playlist line %s", qPrintable(oddity));
    QStringList paths;
    // The map runs by number, not by place in the text: File2 comes before File10.
    for (const Entry &entry : playlist.entries) {
        if (entry.file && !entry.file->isEmpty())
            EntryModel::addLocation(paths, *entry.file);
    }
    return paths;
}
