// SPDX-License-Identifier: MIT
#ifndef PROBECACHE_H
#define PROBECACHE_H

#include <QHash>
#include <QString>

#include <sys/stat.h>

// The outcomes of earlier trial loads (PluginProbe), kept in
// $XDG_CACHE_HOME/csvplaylist (~/.cache/csvplaylist without it), so that a
// host does not try the same plugin again. An outcome holds for a path only
// while its file keeps the identity it had (device, inode, size and change
// time), and only for the host program and Qt that it was tried with. A
// cache file that cannot be read, or that is damaged, holds no outcome.
class ProbeCache
{
public:
    // The cache of trials run by the program.
    explicit ProbeCache(const QString &program);

    // Whether the outcome for the file found at path, with the status given,
    // is known; *reason is then why it was refused, or empty.
    bool find(const QString &path, const struct stat &status, QString *reason);
    // Keeps the outcome and writes the cache again, atomically, with the
    // outcomes of the files that still have their identity. A cache that
    // cannot be written is left as it was: the next run tries again.
    void insert(const QString &path, const struct stat &status, const QString &reason);

    // Where the cache is kept.
    static QString fileName();

private:
    struct Outcome
    {
        QString identity;
        QString reason;
    };

    void read();

    QString m_program;
    QString m_host;
    bool m_read = false;
    QHash<QString, Outcome> m_outcomes;
};

#endif
