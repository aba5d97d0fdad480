#include "recordbuilder.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

namespace {

// Enough threads to overlap the waits of a slow share, few enough that the
// open files and the memory of the records being built stay small.
int threadCount(qsizetype records)
{
    const int wanted = qBound(8, QThread::idealThreadCount() * 4, 32);
    return int(std::min<qsizetype>(wanted, records));
}

} // namespace

std::vector<std::unique_ptr<MediaFile>> buildRecords(const QStringList &paths)
{
    std::vector<std::unique_ptr<MediaFile>> records(size_t(paths.size()));
    std::atomic<qsizetype> next{0};
    std::atomic<int> finished{0};
    const auto work = [&paths, &records, &next, &finished] {
        for (qsizetype index = next++; index < paths.size(); index = next++)
            records[size_t(index)] = std::make_unique<MediaFile>(paths.at(index));
        finished.fetch_add(1, std::memory_order_release);
    };
    const int threads = threadCount(paths.size());
    if (threads <= 1) {
        work();
        return records;
    }
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    for (int thread = 0; thread < threads; ++thread)
        pool.start(work);
    pool.waitForDone();
    // The pool's wait already orders the records before their use; this
    // acquire states it where ThreadSanitizer sees it, outside Qt.
    const int finishedThreads = finished.load(std::memory_order_acquire);
    Q_ASSERT(finishedThreads == threads);
    Q_UNUSED(finishedThreads);
    return records;
}
