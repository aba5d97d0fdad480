// SPDX-License-Identifier: MIT
#ifndef LOCATION_H
#define LOCATION_H

// What a playlist's entry names: the one classifier that the plugins and
// the host share.

#include <QString>
#include <QStringView>

class QUrl;

namespace Location {

enum class Kind {
    Path, // a local path, absolute or relative
    FileUri, // "file://...": a local path as a URI
    Url, // "scheme://..." of any other scheme: a stream the plugins keep as it stands
};

// The kind of location text is: a URL is "scheme://...", its scheme a letter
// and then letters, digits, "+", "-" and "." as RFC 3986 spells it, in any
// letter case; anything else is a path.
Kind kindOf(QStringView text);

// Whether text is a URL of any scheme, file included.
bool isUrl(QStringView text);

// Whether the entry record, and the CSV format, take the path for a stream:
// it begins with "http://", in that letter case. The record titles such an
// entry by its whole address and reads no tag for it; the CSV reader keeps
// it as it stands. A narrower rule than Kind::Url, which the player's own
// CSV playlists and records have always followed.
bool isHttpStream(QStringView path);

// The local path that a file: URL names, percent-decoded; null when it
// names a file on another machine (a host other than "localhost").
QString localPath(const QUrl &fileUrl);

} // namespace Location

#endif
