// SPDX-License-Identifier: MIT
#include "entryresolver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringView>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What the file system said about one entry.
struct Answer
{
    // OnCallingThread: not asked yet; the resolving thread asks in its turn.
    enum Outcome { Missing, Found, OnCallingThread };
    Outcome outcome = Missing;
    QString found; // when found
};

// Looks paths up relative to a descriptor of their folder, kept from one
// path to the next while the folder stays the same: on a network share the
// folders of a path are then not checked again for each line, and once
// their cached names have expired, not by every thread that passes through
// them. The answer is stat()'s on the whole path.
class FolderLookup
{
public:
    FolderLookup() = default;
    ~FolderLookup() { closeFolder(); }

    FolderLookup(const FolderLookup &) = delete;
    FolderLookup &operator=(const FolderLookup &) = delete;

    // Whether stat() succeeds on the path, in the system's encoding.
    bool exists(const QByteArray &path)
    {
        const qsizetype slash = path.lastIndexOf('/');
        // A path that ends in "/" must name a folder, and one too long for
        // the system must fail as a whole, though its parts would not.
        if (slash < 0 || slash == path.size() - 1 || path.size() >= PATH_MAX)
            return existsAt(AT_FDCWD, path.constData());
        const QByteArray folder = slash == 0 ? QByteArray("/") : path.left(slash);
        if (folder != m_folder)
            openFolder(folder);
        if (m_descriptor >= 0)
            return existsAt(m_descriptor, path.constData() + slash + 1);
        // No folder, or one that is no folder: nothing inside it exists.
        if (m_openError == ENOENT || m_openError == ENOTDIR)
            return false;
        return existsAt(AT_FDCWD, path.constData());
    }

private:
    static bool existsAt(int folder, const char *path)
    {
        struct stat status;
        return fstatat(folder, path, &status, 0) == 0;
    }

    void openFolder(const QByteArray &folder)
    {
        closeFolder();
        m_folder = folder;
        // A descriptor for lookups alone: no open request to a share.
        m_descriptor = open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        m_openError = m_descriptor < 0 ? errno : 0;
    }

    void closeFolder()
    {
        if (m_descriptor >= 0)
            close(m_descriptor);
        m_descriptor = -1;
    }

    QByteArray m_folder;
    int m_descriptor = -1;
    int m_openError = 0;
};

// Whether QFileInfo would look the path up in the file system itself: a
// prefix before a ":" in its first element names a resource or a search
// path, which Qt resolves on its own.
bool isPlainFilePath(const QString &path, const QFileInfo &info)
{
    const qsizetype firstElementEnd = path.indexOf(QLatin1Char('/'));
    return !QStringView(path)
                .left(firstElementEnd < 0 ? path.size() : firstElementEnd)
                .contains(QLatin1Char(':'))
        && info.isNativePath();
}

bool holdsParentElement(QStringView path)
{
    for (qsizetype start = 0; start <= path.size();) {
        qsizetype end = path.indexOf(QLatin1Char('/'), start);
        if (end < 0)
            end = path.size();
        if (path.mid(start, end - start) == QLatin1String(".."))
            return true;
        start = end + 1;
    }
    return false;
}

// The absolute path cleaned as text, ".." above the root included, which the
// system reads as the root itself.
QString cleanedPath(const QString &absolutePath)
{
    QString cleaned = QDir::cleanPath(absolutePath);
    while (cleaned.startsWith(QLatin1String("/../")))
        cleaned.remove(0, 3);
    if (cleaned == QLatin1String("/.."))
        return QString(QLatin1Char('/'));
    // A folder's path keeps its final "/", as QFileInfo keeps it.
    if (absolutePath.endsWith(QLatin1Char('/')) && cleaned != QLatin1String("/"))
        cleaned += QLatin1Char('/');
    return cleaned;
}

bool namesTheSameFile(const QString &one, const QString &other)
{
    struct stat oneStatus;
    struct stat otherStatus;
    return stat(QFile::encodeName(one).constData(), &oneStatus) == 0
        && stat(QFile::encodeName(other).constData(), &otherStatus) == 0
        && oneStatus.st_dev == otherStatus.st_dev && oneStatus.st_ino == otherStatus.st_ino;
}

