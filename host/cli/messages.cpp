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

// The warnings shown so far, by a fingerprint of their line, and the lines
// of those that came again with their count: a warning of every entry
// record, or of every line, would otherwise bury the others.
QSet<quint64> shownWarnings;
QHash<quint64, QPair<QString, qint64>> repeatedWarnings;

QString lineOf(const QString &text)
{
    QString line = QStringLiteral("csvplaylist: ");
    if (!subject.isEmpty())
        line += printable(subject) + QStringLiteral(": ");
    return line + printable(text);
}

// Whether a progress line stands on the terminal, to be cleared first.
bool progressShown = false;

// Called with the mutex held.
void clearProgressLine()
{
    if (progressShown)
        std::fputs("\r\033[K", stderr);
    progressShown = false;
}

void printLine(const QString &line)
{
    clearProgressLine();
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
}

// 64 bits on Qt 5 too, whose hashes have 32: a million distinct warnings
// then meet no false repeat.
quint64 fingerprint(const QString &line)
{
    return quint64(qHash(line, 0x243f6a88u)) << 32 ^ quint64(qHash(line, 0x85a308d3u));
}

// Called with the mutex held.
void print(const QString &text)
{
    printLine(lineOf(text));
}

// Called with the mutex held.
void warn(const QString &text)
{
    const QString line = lineOf(text);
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
    QList<QPair<QString, qint64>> repeats = repeatedWarnings.values();
    std::sort(repeats.begin(), repeats.end());
    for (const auto &[line, count] : repeats)
        printLine(line + QStringLiteral(" (%1 times in all)").arg(count));
    repeatedWarnings.clear();
}

void Messages::error(const QString &text)
{
    const QMutexLocker lock(&mutex);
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
