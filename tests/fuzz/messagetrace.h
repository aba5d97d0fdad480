// SPDX-License-Identifier: MIT
#ifndef MESSAGETRACE_H
#define MESSAGETRACE_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

// Takes every message from its making until end(), in place of the handler
// before it, with its type, category and text, so that a target compares
// the messages of the code under test with its model's one by one. Made for
// the rate of a fuzz target, where a reader warns for every line: a message
// costs neither a copy of its text nor the tests' log's counting of runs. A
// fatal message still reaches standard error before the abort. One trace
// takes messages at a time.
class MessageTrace
{
public:
    MessageTrace();
    ~MessageTrace();
    MessageTrace(const MessageTrace &) = delete;
    MessageTrace &operator=(const MessageTrace &) = delete;

    // Gives the messages back to the handler before; the trace keeps what it
    // took.
    void end();

    bool operator==(const MessageTrace &other) const;

    // Each message as "<type> <category>: <text>", for showing a difference.
    QStringList shown() const;

private:
    struct Message
    {
        QtMsgType type;
        QByteArray category;
        QString text;

        bool operator==(const Message &other) const
        {
            return type == other.type && category == other.category && text == other.text;
        }
    };

    static void record(QtMsgType type, const QMessageLogContext &context, const QString &text);

    // A vector, which moves its elements as it grows, where a list of a type
    // it does not know copies them.
    std::vector<Message> m_messages;
    QtMessageHandler m_previous;
    bool m_taking = true;
};

#endif
