// SPDX-License-Identifier: MIT
#include "messagetrace.h"

#include <cstdio>

namespace {

// Qt's message handler is a plain function with no object attached, so this pointer tells it which
// trace to append to. Construction sets it and installs the handler, and ending the trace undoes
// both.
MessageTrace *current = nullptr;

// The category of almost every message, shared rather than copied.
const QByteArray defaultCategory("default");

} // namespace

MessageTrace::MessageTrace()
{
    if (current)
        qFatal("only one message trace at a time");
    // Set before the handler is installed, because the handler uses the pointer unchecked.
    current = this;
    m_previous = qInstallMessageHandler(record);
}

MessageTrace::~MessageTrace()
{
    end();
}

void MessageTrace::end()
{
    // The destructor ends the trace again after a call by hand; without this, that second call
    // would displace the handler of a trace begun since.
    if (!m_taking)
        return;
    qInstallMessageHandler(m_previous);
    current = nullptr;
    m_taking = false;
}

bool MessageTrace::operator==(const MessageTrace &other) const
{
    return m_messages == other.m_messages;
}

QStringList MessageTrace::shown() const
{
    static const char *const names[] = {"debug", "warning", "critical", "fatal", "info"};
    QStringList shown;
    for (const Message &message : m_messages) {
        // The names stand in the order of QtMsgType's values, where info comes last, after fatal.
        const char *name
            = message.type >= QtDebugMsg && message.type <= QtInfoMsg ? names[message.type] : "unknown";
        shown.append(QString::fromLatin1(name) + QLatin1Char(' ') + QString::fromUtf8(message.category)
            + QLatin1String(": ") + message.text);
    }
    return shown;
}

void MessageTrace::record(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
    const char *category = context.category ? context.category : "";
    current->m_messages.push_back({type,
        qstrcmp(category, defaultCategory.constData()) == 0 ? defaultCategory : QByteArray(category), text});
}
