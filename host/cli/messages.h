// SPDX-License-Identifier: MIT
#ifndef MESSAGES_H
#define MESSAGES_H

#include <QString>
#include <QStringList>

// What the command-line host tells its user, on standard error, one line per
// message: "csvplaylist: ", then the name of the playlist that the command
// works on, if any, then the text, with control characters escaped
// (printable). Qt's messages, the plugin's among them, take the same way;
// Qt's debug, information and warning messages count as warnings.
// Safe to call from any thread.
namespace Messages {

// Routes Qt's messages here. Quiet drops warnings, errors still show;
// verbose shows the reader's "CONTENTS: " and "SONG: " diagnostics, which
// are dropped otherwise.
void install(bool quiet, bool verbose);
// The playlist that the following messages are about; empty for none.
void setSubject(const QString &name);
// A warning shown once: one that comes again is counted, for reportRepeats.
void warning(const QString &text);
void error(const QString &text);
// What cannot go into a playlist: an error, or where force saves the rest, a
// warning that it is left out.
void refusal(const QString &text, bool force);
// What went as expected, shown with --verbose only.
void note(const QString &text);
// Names each warning that came more than once, with its count.
void reportRepeats();
// Whether a progress line may be shown: standard error is a terminal and
// warnings are shown.
bool showsProgress();
// Shows the line in place of the progress line shown before; the messages
// printed meanwhile clear it first.
void progress(const QString &line);
void clearProgress();

} // namespace Messages

// While it lives, takes Qt's messages of the form "<prefix>X<suffix>" out of
// the way to the user and keeps each X, in order: the host reports those
// cases itself. Without a prefix and a suffix it takes every message. Taps
// may nest: a message goes to the latest one that takes it.
class MessageTap
{
public:
    explicit MessageTap(const QString &prefix = QString(), const QString &suffix = QString());
    ~MessageTap();
    MessageTap(const MessageTap &) = delete;
    MessageTap &operator=(const MessageTap &) = delete;

    QStringList taken() const;

private:
    friend struct MessageRoute;
    QString m_prefix;
    QString m_suffix;
    QStringList m_taken;
};

#endif
