// SPDX-License-Identifier: MIT
#ifndef PLAYLISTENTRIES_H
#define PLAYLISTENTRIES_H

// The entries that an M3U, PLS or XSPF playlist names, inside the plugins
// only.

#include "entryresolver.h"

#include <QString>
#include <QStringList>

#include <vector>

class QUrl;

// The entries gathered in the playlist's order, repeats kept, each with the
// name the playlist gives it, and resolved into what decode returns.
class PlaylistEntries : public EntrySource
{
public:
    // An entry as a line-based playlist names it: a URL of a scheme other
    // than file as it stands, a "file://" URI as its local path, anything
    // else as a path.
    void addLocation(const QString &location);
    void addStream(const QString &url);
    // A file: URL that the playlist names as name.
    void addFileUrl(const QUrl &url, const QString &name);
    // A local path, which the playlist names as name; relative paths
    // resolve against the current directory.
    void addPath(const QString &path, const QString &name);

    // The absolute paths of the files and folders found and the streams, in
    // order; each other entry is left out with the warning
    // "File <name> does not exist".
    QStringList resolve();

    qsizetype entryCount() const override;
    EntryLocation locationAt(qsizetype index) const override;
    void reached(qsizetype) override {}
    void resolved(qsizetype index, const QString &found) override;

private:
    struct Entry
    {
        EntryLocation location;
        QString name;
    };

    std::vector<Entry> m_entries;
    QStringList m_paths;
    QString m_message;
};

#endif
