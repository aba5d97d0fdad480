// SPDX-License-Identifier: MIT
#include "csvplaylistreader.h"

#include "collectedentries.h"
#include "entryresolver.h"
#include "location.h"
#include "playlistwarning.h"

#include <QStringView>

#include <vector>

namespace {

const QChar lineSeparator = QLatin1Char('\n');
const QChar fieldSeparator = QLatin1Char(';');
const QChar carriageReturn = QLatin1Char('\r');

// One line of the text: its first field, and its second and third when it
// has them.
struct Line
{
    QStringView title;
    QStringView path;
    QStringView length;
    bool hasPath = false;
};

// The text's lines, which end at LF; the CR of a CR LF text, or of a text
// that ends in CR, is not part of the line. Each line is an entry of the
// resolver, which holds none when the line has no second field.
class CsvLines : public EntrySource
{
public:
    explicit CsvLines(QStringView text)
        : m_text(text)
    {
        m_starts.push_back(0);
        for (qsizetype end = text.indexOf(lineSeparator); end >= 0;
             end = text.indexOf(lineSeparator, end + 1))
            m_starts.push_back(end + 1);
    }

    QStringList read()
    {
        m_paths.reserve(entryCount());
        EntryResolver::resolve(*this);
        return result();
    }

    QStringList read(qsizetype sequentialLines, int threadCount)
    {
        EntryResolver::resolve(*this, sequentialLines, threadCount);
        return result();
    }

    // A text with a line that holds an entry is a playlist: one that is
    // none has handed nothing over.
    bool streamEntries(PlaylistEntryReceiver *receiver)
    {
        m_receiver = receiver;
        EntryResolver::resolve(*this);
        return isPlaylist();
    }

    qsizetype entryCount() const override { return qsizetype(m_starts.size()); }

    EntryLocation locationAt(qsizetype index) const override
    {
        const Line line = lineAt(index);
        if (!line.hasPath)
            return {};
        return {Location::isHttpStream(line.path) ? EntryLocation::Stream : EntryLocation::Path,
            line.path.toString()};
    }

    void reached(qsizetype index) override
    {
        PlaylistWarning::send(m_message, QLatin1String("SONG: "), lineAt(index).title, QLatin1String());
    }

    void resolved(qsizetype index, const QString &found) override
    {
        const Line line = lineAt(index);
        if (!line.hasPath) {
            // Blank lines are no lines of another kind of text.
            if (!line.title.trimmed().isEmpty())
                ++m_linesWithoutEntry;
            return;
        }
        ++m_entryLines;
        if (found.isNull())
            PlaylistWarning::sendMissing(m_message, line.path);
        if (m_receiver)
            keep(line, found);
        else if (!found.isNull())
            m_paths.append(found);
    }

private:
    void keep(const Line &line, const QString &found)
    {
        PlaylistEntry held;
        held.location = line.path.toString();
        held.exists = !found.isNull();
        held.resolved = held.exists ? found : EntryResolver::missingPath(held.location);
        if (!line.title.isEmpty())
            held.title = line.title.toString();
        bool ok = false;
        const int seconds = line.length.toInt(&ok);
        held.length = ok && seconds > 0 ? seconds : -1;
        m_receiver->receive(held);
    }

    Line lineAt(qsizetype index) const
    {
        const qsizetype start = m_starts[size_t(index)];
        const qsizetype end
            = size_t(index) + 1 < m_starts.size() ? m_starts[size_t(index) + 1] - 1 : m_text.size();
        QStringView line = m_text.mid(start, end - start);
        if (line.endsWith(carriageReturn))
            line.chop(1);
        Line fields;
        const qsizetype titleEnd = line.indexOf(fieldSeparator);
        fields.title = titleEnd < 0 ? line : line.left(titleEnd);
        if (titleEnd >= 0) {
            const QStringView rest = line.mid(titleEnd + 1);
            const qsizetype pathEnd = rest.indexOf(fieldSeparator);
            fields.path = pathEnd < 0 ? rest : rest.left(pathEnd);
            fields.hasPath = true;
            if (pathEnd >= 0) {
                const QStringView after = rest.mid(pathEnd + 1);
                const qsizetype lengthEnd = after.indexOf(fieldSeparator);
                fields.length = lengthEnd < 0 ? after : after.left(lengthEnd);
            }
        }
        return fields;
    }

    // Whether the text is a playlist, warned when it is not; the lines that
    // hold no entry are warned too.
    bool isPlaylist() const
    {
        if (m_entryLines == 0 && m_linesWithoutEntry > 0) {
            qWarning("Not a playlist: not a CSV playlist, as none of its lines holds a \";\"");
            return false;
        }
        if (m_linesWithoutEntry > 0)
            qWarning("%lld of its %lld lines hold no entry, as they hold no \";\"",
                qint64(m_linesWithoutEntry), qint64(m_linesWithoutEntry + m_entryLines));
        return true;
    }

    QStringList result() const { return isPlaylist() ? m_paths : QStringList(); }

    const QStringView m_text;
    std::vector<qsizetype> m_starts;
    QString m_message;
    QStringList m_paths;
    // Where every entry goes, the missing ones too, when they are read as
    // the line holds them; null for decode.
    PlaylistEntryReceiver *m_receiver = nullptr;
    qsizetype m_entryLines = 0;
    qsizetype m_linesWithoutEntry = 0;
};

void warnContents(const QString &contents)
{
    QString message; // as large as the text: not kept for the lines
    PlaylistWarning::send(message, QLatin1String("CONTENTS: "), contents, QLatin1String());
}

} // namespace

QStringList readCsvPlaylist(const QString &contents)
{
    warnContents(contents);
    return CsvLines(contents).read();
}

QList<PlaylistEntry> readCsvEntries(const QString &contents)
{
    CollectedEntries collected;
    streamCsvEntries(contents, &collected);
    return collected.entries;
}

bool streamCsvEntries(const QString &contents, PlaylistEntryReceiver *receiver)
{
    warnContents(contents);
    return CsvLines(contents).streamEntries(receiver);
}

QStringList readCsvPlaylist(const QString &contents, qsizetype sequentialLines, int threadCount)
{
    warnContents(contents);
    return CsvLines(contents).read(sequentialLines, threadCount);
}
