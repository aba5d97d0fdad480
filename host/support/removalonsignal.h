// SPDX-License-Identifier: MIT
#ifndef REMOVALONSIGNAL_H
#define REMOVALONSIGNAL_H

#include <QByteArray>

// A file that the process removes when SIGINT, SIGTERM or SIGHUP ends it,
// for as long as the object lives: a save's lock file and its named
// temporary file, which an interrupted save would otherwise leave behind.
// The handler removes the files and lets the signal end the process as it
// would have. A signal that the process ignores (as under nohup) stays
// ignored. Only a few such files can be held at once; beyond them, and for
// a name too long for the system, nothing is armed.
class RemovalOnSignal
{
public:
    explicit RemovalOnSignal(const QByteArray &path);
    ~RemovalOnSignal();
    RemovalOnSignal(const RemovalOnSignal &) = delete;
    RemovalOnSignal &operator=(const RemovalOnSignal &) = delete;

private:
    int m_slot = -1;
};

#endif
