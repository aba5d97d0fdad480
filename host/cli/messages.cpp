// SPDX-License-Identifier: MIT
#include "messages.h"

#include "printable.h"

#include <QHash>
#include <QMutex>
#include <QPair>
#include <QSet>

#include <algorithm>

#include <unistd.h>

#include <cstdio>

namespace {

QMutex mutex;
bool quietMode = false;
bool verboseMode = false;
QString subject;
// The taps alive, the latest last.
QList<MessageTap *> taps;

// A message as shown: "csvplaylist: ", the subject it is about, if any, and
// the text, both escaped (printable).
struct Line
{
    QString subject;
    QString text;

    bool operator<(const Line &other) const
    {
        return subject != other.subject ? subject < other.subject : text < other.text;
    }
};

// The warnings shown so far, by a fingerprint of their line, and the lines
// of those that came again with their count: a warning of every entry
// record, or of every line, would otherwise bury the others.
QSet<quint64> shownWarnings;
QHash<quint64, QPair<Line, qint64>> repeatedWarnings;

// Whether a progress line stands on the terminal, to be cleared first.
bool progressShown = false;

// Called with the mutex held.
void clearProgressLine()
{
    if (progressShown)
        std::fputs("\r\033[K", stderr);
    progressShown = false;
}

// A line is written whole, in one write where it is short, so that lines
// of other programs on the same terminal or log do not cut into it.
class LineWriter
{
public:
    // Adds the text escaped, a piece at a time: the reader's diagnostics
    // hold a whole playlist, whose escaped copy, or its bytes, a Qt 5 string
    // could not hold at once. Escaped pieces put together mean what the whole
    // would.
    void addEscaped(const QString &text)
    {
        for (qsizetype at = 0; at < text.size();) {
            qsizetype size = std::min(piece, text.size() - at);
            if (at + size < text.size() && text.at(at + size - 1).isHighSurrogate())
                --size;
            add(printable(text.mid(at, size)));
            at += size;
        }
    }
    void add(const QString &text)
    {
        m_bytes += text.toLocal8Bit();
        if (m_bytes.size() >= piece)
            flush();
    }
    void flush()
    {
        std::fwrite(m_bytes.constData(), 1, size_t(m_bytes.size()), stderr);
        m_bytes.clear();
    }

private:
    static constexpr qsizetype piece = 1 << 20;
    QByteArray m_bytes;
};

void printLine(const Line &line, const QString &suffix = QString())
{
    clearProgressLine();
    LineWriter writer;
    writer.add(QStringLiteral("csvplaylist: "));
    if (!line.subject.isEmpty()) {
        writer.addEscaped(line.subject);
        writer.add(QStringLiteral(": "));
    }
    writer.addEscaped(line.text);
    writer.add(suffix + QLatin1Char('\n'));
    writer.flush();
}

// 64 bits on Qt 5 too, whose hashes have 32: a million distinct warnings
// then meet no false repeat.
quint64 fingerprint(const Line &line)
{
    const auto hashed = [&line](uint seed) { return qHash(line.text, qHash(line.subject, seed)); };
    return quint64(hashed(0x243f6a88u)) << 32 ^ quint64(hashed(0x85a308d3u));
}

// Called with the mutex held.
void print(const QString &text)
{
    printLine({subject, text});
}

// Called with the mutex held.
void warn(const QString &text)
{
    const Line line{subject, text};
    const quint64 key = fingerprint(line);
    if (!shownWarnings.contains(key)) {
        shownWarnings.insert(key);
        printLine(line);
        return;
    }
    auto repeated = repeatedWarnings.find(key);
    if (repeated == repeatedWarnings.end())
        repeatedWarnings.insert(key, qMakePair(line, qint64(2)));
    else
        ++repeated->second;
}

bool isReaderDiagnostic(const QString &message)
{
    return message.startsWith(QLatin1String("CONTENTS: ")) || message.startsWith(QLatin1String("SONG: "));
}

} // namespace

struct MessageRoute
{
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        const QMutexLocker lock(&mutex);
        for (auto tap = taps.rbegin(); tap != taps.rend(); ++tap) {
            const QString &prefix = (*tap)->m_prefix;
            const QString &suffix = (*tap)->m_suffix;
            if (message.startsWith(prefix) && message.endsWith(suffix)
                && message.size() >= prefix.size() + suffix.size()) {
                (*tap)->m_taken.append(
                    message.mid(prefix.size(), message.size() - prefix.size() - suffix.size()));
                return;
            }
        }
        if (!verboseMode && isReaderDiagnostic(message))
            return;
        const bool mayBeSilenced = type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg;
        if (quietMode && mayBeSilenced)
            return;
        if (mayBeSilenced)
            warn(message);
        else
            print(message);
    }
};

void Messages::install(bool quiet, bool verbose)
{
    const QMutexLocker lock(&mutex);
    quietMode = quiet;
    verboseMode = verbose;
    qInstallMessageHandler(MessageRoute::handle);
}

void Messages::setSubject(const QString &name)
{
    const QMutexLocker lock(&mutex);
    subject = name;
}

void Messages::warning(const QString &text)
{
    const QMutexLocker lock(&mutex);
    if (!quietMode)
        warn(text);
}

bool Messages::showsProgress()
{
    const QMutexLocker lock(&mutex);
    return !quietMode && ::isatty(STDERR_FILENO) == 1;
}

void Messages::progress(const QString &line)
{
    const QMutexLocker lock(&mutex);
    clearProgressLine();
    std::fputs(("csvplaylist: " + printable(line)).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    progressShown = true;
}

void Messages::clearProgress()
{
    const QMutexLocker lock(&mutex);
    clearProgressLine();
}

void Messages::reportRepeats()
{
    const QMutexLocker lock(&mutex);
    QList<QPair<Line, qint64>> repeats = repeatedWarnings.values();
    std::sort(repeats.begin(), repeats.end(),
        [](const QPair<Line, qint64> &a, const QPair<Line, qint64> &b) { return a.first < b.first; });
    for (const auto &[line, count] : repeats)
        printLine(line, QStringLiteral(" (%1 times in all)").arg(count));
    repeatedWarnings.clear();
}

void Messages::error(const QString &text)
{
    const QMutexLocker lock(&mutex);
    print(text);
}

void Messages::refusal(const QString &text, bool force)
{
    if (force)
        warning(text + QStringLiteral("; left out"));
    else
        error(text);
}

void Messages::note(const QString &text)
{
    const QMutexLocker lock(&mutex);
    if (verboseMode && !quietMode)
        print(text);
}

MessageTap::MessageTap(const QString &prefix, const QString &suffix)
    : m_prefix(prefix)
    , m_suffix(suffix)
{
    const QMutexLocker lock(&mutex);
    taps.append(this);
}

MessageTap::~MessageTap()
{
    const QMutexLocker lock(&mutex);
    taps.removeOne(this);
}

QStringList MessageTap::taken() const
{
    const QMutexLocker lock(&mutex);
    return m_taken;
}
