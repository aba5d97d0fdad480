// SPDX-License-Identifier: MIT
#ifndef PLAYLISTWARNING_H
#define PLAYLISTWARNING_H

// The readers' warnings about a playlist's lines and entries, inside the
// plugins only.

#include <QLatin1String>
#include <QString>
#include <QStringView>

namespace PlaylistWarning {

// Sends the warning that qWarning("<before>%s<after>", qPrintable(text))
// sends, with the same text and context, but built without printf and, where
// that cannot change it, without the local 8-bit round trip: a reader may
// warn for every line of a playlist of a million. The message is built in
// buffer, which a caller may reuse from one warning to the next.
void send(QString &buffer, QLatin1String before, QStringView text, QLatin1String after);

// "File <name> does not exist", for an entry whose file is missing, as the
// playlist names it.
void sendMissing(QString &buffer, QStringView name);

} // namespace PlaylistWarning

#endif
