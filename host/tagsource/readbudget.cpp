// SPDX-License-Identifier: MIT
#include "readbudget.h"

ReadBudget &ReadBudget::shared()
{
    // Room for a few cover pictures beside the oldest file, while a tag that
    // takes more than the limit waits to be the oldest: TagLib parses a tag
    // into four to fifty times its size (a 20 MB title into 180 MB, a 16 MB
    // tag of tiny frames into 700 MB).
    static ReadBudget budget(qint64(16) << 20);
    return budget;
}

ReadBudget::ReadBudget(qint64 limit)
    : m_limit(limit)
{}

void ReadBudget::take(Ticket &holder, qint64 bytes)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (holder == 0) {
        holder = m_nextTicket++;
        m_held.emplace(holder, 0);
    }
    m_released.wait(lock, [&] {
        const auto oldest = m_held.cbegin();
        return oldest->first == holder || m_total - oldest->second + bytes <= m_limit;
    });
    m_held[holder] += bytes;
    m_total += bytes;
}

qint64 ReadBudget::release(Ticket &holder)
{
    if (holder == 0)
        return 0;
    qint64 bytes = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const auto held = m_held.find(holder);
        bytes = held->second;
        m_total -= bytes;
        m_held.erase(held);
    }
    holder = 0;
    // Each waiter may now be the oldest, or fit.
    m_released.notify_all();
    return bytes;
}
