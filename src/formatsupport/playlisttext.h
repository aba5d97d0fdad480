// SPDX-License-Identifier: MIT
#ifndef PLAYLISTTEXT_H
#define PLAYLISTTEXT_H

// The line-based text of the M3U and PLS playlists, inside the plugins only.

#include <QList>
#include <QString>
#include <QStringView>

namespace PlaylistText {

// The text without the byte-order mark U+FEFF that may lead it: a host that
// reads the bytes as UTF-8 without looking for one leaves it in.
QStringView withoutByteOrderMark(QStringView text);

// The text's lines, which end at LF, CR LF or a lone CR, as every system's
// editors have ended them; a line break at the very end starts no line.
QList<QStringView> lines(QStringView text);

// The title with each CR, LF and NUL made a blank: a title is only shown,
// so what would break its line, or make the text no playlist, is mended,
// not refused.
QString storableTitle(QString title);

// Whether a line-based playlist can store path on a line of its own: it
// is not empty and holds no CR, LF or NUL.
bool fitsOnALine(const QString &path);

// A length as the playlists store it: whole seconds, or -1 for unknown,
// which is what an entry without a tag, or a stream, has.
int lengthOrUnknown(int length);

} // namespace PlaylistText

#endif
