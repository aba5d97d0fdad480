#include "recordbuilder.h"

#include "progressline.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Enough threads to overlap the waits of a slow share whatever the number of
// cores (a record is mostly waiting there), few enough that the open files
// and the memory of the records being built stay small.
int threadCount(qsizetype records)
{
    const int wanted = std::max(32, QThread::idealThreadCount());
    return int(std::min<qsizetype>(wanted, records));
}

} // namespace

std::vector<std::unique_ptr<MediaFile>> buildRecords(const QStringList &paths)
{
    std::vector<std::unique_ptr<MediaFile>> records(size_t(paths.size()));
    std::atomic<qsizetype> next{0};
    std::atomic<qint64> built{0};
    const ProgressLine progress(QStringLiteral("reading tags"), paths.size(), built);
    std::mutex failureLock;
    std::exception_ptr failure;
    // Each worker takes the next path until none is left; the first failure
    // (a record that cannot be allocated) stops the others and reaches the
    // caller, as it would have without threads.
    const auto work = [&] {
        try {
            for (qsizetype index = next++; index < paths.size(); index = next++) {
                records[size_t(index)] = std::make_unique<MediaFile>(paths.at(index));
                ++built;
            }
        } catch (...) {
            next = paths.size();
            const std::lock_guard<std::mutex> lock(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    // Plain threads joined here, rather than a Qt pool: the joins order the
    // records before their use where ThreadSanitizer sees it.
    std::vector<std::thread> workers;
    for (int thread = 1; thread < threadCount(paths.size()); ++thread) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error &) {
            break; // fewer threads: the caller's own share of the work grows
        }
    }
    work();
    for (std::thread &worker : workers)
        worker.join();
    if (failure)
        std::rethrow_exception(failure);
    return records;
}