// The found path of a path that holds a "..": cleaned as text unless that
// names another file, as when the ".." follows a link to another folder.
QString foundPathThroughParent(const QString &path)
{
    const QString written = QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    const QString cleaned = cleanedPath(written);
    if (namesTheSameFile(written, cleaned))
        return cleaned;
    const qsizetype slash = written.lastIndexOf(QLatin1Char('/'));
    const QString lastName = written.mid(slash + 1);
    if (lastName.isEmpty() || lastName == QLatin1String(".") || lastName == QLatin1String(".."))
        return QFileInfo(written).canonicalFilePath();
    const QString folder = QFileInfo(written.left(std::max<qsizetype>(slash, 1))).canonicalFilePath();
    return folder == QLatin1String("/") ? folder + lastName : folder + QLatin1Char('/') + lastName;
}

// What the file system says about the location; folders keeps the folder
// of the last path asked, from one path to the next. A path with a NUL
// reaches no file system, and Qt warns at every question about it: off the
// resolving thread it is left to that thread, so that the warning comes in
// its turn, and there it is asked once.
Answer answerFor(const EntryLocation &location, FolderLookup &folders, bool onResolvingThread)
{
    switch (location.kind) {
    case EntryLocation::None:
    case EntryLocation::Elsewhere:
        return {};
    case EntryLocation::Stream:
        return {Answer::Found, location.text};
    case EntryLocation::Path:
        break;
    }
    const QString &path = location.text;
    if (path.contains(QChar(0))) {
        if (!onResolvingThread)
            return {Answer::OnCallingThread, QString()};
        return QFileInfo(path).exists() ? Answer{Answer::Found, QFileInfo(path).absoluteFilePath()}
                                        : Answer();
    }
    const QFileInfo info(path);
    // QFileInfo::exists alone asks access(), which a network share answers
    // with a request of its own after the lookup; isFile() asks stat(),
    // which the lookup answers, and exists() is then answered from it.
    const bool exists = isPlainFilePath(path, info) ? folders.exists(QFile::encodeName(path))
                                                    : info.isFile() || info.exists();
    if (!exists)
        return {};
    return {Answer::Found, EntryResolver::foundPath(path)};
}

// How far ahead of the resolving thread the threads may look up, in
// entries: far enough that they seldom wait for it, and so seldom need
// waking, near enough that the answers waiting to be taken stay small.
constexpr qsizetype windowEntries = qsizetype(1) << 16;

// Looks up the entries from an index on on threads of its own, which it
// ends when destroyed, a chunk of entries at a time. The threads look up at
// most a window of chunks ahead of the one taken last, so that memory stays
// small when the resolving thread is slower than they are.
class LookupThreads
{
public:
    LookupThreads(const EntrySource &source, qsizetype from, qsizetype chunkEntries, int threadCount)
        : m_source(source)
        , m_from(from)
        , m_chunkEntries(std::max<qsizetype>(chunkEntries, 1))
        , m_chunks((source.entryCount() - from + m_chunkEntries - 1) / m_chunkEntries)
        , m_window(std::max(4 * qsizetype(threadCount), windowEntries / m_chunkEntries))
    {
        const int count = int(std::min<qsizetype>(threadCount, qsizetype(m_chunks.size())));
        m_threads.reserve(size_t(count));
        for (int index = 0; index < count; ++index) {
            try {
                m_threads.emplace_back(&LookupThreads::work, this);
            } catch (const std::system_error &) {
                break; // the system's limit: those that started suffice
            }
        }
    }

    ~LookupThreads()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_windowMoved.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
    }

    LookupThreads(const LookupThreads &) = delete;
    LookupThreads &operator=(const LookupThreads &) = delete;

    bool running() const { return !m_threads.empty(); }
    qsizetype chunkCount() const { return qsizetype(m_chunks.size()); }
    qsizetype firstEntryOf(qsizetype chunk) const { return m_from + chunk * m_chunkEntries; }

    // The chunk's answers, in entry order, once they are done; throws what a
    // thread threw.
    std::vector<Answer> take(qsizetype chunk)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_awaited = chunk;
        m_chunkDone.wait(lock, [&] { return m_chunks[size_t(chunk)].done || m_failure; });
        if (m_failure)
            std::rethrow_exception(m_failure);
        std::vector<Answer> answers = std::move(m_chunks[size_t(chunk)].answers);
        m_taken = chunk + 1;
        // Woken at a quarter of the window, the waiting threads find work
        // for a while.
        const bool wake = m_waitingThreads > 0 && m_next - m_taken <= m_window * 3 / 4;
        lock.unlock();
        if (wake)
            m_windowMoved.notify_all();
        return answers;
    }

