// SPDX-License-Identifier: MIT
#include "csvplaylistreader.h"

#include "stream.h"

#include <QFile>
#include <QFileInfo>
#include <QStringView>
#include <QThread>
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QTextCodec>
#endif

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

const QChar lineSeparator = QLatin1Char('\n');
const QChar fieldSeparator = QLatin1Char(';');
const QChar carriageReturn = QLatin1Char('\r');
const QChar byteOrderMark(0xFEFF);

// Whether text reads back unchanged from the local 8-bit encoding as a
// printf-style "%s" takes it: no NUL, which would end it, and no surrogate,
// which only a valid pair would survive, in a UTF-8 locale.
bool survivesLocal8Bit(QStringView text)
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    if (QTextCodec::codecForLocale()->mibEnum() != 106) // UTF-8
        return false;
#endif
    return std::none_of(text.begin(), text.end(), [](QChar c) { return c.isNull() || c.isSurrogate(); });
}

// Sends the warning that qWarning("<before>%s<after>", qPrintable(text))
// sends, with the same text and context, but built without printf and, where
// that cannot change it, without the local 8-bit round trip: the reader warns
// for every line, and a playlist may have a million. The message is built in
// buffer, which a caller may reuse from one warning to the next.
void warn(QString &buffer, QLatin1String before, QStringView text, QLatin1String after)
{
    if (!survivesLocal8Bit(text)) {
        QMessageLogger(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC)
            .warning("%s%s%s", before.data(), text.toString().toLocal8Bit().constData(), after.data());
        return;
    }
    // printf's "%s" decodes its argument from UTF-8, which takes a leading
    // byte-order mark for the encoding's and drops it.
    if (text.startsWith(byteOrderMark))
        text = text.mid(1);
    buffer.resize(0);
    buffer.reserve(before.size() + text.size() + after.size());
    buffer.append(before).append(text).append(after);
    const QMessageLogContext context(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC, "default");
    qt_message_output(QtWarningMsg, context, buffer);
}

// One line of the text: its first field, and its second when it has one.
struct Line
{
    QStringView title;
    QStringView path;
    bool hasPath = false;
};

// Reads the line that starts at start and moves start to the next line's
// start, or to -1 past the last line. Lines end at LF; the CR of a CR LF
// text, or of a text that ends in CR, is not part of the line.
Line readLine(QStringView text, qsizetype &start)
{
    qsizetype end = text.indexOf(lineSeparator, start);
    const qsizetype lineStart = start;
    start = end < 0 ? -1 : end + 1;
    if (end < 0)
        end = text.size();
    QStringView line = text.mid(lineStart, end - lineStart);
    if (line.endsWith(carriageReturn))
        line.chop(1);

    Line fields;
    const qsizetype titleEnd = line.indexOf(fieldSeparator);
    fields.title = titleEnd < 0 ? line : line.left(titleEnd);
    if (titleEnd >= 0) {
        const QStringView rest = line.mid(titleEnd + 1);
        const qsizetype pathEnd = rest.indexOf(fieldSeparator);
        fields.path = pathEnd < 0 ? rest : rest.left(pathEnd);
        fields.hasPath = true;
    }
    return fields;
}

// What the file system says about one path.
struct Lookup
{
    // OnCallingThread: not looked up yet; the calling thread looks it up
    // in its turn.
    enum Outcome { Missing, Found, OnCallingThread };
    Outcome outcome = Missing;
    QString absolutePath; // when found
};

struct LineLookup
{
    Line line;
    Lookup lookup; // when the line has a path
};

// What QFileInfo answers for the path. QFileInfo::exists alone asks
// access(), which a network share answers with a request of its own after
// the lookup; isFile() asks stat(), which the lookup answers, and exists()
// is then answered from what stat() said: one request per entry. A path
// with a NUL reaches no file system, and Qt warns at every question about
// it: it is asked once.
Lookup lookUp(const QString &path)
{
    if (isStream(path))
        return {Lookup::Found, path};
    const QFileInfo info(path);
    const bool exists = path.contains(QChar(0)) ? info.exists() : info.isFile() || info.exists();
    if (!exists)
        return {};
    return {Lookup::Found, info.absoluteFilePath()};
}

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

// The lookup as the threads make it, with QFileInfo's answer, the folder
// kept in folders. A path with a NUL, about which Qt warns, is left to the
// calling thread, so that the warning comes in its turn.
Lookup lookUpOnThread(QStringView path, FolderLookup &folders)
{
    if (path.contains(QChar(0)))
        return {Lookup::OnCallingThread, QString()};
    const QString text = path.toString();
    if (isStream(text))
        return lookUp(text);
    const QFileInfo info(text);
    if (!isPlainFilePath(text, info))
        return lookUp(text);
    if (!folders.exists(QFile::encodeName(text)))
        return {};
    return {Lookup::Found, info.absoluteFilePath()};
}

