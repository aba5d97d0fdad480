// SPDX-License-Identifier: MIT
#ifndef PLAYLISTENTRIES_H
#define PLAYLISTENTRIES_H

// What becomes of the entries a playlist names, inside the plugins only.

#include <QString>
#include <QStringList>
#include <QStringView>

class QUrl;

// The paths a decode call returns, gathered entry by entry in the
// playlist's order, repeats kept.
class PlaylistEntries
{
public:
    // Whether text is a URL, "scheme://...", of any scheme.
    static bool isUrl(QStringView text);
    // Whether text is a URL of a scheme other than file: a stream, which the
    // plugins keep as it stands.
    static bool isStream(QStringView text);
    // The local path that a file: URL names, percent-decoded; null when it
    // names a file on another machine (a host other than "localhost").
    static QString localPath(const QUrl &fileUrl);

    // An entry as a line-based playlist names it: a stream as it stands, a
    // "file://" URI as its local path, anything else as a path.
    void addLocation(const QString &location);
    void addStream(const QString &url);
    // A file: URL that the playlist names as name.
    void addFileUrl(const QUrl &url, const QString &name);
    // A local path, which the playlist names as name: the absolute path of
    // the file or folder there, relative paths resolving against the current
    // directory; when there is none, the warning "File <name> does not
    // exist".
    void addPath(const QString &path, const QString &name);

    QStringList paths() const;

private:
    QStringList m_paths;
};

#endif
