// SPDX-License-Identifier: MIT
#ifndef PRINTABLE_H
#define PRINTABLE_H

#include <QByteArray>
#include <QString>

// Text as it may be shown on a terminal. Text without control characters
// (nor the bidirectional format characters, which reorder what follows) is
// returned as it is; other text is quoted as a POSIX shell reads it, control
// characters and single quotes escaped in $'...' parts, the way GNU ls
// quotes such names: a name can then neither move the cursor nor hide or
// fake a line, and can still be copied into a shell.
QString printable(const QString &text);
// The same for bytes that should be UTF-8, such as a file's name on the
// system or a text read from a library: a byte that is no part of a valid
// UTF-8 character is escaped as well, by its octal value.
QString printable(const QByteArray &bytes);

#endif
