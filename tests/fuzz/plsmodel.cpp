// SPDX-License-Identifier: MIT
#include "plsmodel.h"

#include "entrymodel.h"

#include <QMap>
#include <QSet>

#include <optional>

namespace {

struct Entry
{
    std::optional<QString> file;
    // The line and key of the first TitleN or LengthN.
    std::optional<QPair<int, QString>> otherKey;
};

struct Playlist
{
    bool hasSection = false;
    bool hasContent = false;
    std::optional<QPair<int, int>> numberOfEntries; // line, count
    QSet<QString> keys;
    QMap<int, Entry> entries;
};

QString atLine(int line, const QString &reason)
{
    return QStringLiteral("line %1: %2").arg(line).arg(reason);
}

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

// Why the key=value line breaks the format; empty when it does not.
QString readKey(Playlist &playlist, int line, const QString &key, const QString &value)
{
    QString name;
    int number = 0;
    QString digits;
    if (key.compare(QLatin1String("NumberOfEntries"), Qt::CaseInsensitive) == 0) {
        name = QStringLiteral("NumberOfEntries");
    } else if (key.compare(QLatin1String("Version"), Qt::CaseInsensitive) == 0) {
        name = QStringLiteral("Version");
    } else {
        for (const QString &kind :
            {QStringLiteral("File"), QStringLiteral("Title"), QStringLiteral("Length")}) {
            digits = entryNumber(key, kind);
            if (!digits.isEmpty()) {
                name = kind;
                break;
            }
        }
        if (name.isEmpty())
            return QString();
        bool inRange = false;
        number = digits.toInt(&inRange);
        if (!inRange)
            return atLine(line, QStringLiteral("an entry number out of range"));
        if (number == 0)
            return atLine(line, QStringLiteral("an entry number below 1; entries are numbered from 1"));
        name += QString::number(number);
    }
    if (playlist.keys.contains(name.toLower()))
        return atLine(line, name + QStringLiteral(" given twice"));
    playlist.keys.insert(name.toLower());

    if (name == QLatin1String("NumberOfEntries")) {
        bool isCount = false;
        const int count = value.toInt(&isCount);
        if (!isCount || !isDigits(value))
            return atLine(line, QStringLiteral("NumberOfEntries is no count"));
        playlist.numberOfEntries = qMakePair(line, count);
        return QString();
    }
    if (name == QLatin1String("Version"))
        return value == QLatin1String("2") ? QString() : atLine(line, QStringLiteral("Version is not 2"));
    Entry &entry = playlist.entries[number];
    if (name.startsWith(QLatin1String("File"))) {
        if (value.isEmpty())
            return atLine(line, name + QStringLiteral(" is empty"));
        entry.file = value;
        return QString();
    }
    if (name.startsWith(QLatin1String("Length")) && !isDigits(value.startsWith('-') ? value.mid(1) : value))
        return atLine(line, name + QStringLiteral(" is no whole number"));
    if (!entry.otherKey)
        entry.otherKey = qMakePair(line, name);
    return QString();
}

// Why the line breaks the format; empty when it does not.
QString readLine(Playlist &playlist, int line, const QString &text)
{
    if (text.contains(QChar(0)))
        return atLine(line, QStringLiteral("a NUL character"));
    const QString content = text.trimmed();
    if (content.isEmpty())
        return QString();
    playlist.hasContent = true;
    if (content.startsWith(';') || content.startsWith('#'))
        return QString();
    if (content.startsWith('[') && content.endsWith(']')) {
        if (playlist.hasSection)
            return atLine(line, QStringLiteral("a second section; a PLS playlist has one"));
        if (content.mid(1, content.size() - 2).trimmed().toLower() != QLatin1String("playlist"))
            return atLine(line, QStringLiteral("a section other than [playlist]"));
        playlist.hasSection = true;
        return QString();
    }
    const int equals = content.indexOf('=');
    if (equals < 0)
        return atLine(line, QStringLiteral("neither a comment, a section nor key=value"));
    if (!playlist.hasSection)
        return atLine(line, QStringLiteral("a line before [playlist]"));
    const QString key = content.left(equals).trimmed();
    if (key.isEmpty())
        return atLine(line, QStringLiteral("a value without a key"));
    return readKey(playlist, line, key, content.mid(equals + 1).trimmed());
}

// Why the playlist read to its end breaks the format; empty when it does not.
QString finish(const Playlist &playlist)
{
    if (!playlist.hasSection)
        return playlist.hasContent ? QStringLiteral("no [playlist] section") : QString();
    for (auto entry = playlist.entries.begin(); entry != playlist.entries.end(); ++entry) {
        if (!entry->file)
            return atLine(entry->otherKey->first,
                QStringLiteral("%1 without File%2").arg(entry->otherKey->second).arg(entry.key()));
    }
    if (playlist.numberOfEntries && playlist.numberOfEntries->second != playlist.entries.size())
        return atLine(playlist.numberOfEntries->first,
            QStringLiteral("NumberOfEntries is %1; files listed: %2")
                .arg(playlist.numberOfEntries->second)
                .arg(playlist.entries.size()));
    return QString();
}

} // namespace

QStringList PLSModel::decode(const QString &text)
{
    Playlist playlist;
    const QStringList lines = EntryModel::lines(text);
    QString problem;
    for (int index = 0; index < lines.size() && problem.isEmpty(); ++index)
        problem = readLine(playlist, index + 1, lines.at(index));
    if (problem.isEmpty())
        problem = finish(playlist);
    if (!problem.isEmpty()) {
        qWarning("Not a playlist: %s", qPrintable(problem));
        return QStringList();
    }
    QStringList paths;
    for (const Entry &entry : playlist.entries)
        EntryModel::addLocation(paths, *entry.file);
    return paths;
}