private:
    struct Chunk
    {
        std::vector<Answer> answers;
        bool done = false;
    };

    void work()
    {
        for (;;) {
            qsizetype chunk;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                ++m_waitingThreads;
                m_windowMoved.wait(lock, [&] {
                    return m_stopping || m_failure || m_next >= chunkCount() || m_next < m_taken + m_window;
                });
                --m_waitingThreads;
                if (m_stopping || m_failure || m_next >= chunkCount())
                    return;
                chunk = m_next++;
            }
            bool failed = false;
            bool awaited = false;
            try {
                std::vector<Answer> answers = lookUpChunk(chunk);
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_chunks[size_t(chunk)].answers = std::move(answers);
                m_chunks[size_t(chunk)].done = true;
                awaited = m_awaited == chunk;
            } catch (...) {
                const std::lock_guard<std::mutex> lock(m_mutex);
                if (!m_failure)
                    m_failure = std::current_exception();
                failed = true;
            }
            if (awaited || failed)
                m_chunkDone.notify_one();
            if (failed)
                m_windowMoved.notify_all(); // the others stop
        }
    }

    std::vector<Answer> lookUpChunk(qsizetype chunk) const
    {
        const qsizetype begin = firstEntryOf(chunk);
        const qsizetype end = std::min(begin + m_chunkEntries, m_source.entryCount());
        std::vector<Answer> answers;
        answers.reserve(size_t(end - begin));
        FolderLookup folders;
        for (qsizetype index = begin; index < end; ++index)
            answers.push_back(answerFor(m_source.locationAt(index), folders, false));
        return answers;
    }

    const EntrySource &m_source;
    const qsizetype m_from;
    const qsizetype m_chunkEntries;
    std::vector<Chunk> m_chunks;
    const qsizetype m_window;

    std::mutex m_mutex;
    std::condition_variable m_chunkDone;
    std::condition_variable m_windowMoved;
    qsizetype m_next = 0; // the next chunk to look up
    qsizetype m_taken = 0; // chunks taken by the resolving thread
    qsizetype m_awaited = -1; // the chunk the resolving thread waits for
    int m_waitingThreads = 0;
    bool m_stopping = false;
    std::exception_ptr m_failure;
    std::vector<std::thread> m_threads;
};

// How long the resolver goes on alone before it weighs taking threads.
constexpr std::chrono::microseconds firstWeighing(1000);
// How long the rest of the entries must promise to take, looked up one
// after another, for threads to pay: starting them on a busy machine costs
// a millisecond or more.
constexpr std::chrono::microseconds leastWideWork(8000);
// How long a chunk's lookups should take: long enough that handing chunks
// out costs little, short enough that the threads share the work evenly.
constexpr std::chrono::microseconds chunkDuration(200);
// The most entries in a chunk, whose lookups wait for the resolving thread.
constexpr qsizetype maxEntriesPerChunk = 1024;
// Threads for lookups that wait for the file system rather than compute:
// a network share answers many requests at once.
constexpr int waitingThreads = 64;
// Pieces of a resolution switched at a chosen entry: small, so that a short
// playlist is cut in many.
constexpr qsizetype chosenChunkEntries = 2;

