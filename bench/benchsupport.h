// SPDX-License-Identifier: MIT
#ifndef BENCHSUPPORT_H
#define BENCHSUPPORT_H

#include "messagelog.h"
#include "musicfolder.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

// The names of a music folder's files: track-0.ogg, track-1.ogg, ...
QStringList trackNames(int files);

// "title;path;length" lines naming the folder's first files in turn, or
// names in the folder that do not exist.
QString playlistText(const MusicFolder &folder, int files, int lines, bool existing);

// Where messages go for the benchmark's lifetime: dropped, as a host that
// does not show them would, or to Qt's own handler with standard error sent
// to /dev/null.
class MessageSink
{
public:
    enum Kind { Dropping, DefaultToDevNull };
    explicit MessageSink(Kind kind);
    ~MessageSink();
    MessageSink(const MessageSink &) = delete;
    MessageSink &operator=(const MessageSink &) = delete;

private:
    std::unique_ptr<MessageLog> m_dropped;
    QtMessageHandler m_previous = nullptr;
    int m_savedStderr = -1;
};

// Times work in the benchmark's loop and, untimed, floor right after it in
// every iteration, so that both run on the same machine state; reports time
// per item of each and their ratio.
template <typename Work, typename Floor>
void runAgainstFloor(benchmark::State &state, qint64 items, Work work, Floor floor)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration workTime{};
    Clock::duration floorTime{};
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(work());
        workTime += Clock::now() - start;
        state.PauseTiming();
        const auto floorStart = Clock::now();
        benchmark::DoNotOptimize(floor());
        floorTime += Clock::now() - floorStart;
        state.ResumeTiming();
    }
    const double perItem = double(state.iterations()) * double(items);
    state.counters["ns_per_item"] = std::chrono::duration<double, std::nano>(workTime).count() / perItem;
    state.counters["floor_ns_per_item"]
        = std::chrono::duration<double, std::nano>(floorTime).count() / perItem;
    state.counters["ratio"] = double(workTime.count()) / double(floorTime.count());
    state.SetItemsProcessed(state.iterations() * items);
    state.SetComplexityN(items);
}

#endif
