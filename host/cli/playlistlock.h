// SPDX-License-Identifier: MIT
#ifndef PLAYLISTLOCK_H
#define PLAYLISTLOCK_H

#include <QString>

// The lock that saves of one playlist take in turn: an advisory lock on the
// file "<playlist>.lock" beside it, which outlives the renames that replace
// the playlist. The system drops the lock of a process that ends, so a lock
// file left by a killed save is taken over by the next one; the holder
// removes the file when it lets go. While the holder's save puts its
// temporary file in place, the lock file keeps the temporary names that were
// there before, so that the next holder removes what a save killed then
// left behind, and nothing else.
class PlaylistLock
{
public:
    // How long lock() waits for another save of the same playlist.
    static constexpr int waitMilliseconds = 10000;

    PlaylistLock() = default;
    ~PlaylistLock();
    PlaylistLock(const PlaylistLock &) = delete;
    PlaylistLock &operator=(const PlaylistLock &) = delete;

    // Takes the lock of the playlist at path; false, with errorString saying
    // why, when its lock file cannot be made or another save holds it past
    // the wait.
    bool lock(const QString &path, QString *errorString);
    // Records, before the holder's save commits, the temporary names beside
    // the playlist (PlaylistFile::temporaryNamesBeside) that are not its own.
    void recordCommit(const QStringList &namesBefore);

private:
    void removeLeftover();

    QString m_lockPath;
    int m_descriptor = -1;
};

#endif