// How far ahead of the caller the threads may look up, in characters of
// the text: far enough that they seldom wait for the caller, and so seldom
// need waking, near enough that the lookups waiting to be taken stay small.
constexpr qsizetype windowCharacters = qsizetype(1) << 22;

// Looks up the paths of the lines that start at or after from on threads of
// its own, which it ends when destroyed. The text is cut into chunks of
// chunkCharacters; a line belongs to the chunk in which it starts. The
// threads look up at most a window of chunks ahead of the one taken last,
// so that memory stays small when the caller is slower than they are.
class LookupThreads
{
public:
    LookupThreads(QStringView text, qsizetype from, qsizetype chunkCharacters, int threadCount)
        : m_text(text)
        , m_from(from)
        , m_chunkCharacters(std::max<qsizetype>(chunkCharacters, 1))
        , m_chunks((text.size() + 1 - from + m_chunkCharacters - 1) / m_chunkCharacters)
        , m_window(std::max(4 * qsizetype(threadCount), windowCharacters / m_chunkCharacters))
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

    // The chunk's lines with their lookups, in line order, once they are
    // done; throws what a thread threw.
    std::vector<LineLookup> take(qsizetype chunk)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_awaited = chunk;
        m_chunkDone.wait(lock, [&] { return m_chunks[size_t(chunk)].done || m_failure; });
        if (m_failure)
            std::rethrow_exception(m_failure);
        std::vector<LineLookup> lines = std::move(m_chunks[size_t(chunk)].lines);
        m_taken = chunk + 1;
        // Woken at a quarter of the window, the waiting threads find work
        // for a while.
        const bool wake = m_waitingThreads > 0 && m_next - m_taken <= m_window * 3 / 4;
        lock.unlock();
        if (wake)
            m_windowMoved.notify_all();
        return lines;
    }

private:
    struct Chunk
    {
        std::vector<LineLookup> lines;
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
                std::vector<LineLookup> lines = lookUpChunk(chunk);
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_chunks[size_t(chunk)].lines = std::move(lines);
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

    std::vector<LineLookup> lookUpChunk(qsizetype chunk) const
    {
        const qsizetype begin = m_from + chunk * m_chunkCharacters;
        const qsizetype end = std::min(begin + m_chunkCharacters, m_text.size() + 1);
        qsizetype start = begin;
        if (begin > m_from) {
            // The first line break before the chunk's end that is followed
            // by a position inside it.
            const qsizetype lineBreak = m_text.mid(begin - 1, end - begin).indexOf(lineSeparator);
            start = lineBreak < 0 ? -1 : begin + lineBreak;
        }
        std::vector<LineLookup> lines;
        FolderLookup folders;
        while (start >= 0 && start < end) {
            const Line line = readLine(m_text, start);
            lines.push_back({line, line.hasPath ? lookUpOnThread(line.path, folders) : Lookup()});
        }
        return lines;
    }

    const QStringView m_text;
    const qsizetype m_from;
    const qsizetype m_chunkCharacters;
    std::vector<Chunk> m_chunks;
    const qsizetype m_window;

    std::mutex m_mutex;
    std::condition_variable m_chunkDone;
    std::condition_variable m_windowMoved;
    qsizetype m_next = 0; // the next chunk to look up
    qsizetype m_taken = 0; // chunks taken by the caller
    qsizetype m_awaited = -1; // the chunk the caller waits for
    int m_waitingThreads = 0;
    bool m_stopping = false;
    std::exception_ptr m_failure;
    std::vector<std::thread> m_threads;
};

// How long the reader goes on alone before it weighs taking threads.
constexpr std::chrono::microseconds firstWeighing(1000);
// How long the rest of the text must promise to take, read one line after
// another, for threads to pay: starting them on a busy machine costs a
// millisecond or more.
constexpr std::chrono::microseconds leastWideWork(8000);
// How long a chunk's lookups should take: long enough that handing chunks
// out costs little, short enough that the threads share the work evenly.
constexpr std::chrono::microseconds chunkDuration(200);
// The most lines in a chunk, whose lookups wait for the caller.
constexpr qsizetype maxLinesPerChunk = 1024;
// Threads for lookups that wait for the file system rather than compute:
// a network share answers many requests at once.
constexpr int waitingThreads = 64;
// Pieces of a reading switched at a chosen line: small, so that a short
// text is cut in many.
constexpr qsizetype chosenChunkCharacters = 64;

