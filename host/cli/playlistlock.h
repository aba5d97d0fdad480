// SPDX-License-Identifier: MIT
#ifndef PLAYLISTLOCK_H
#define PLAYLISTLOCK_H

#include "removalonsignal.h"
#include "replacementfile.h"

#include <QString>

#include <memory>

// The lock that saves of one playlist take in turn: an advisory lock on the
// file "<playlist>.lock" beside it, which outlives the renames that replace
// the playlist. The lock file is made with O_EXCL and never through a link.
// The system drops the lock of a process that ends, so a lock file left by
// a killed save is taken over by the next one; the holder removes the file
// when it lets go, or when SIGINT, SIGTERM or SIGHUP ends it. Before the
// holder's save names its temporary file, the lock file records it (its
// name, inode and owner), so that the next holder removes what a save
// killed then left behind: that file, if it is still there as it was, and
// nothing else. In a shared folder (PlaylistFile::trusts) a lock file that
// another user made still serves as the lock, but its record is neither
// read nor written, and it is not removed.
class PlaylistLock
{
public:
    // How long lock() waits for another save of the same playlist.
    static constexpr int waitMilliseconds = 10000;

    PlaylistLock() = default;
    ~PlaylistLock();
    PlaylistLock(const PlaylistLock &) = delete;
    PlaylistLock &operator=(const PlaylistLock &) = delete;

    // Takes the lock of the playlist at path, whose folder is resolved;
    // false, with errorString saying why, when its lock file cannot be made
    // or locked, or another save holds it past the wait. A save that cannot
    // lock does not go on.
    bool lock(const QString &path, QString *errorString);
    // Records the holder's temporary file, before it gets its name.
    void recordCommit(const ReplacementFile::Temporary &temporary);

private:
    // Opens the lock file there, or makes it; -1, with errno set, when
    // neither can be done.
    int openOrMake() const;
    bool isTrusted() const;
    void removeLeftover();

    QString m_lockPath;
    int m_descriptor = -1;
    bool m_trusted = false;
    std::unique_ptr<RemovalOnSignal> m_removal;
};

#endif
