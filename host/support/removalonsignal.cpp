// SPDX-License-Identifier: MIT
#include "removalonsignal.h"

#include <array>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

#include <signal.h>
#include <unistd.h>

namespace {

// A slot's path is written while it is Filling and read by the handler
// only once it has taken the slot from Armed to Removing, which no other
// state change undoes: the handler never reads a path being written.
enum SlotState : int { Free, Filling, Armed, Removing };

struct Slot
{
    std::atomic<int> state{Free};
    char path[PATH_MAX];
};

std::array<Slot, 4> removals;

void removeAndEnd(int signalNumber)
{
    for (Slot &slot : removals) {
        int armed = Armed;
        if (slot.state.compare_exchange_strong(armed, Removing))
            ::unlink(slot.path);
    }
    // The default action, once the handler returns: the end the signal
    // would have brought.
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

void installHandler()
{
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous = {};
        if (::sigaction(signalNumber, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = removeAndEnd;
        sigfillset(&action.sa_mask);
        ::sigaction(signalNumber, &action, nullptr);
    }
}

} // namespace

RemovalOnSignal::RemovalOnSignal(const QByteArray &path)
{
    if (size_t(path.size()) >= sizeof(Slot::path))
        return;
    static std::once_flag installed;
    std::call_once(installed, installHandler);
    for (int index = 0; index < int(removals.size()); ++index) {
        int free = Free;
        if (!removals[size_t(index)].state.compare_exchange_strong(free, Filling))
            continue;
        Slot &slot = removals[size_t(index)];
        std::memcpy(slot.path, path.constData(), size_t(path.size()) + 1);
        slot.state.store(Armed);
        m_slot = index;
        return;
    }
}

RemovalOnSignal::~RemovalOnSignal()
{
    if (m_slot < 0)
        return;
    int armed = Armed;
    if (removals[size_t(m_slot)].state.compare_exchange_strong(armed, Free))
        return;
    // The handler is removing the file on another thread and ends the
    // process next: nothing more is done here.
    for (;;)
        ::pause();
}