std::chrono::nanoseconds threadCpuTime()
{
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

// How the reading goes on from a line when it goes wide: side by side on
// that many threads, in chunks of chunkCharacters.
struct Widening
{
    int threads = 0;
    qsizetype chunkCharacters = 0;
};

// Goes wide at a chosen line.
class WideningAtLine
{
public:
    WideningAtLine(qsizetype line, int threads)
        : m_line(line)
        , m_threads(threads)
    {}

    std::optional<Widening> operator()(qsizetype, qsizetype linesRead) const
    {
        if (linesRead != m_line)
            return std::nullopt;
        return Widening{m_threads, chosenChunkCharacters};
    }

private:
    const qsizetype m_line;
    const int m_threads;
};

// Goes wide once the clock says that the rest of the text, read alone, would
// take long enough for threads to pay; decides it once.
class WideningByClock
{
public:
    explicit WideningByClock(qsizetype textSize)
        : m_textSize(textSize)
    {}

    std::optional<Widening> operator()(qsizetype start, qsizetype linesRead)
    {
        if (linesRead == 0) {
            m_began = Clock::now();
            m_beganCpu = threadCpuTime();
            m_weighAt = m_began + firstWeighing;
            return std::nullopt;
        }
        // The clock is read at every line while lines are few, then at
        // every sixteenth.
        if (m_decided || (linesRead > 16 && linesRead % 16 != 0))
            return std::nullopt;
        const Clock::time_point now = Clock::now();
        if (now < m_weighAt)
            return std::nullopt;
        const Clock::duration elapsed = now - m_began;
        const auto restAlone = std::chrono::duration<double, std::nano>(elapsed)
            * (double(m_textSize - start) / double(start));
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
        qsizetype linesPerChunk
            = chunkDuration / std::max<Clock::duration>(elapsed / linesRead, Clock::duration(1));
        // Waiting lookups go best in runs of neighbouring lines, one run a
        // thread: a share looks names up in one folder one after another,
        // so lines handed out one by one would keep all threads in the same
        // folder; and a run keeps its folder open.
        if (waiting)
            linesPerChunk = std::max(linesPerChunk, (m_textSize - start) * linesRead / start / threads);
        linesPerChunk = std::clamp<qsizetype>(linesPerChunk, 1, maxLinesPerChunk);
        return Widening{threads, linesPerChunk * start / linesRead};
    }

private:
    const qsizetype m_textSize;
    Clock::time_point m_began;
    std::chrono::nanoseconds m_beganCpu{};
    Clock::time_point m_weighAt;
    bool m_decided = false;
};

class PlaylistReading
{
public:
    explicit PlaylistReading(const QString &contents)
        : m_text(contents)
    {}

    // Reads line by line on the calling thread, asking widen before each
    // line how to go on, and the rest on threads once it says so and they
    // start.
    template <typename Widen> QStringList read(Widen widen)
    {
        {
            QString message; // as large as the text: not kept for the lines
            warn(message, QLatin1String("CONTENTS: "), m_text, QLatin1String());
        }
        qsizetype linesRead = 0;
        for (qsizetype start = 0; start >= 0; ++linesRead) {
            const std::optional<Widening> widening = widen(start, linesRead);
            if (widening && readConcurrently(start, *widening))
                break;
            report(readLine(m_text, start), Lookup{Lookup::OnCallingThread, QString()});
        }
        if (m_entryLines == 0 && m_linesWithoutEntry > 0) {
            qWarning("Not a playlist: not a CSV playlist, as none of its lines holds a \";\"");
            return QStringList();
        }
        if (m_linesWithoutEntry > 0)
            qWarning("%lld of its %lld lines hold no entry, as they hold no \";\"",
                qint64(m_linesWithoutEntry), qint64(m_linesWithoutEntry + m_entryLines));
        return m_paths;
    }

private:
    // Reads the lines from start on with their lookups made on threads;
    // false when no thread could be started.
    bool readConcurrently(qsizetype start, const Widening &widening)
    {
        LookupThreads threads(m_text, start, widening.chunkCharacters, widening.threads);
        if (!threads.running())
            return false;
        for (qsizetype chunk = 0; chunk < threads.chunkCount(); ++chunk) {
            for (LineLookup &line : threads.take(chunk))
                report(line.line, std::move(line.lookup));
        }
        return true;
    }

    void report(const Line &line, Lookup lookup)
    {
        warn(m_message, QLatin1String("SONG: "), line.title, QLatin1String());
        if (!line.hasPath) {
            // Blank lines are no lines of another kind of text.
            if (!line.title.trimmed().isEmpty())
                ++m_linesWithoutEntry;
            return;
        }
        ++m_entryLines;
        if (lookup.outcome == Lookup::OnCallingThread)
            lookup = lookUp(line.path.toString());
        if (lookup.outcome == Lookup::Found)
            m_paths.append(std::move(lookup.absolutePath));
        else
            warn(m_message, QLatin1String("File "), line.path, QLatin1String(" does not exist"));
    }

    const QStringView m_text;
    QString m_message;
    QStringList m_paths;
    qsizetype m_entryLines = 0;
    qsizetype m_linesWithoutEntry = 0;
};

} // namespace

QStringList readCsvPlaylist(const QString &contents)
{
    return PlaylistReading(contents).read(WideningByClock(contents.size()));
}

QStringList readCsvPlaylist(const QString &contents, qsizetype sequentialLines, int threadCount)
{
    return PlaylistReading(contents).read(WideningAtLine(sequentialLines, threadCount));
}
