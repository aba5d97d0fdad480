// SPDX-License-Identifier: MIT
#include "messagelog.h"

#include <cstdio>

namespace {

// The live log, kept here because Qt hands a message handler no object to work on.
MessageLog *current = nullptr;

QString entry(QtMsgType type, const char *category, const QString &text)
{
    // Indexed by the value of QtMsgType, where info, the last, is 4 and comes after fatal.
    static const char *const names[] = {"debug", "warning", "critical", "fatal", "info"};
    const char *name = type >= QtDebugMsg && type <= QtInfoMsg ? names[type] : "unknown";
    return QString::fromLatin1(name) + QLatin1Char(' ') + QString::fromUtf8(category) + QStringLiteral(": ")
        + text;
}

} // namespace

MessageLog::MessageLog(Mode mode)
    : m_mode(mode)
{
    if (current)
        qFatal("only one message log at a time");
    current = this;
    // Installed after current is set, as record() reads current without a check.
    m_previous = qInstallMessageHandler(record);
}

MessageLog::~MessageLog()
{
    // The old handler returns first, so that no message reaches record() once current is null.
    qInstallMessageHandler(m_previous);
    current = nullptr;
}

void MessageLog::record(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
    if (current->m_mode == Keeping)
        append(current->m_runs, entry(type, context.category, text));
}

void MessageLog::append(QList<QPair<QString, int>> &runs, const QString &message)
{
    // Just the last run can grow: a, a, b, a is kept as a twice, b once, a once.
    if (!runs.isEmpty() && runs.last().first == message)
        ++runs.last().second;
    else
        runs.append({message, 1});
}

QStringList MessageLog::shown(const QList<QPair<QString, int>> &runs)
{
    QStringList messages;
    for (const auto &run : runs)
        messages.append(run.second == 1 ? run.first : run.first + QStringLiteral(" (x%1)").arg(run.second));
    return messages;
}

QStringList MessageLog::messages() const
{
    return shown(m_runs);
}

QStringList MessageLog::warnings(const QStringList &texts)
{
    QList<QPair<QString, int>> runs;
    // Goes through the same two helpers as real messages, so both sides of a comparison are built
    // alike.
    for (const QString &text : texts)
        append(runs, entry(QtWarningMsg, "default", text));
    return shown(runs);
}
