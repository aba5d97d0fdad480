// SPDX-License-Identifier: MIT
#ifndef PROBECACHE_H
#define PROBECACHE_H

#include <QHash>
#include <QString>

#include <sys/stat.h>

// The plugins that passed their trial load (PluginProbe), kept in
// $XDG_CACHE_HOME/csvplaylist (~/.cache/csvplaylist without it), so that a
// host does not try the same plugin again. A pass holds for a path only
// while its file keeps the identity it had (device, inode, size and change
// time), and only for the host program and Qt that it was tried with. A
// cache file that cannot be read, or that is damaged, holds no pass.
class ProbeCache
{
public:
    // The cache of trials run by the program.
    explicit ProbeCache(const QString &program);

    // Whether the file found at path, with the status given, passed.
    bool contains(const QString &path, const struct stat &status);
    // Keeps the pass and writes the cache again, atomically, with the
    // passes of the files that still have their identity. A cache that
    // cannot be written is left as it was: the next run tries again.
    void insert(const QString &path, const struct stat &status);

    // Where the cache is kept.
    static QString fileName();

private:
    void read();

    QString m_program;
    QString m_host;
    bool m_read = false;
    // The identity of each path's file that passed.
    QHash<QString, QString> m_passed;
};

#endif
