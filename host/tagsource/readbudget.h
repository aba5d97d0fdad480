// SPDX-License-Identifier: MIT
#ifndef READBUDGET_H
#define READBUDGET_H

#include <QtGlobal>

#include <condition_variable>
#include <map>
#include <mutex>

// The bytes that TagLib holds from its reads of the files being read at
// once, on any thread. A tag is read whole and parsed into objects several
// times its size, so that thirty-two large tags read side by side take
// gigabytes. The holders take turns by age: the oldest one never waits and
// is not counted against the others, who together keep at most the limit,
// waiting for their turn beyond it. So the bytes held stay below the largest
// file's plus the limit, small files pass beside a large one, and the oldest
// can always go on.
class ReadBudget
{
public:
    // A holder's place in the order of age; 0 before its first take.
    using Ticket = quint64;

    // The tag source's budget, shared by every thread.
    static ReadBudget &shared();

    explicit ReadBudget(qint64 limit);
    ReadBudget(const ReadBudget &) = delete;
    ReadBudget &operator=(const ReadBudget &) = delete;

    // Adds bytes to what the holder keeps, waiting first while the holder is
    // not the oldest and the others would keep more than the limit. The
    // first take gives the holder its ticket.
    void take(Ticket &holder, qint64 bytes);
    // Gives back all that the holder keeps, and says how much that was; it
    // holds no ticket from then on.
    qint64 release(Ticket &holder);

private:
    const qint64 m_limit;
    std::mutex m_mutex;
    std::condition_variable m_released;
    std::map<Ticket, qint64> m_held; // by ticket: the oldest first
    qint64 m_total = 0;
    Ticket m_nextTicket = 1;
};

#endif