std::chrono::nanoseconds threadCpuTime()
{
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// How the resolution goes on from an entry when it goes wide: side by side
// on that many threads, in chunks of chunkEntries.
struct Widening
{
    int threads = 0;
    qsizetype chunkEntries = 0;
};

// Goes wide at a chosen entry.
class WideningAtEntry
{
public:
    WideningAtEntry(qsizetype entry, int threads)
        : m_entry(entry)
        , m_threads(threads)
    {}

    std::optional<Widening> operator()(qsizetype entriesDone) const
    {
        if (entriesDone != m_entry)
            return std::nullopt;
        return Widening{m_threads, chosenChunkEntries};
    }

private:
    const qsizetype m_entry;
    const int m_threads;
};

// Goes wide once the clock says that the rest of the entries, looked up
// alone, would take long enough for threads to pay; decides it once.
class WideningByClock
{
public:
    explicit WideningByClock(qsizetype entryCount)
        : m_entryCount(entryCount)
    {}

    std::optional<Widening> operator()(qsizetype entriesDone)
    {
        if (entriesDone == 0) {
            m_began = Clock::now();
            m_beganCpu = threadCpuTime();
            m_weighAt = m_began + firstWeighing;
            return std::nullopt;
        }
        // The clock is read at every entry while entries are few, then at
        // every sixteenth.
        if (m_decided || (entriesDone > 16 && entriesDone % 16 != 0))
            return std::nullopt;
        const Clock::time_point now = Clock::now();
        if (now < m_weighAt)
            return std::nullopt;
        const Clock::duration elapsed = now - m_began;
        const qsizetype entriesLeft = m_entryCount - entriesDone;
        const auto restAlone
            = std::chrono::duration<double, std::nano>(elapsed) * (double(entriesLeft) / double(entriesDone));
        if (restAlone < leastWideWork) {
            // Too little is left to pay for starting threads: weigh again
            // later, when the lookups may have slowed down.
            m_weighAt = m_began + 2 * elapsed;
            return std::nullopt;
        }
        m_decided = true;
        // Lookups that take far more time than processor time wait for the
        // file system: many threads then, else one per core.
        const bool waiting = threadCpuTime() - m_beganCpu < elapsed / 2;
        const int threads = waiting ? waitingThreads : QThread::idealThreadCount();
        if (threads < 2)
            return std::nullopt;
        qsizetype entriesPerChunk
            = chunkDuration / std::max<Clock::duration>(elapsed / entriesDone, Clock::duration(1));
        // Waiting lookups go best in runs of neighbouring entries, one run a
        // thread: a share looks names up in one folder one after another,
        // so entries handed out one by one would keep all threads in the
        // same folder; and a run keeps its folder open.
        if (waiting)
            entriesPerChunk = std::max(entriesPerChunk, entriesLeft / threads);
        return Widening{threads, std::clamp<qsizetype>(entriesPerChunk, 1, maxEntriesPerChunk)};
    }

private:
    const qsizetype m_entryCount;
    Clock::time_point m_began;
    std::chrono::nanoseconds m_beganCpu{};
    Clock::time_point m_weighAt;
    bool m_decided = false;
};

// Hands the source the entry's answer, asking for it first where no thread
// has.
void report(EntrySource &source, qsizetype index, Answer answer, FolderLookup &folders)
{
    source.reached(index);
    if (answer.outcome == Answer::OnCallingThread)
        answer = answerFor(source.locationAt(index), folders, true);
    source.resolved(index, answer.outcome == Answer::Found ? answer.found : QString());
}

// Hands the source its answers in order, asking widen before each entry
// how to go on, and takes the rest from threads once it says so and they
// start.
template <typename Widen> void resolveWith(EntrySource &source, Widen widen)
{
    FolderLookup folders;
    const qsizetype count = source.entryCount();
    for (qsizetype index = 0; index < count; ++index) {
        const std::optional<Widening> widening = widen(index);
        if (widening) {
            LookupThreads threads(source, index, widening->chunkEntries, widening->threads);
            if (threads.running()) {
                for (qsizetype chunk = 0; chunk < threads.chunkCount(); ++chunk) {
                    qsizetype entry = threads.firstEntryOf(chunk);
                    for (Answer &answer : threads.take(chunk))
                        report(source, entry++, std::move(answer), folders);
                }
                return;
            }
        }
        report(source, index, Answer{Answer::OnCallingThread, QString()}, folders);
    }
}

} // namespace

void EntryResolver::resolve(EntrySource &source)
{
    resolveWith(source, WideningByClock(source.entryCount()));
}

void EntryResolver::resolve(EntrySource &source, qsizetype sequentialEntries, int threadCount)
{
    resolveWith(source, WideningAtEntry(sequentialEntries, threadCount));
}

QString EntryResolver::foundPath(const QString &path)
{
    if (holdsParentElement(path))
        return foundPathThroughParent(path);
    return QFileInfo(path).absoluteFilePath();
}

QString EntryResolver::missingPath(const QString &path)
{
    return cleanedPath(QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path);
}
