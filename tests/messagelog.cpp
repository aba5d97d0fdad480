/*
 * A message handler folds equal messages that follow each other into one list shared by the whole
 * program, which each new log empties before it takes over.
 */
#include "messagelog.h"

#include <QList>

namespace {

QList<QPair<QString, int>> runs;

void record(QtMsgType, const QMessageLogContext &, const QString &message)
{
    // Only the last run is compared: a, a, b, a is kept as a (x2), b, a.
    if (!runs.isEmpty() && runs.last().first == message)
        ++runs.last().second;
    else
        runs.append({message, 1});
}

} // namespace

MessageLog::MessageLog()
{
    runs.clear();
    m_previous = qInstallMessageHandler(record);
}

MessageLog::~MessageLog()
{
    qInstallMessageHandler(m_previous);
}

QStringList MessageLog::messages() const
{
    QStringList messages;
    for (const auto &run : runs)
        messages.append(run.second == 1 ? run.first : run.first + QStringLiteral(" (x%1)").arg(run.second));
    return messages;
}
