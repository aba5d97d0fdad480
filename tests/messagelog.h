#ifndef MESSAGELOG_H
#define MESSAGELOG_H

#include <QPair>
#include <QStringList>
#include <QtGlobal>

// Takes every message while it lives, in place of the handler before it. A
// run of the same message is kept once with its count, so that a million
// warnings stay a short list.
class MessageLog
{
public:
    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    // Each message, followed by " (xN)" when it came N > 1 times in a row.
    QStringList messages() const;

private:
    QtMessageHandler m_previous;
};

#endif
