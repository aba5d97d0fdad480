#include "messages.h"

#include "printable.h"

#include <QMutex>

#include <cstdio>

namespace {

QMutex mutex;
bool quietMode = false;
bool verboseMode = false;
QString subject;
MessageTap *tap = nullptr;

// Called with the mutex held.
void print(const QString &text)
{
    QString line = QStringLiteral("csvplaylist: ");
    if (!subject.isEmpty())
        line += printable(subject) + QStringLiteral(": ");
    line += printable(text) + QLatin1Char('\n');
    std::fputs(line.toLocal8Bit().constData(), stderr);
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
        if (tap && message.startsWith(tap->m_prefix) && message.endsWith(tap->m_suffix)
            && message.size() >= tap->m_prefix.size() + tap->m_suffix.size()) {
            tap->m_taken.append(message.mid(
                tap->m_prefix.size(), message.size() - tap->m_prefix.size() - tap->m_suffix.size()));
            return;
        }
        if (!verboseMode && isReaderDiagnostic(message))
            return;
        const bool mayBeSilenced = type == QtDebugMsg || type == QtInfoMsg || type == QtWarningMsg;
        if (quietMode && mayBeSilenced)
            return;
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
        print(text);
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
    tap = this;
}

MessageTap::~MessageTap()
{
    const QMutexLocker lock(&mutex);
    tap = nullptr;
}

QStringList MessageTap::taken() const
{
    const QMutexLocker lock(&mutex);
    return m_taken;
}
