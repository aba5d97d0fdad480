// SPDX-License-Identifier: MIT
#ifndef MESSAGELOG_H
#define MESSAGELOG_H

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Takes every message while it lives, in place of the handler before it,
// and keeps it with its type and category, so that a case compares the
// whole log with what it expects and sees any message it did not expect,
// on every Qt. A run of the same message is kept once with its count, so
// that a million warnings stay a short list. Dropping, it keeps nothing, as
// a host that shows no messages would; a fatal message still reaches
// standard error before the abort. One log at a time.
class MessageLog
{
public:
    enum Mode { Keeping, Dropping };

    explicit MessageLog(Mode mode = Keeping);
    ~MessageLog();
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    // Each message as "<type> <category>: <text>", followed by " (xN)" when
    // it came N > 1 times in a row.
    QStringList messages() const;

    // The texts as messages() shows warnings of the default category, the
    // category of qWarning(), with runs counted alike.
    static QStringList warnings(const QStringList &texts);

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &text);
    static void append(QList<QPair<QString, int>> &runs, const QString &message);
    static QStringList shown(const QList<QPair<QString, int>> &runs);

    Mode m_mode;
    QList<QPair<QString, int>> m_runs;
    QtMessageHandler m_previous;
};

#endif
