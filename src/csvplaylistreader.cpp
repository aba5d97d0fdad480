#include "csvplaylistreader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringView>
#include <QThread>
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QTextCodec>
#endif

#include <climits>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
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
    enum Outcome { Missing, Found, AskQt };
    Outcome outcome = Missing;
    QString absolutePath; // when found
};

struct LineLookup
{
    Line line;
    Lookup lookup; // when the line has a path
};

// Whether Qt's file name has no "." or ".." element and no "//", the test
// by which QFileInfo hands back an absolute path unchanged.
bool isClean(QStringView path)
{
    int dots = 0;
    bool dotsMayFollow = true; // at the start of an element
    bool slashMayFollow = true;
    for (const QChar character : path) {
        if (character == QLatin1Char('/')) {
            if (dots == 1 || dots == 2 || !slashMayFollow)
                return false;
            slashMayFollow = false;
            dotsMayFollow = true;
        } else if (dotsMayFollow) {
            slashMayFollow = true;
            if (character == QLatin1Char('.')) {
                if (++dots > 2)
                    dotsMayFollow = false;
            } else {
                dots = 0;
                dotsMayFollow = false;
            }
        }
    }
    return dots != 1 && dots != 2;
}

// Whether QFileInfo would not simply ask the file system about the path:
// a Qt resource (":..."), a search path prefix ("prefix:...") registered
// with QDir, or a NUL, about which Qt warns. Such paths are rare; they go
// to QFileInfo itself, on the calling thread, in their turn.
bool needsQt(QStringView path)
{
    if (path.contains(QChar(0)))
        return true;
    for (qsizetype index = 0; index < path.size() && path[index] != QLatin1Char('/'); ++index) {
        if (path[index] == QLatin1Char(':'))
            return index == 0 || (index > 1 && !QDir::searchPaths(path.left(index).toString()).isEmpty());
    }
    return false;
}

// Answers what QFileInfo::exists and QFileInfo::absoluteFilePath answer,
// with one stat() per path and the current directory read once. Safe to
// use from several threads at once.
class PathResolver
{
public:
    PathResolver()
    {
        // As Qt reads it; a directory it cannot read counts as empty.
        char name[PATH_MAX + 1];
        if (::getcwd(name, PATH_MAX))
            m_currentDirectory = QByteArray(name);
    }

    Lookup lookUp(QStringView path) const
    {
        Lookup lookup;
        if (path.isEmpty())
            return lookup;
        if (needsQt(path)) {
            lookup.outcome = Lookup::AskQt;
            return lookup;
        }
        const QByteArray native = path.toLocal8Bit(); // as QFile::encodeName
        struct stat status;
        if (::stat(native.constData(), &status) != 0)
            return lookup;
        lookup.outcome = Lookup::Found;
        lookup.absolutePath = absolutePath(path, native);
        return lookup;
    }

private:
    // QFileInfo::absoluteFilePath's answer for an existing path.
    QString absolutePath(QStringView path, const QByteArray &native) const
    {
        if (path.startsWith(QLatin1Char('/')) && isClean(path))
            return path.toString();
        QByteArray joined;
        if (!native.startsWith('/'))
            joined = m_currentDirectory;
        if (native != ".") {
            if (!joined.isEmpty() && !joined.endsWith('/'))
                joined.append('/');
            joined.append(native);
        }
        if (joined == "/")
            return QFile::decodeName(joined);
        QString cleaned = QDir::cleanPath(QFile::decodeName(joined));
        if (joined.endsWith('/'))
            cleaned.append(QLatin1Char('/'));
        return cleaned;
    }

    QByteArray m_currentDirectory;
};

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
    LookupThreads(QStringView text, qsizetype from, qsizetype chunkCharacters, int threadCount,
        const PathResolver &resolver)
        : m_text(text)
        , m_from(from)
        , m_chunkCharacters(std::max<qsizetype>(chunkCharacters, 1))
        , m_chunks((text.size() + 1 - from + m_chunkCharacters - 1) / m_chunkCharacters)
        , m_window(std::max(4 * qsizetype(threadCount), windowCharacters / m_chunkCharacters))
        , m_resolver(resolver)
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
        while (start >= 0 && start < end) {
            const Line line = readLine(m_text, start);
            lines.push_back({line, line.hasPath ? m_resolver.lookUp(line.path) : Lookup()});
        }
        return lines;
    }

    const QStringView m_text;
    const qsizetype m_from;
    const qsizetype m_chunkCharacters;
    std::vector<Chunk> m_chunks;
    const qsizetype m_window;
    const PathResolver &m_resolver;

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
// Threads for lookups that wait for the file system rather than compute:
// a network share answers many requests at once.
constexpr int waitingThreads = 64;
// Pieces of the forced concurrent reading: small, so that a short text is
// cut in many.
constexpr qsizetype forcedChunkCharacters = 64;

std::chrono::nanoseconds threadCpuTime()
{
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

class PlaylistReading
{
public:
    explicit PlaylistReading(const QString &contents)
        : m_text(contents)
    {}

    QStringList read(LookupStrategy strategy)
    {
        {
            QString message; // as large as the text: not kept for the lines
            warn(message, QLatin1String("CONTENTS: "), m_text, QLatin1String());
        }
        if (strategy == LookupStrategy::Concurrent
            && readConcurrently(0, forcedChunkCharacters, std::max(QThread::idealThreadCount(), 2)))
            return m_paths;
        const Clock::time_point began = Clock::now();
        const std::chrono::nanoseconds beganCpu = threadCpuTime();
        Clock::time_point weighAt = began + firstWeighing;
        qsizetype linesRead = 0;
        for (qsizetype start = 0; start >= 0;) {
            const Line line = readLine(m_text, start);
            ++linesRead;
            report(line, line.hasPath ? m_resolver.lookUp(line.path) : Lookup());
            // The clock is read at every line while lines are few, then at
            // every sixteenth.
            if (strategy != LookupStrategy::Adaptive || start < 0 || (linesRead > 16 && linesRead % 16 != 0)
                || Clock::now() < weighAt)
                continue;
            const auto elapsed = Clock::now() - began;
            if (double(m_text.size() - start) / double(start) * double(elapsed.count())
                < double(std::chrono::nanoseconds(leastWideWork).count())) {
                // Too little is left to pay for starting threads: weigh again
                // later, when the lookups may have slowed down.
                weighAt = began + 2 * elapsed;
                continue;
            }
            // Lookups that take far more time than processor time wait for
            // the file system: many threads then, else one per core.
            const bool waiting = threadCpuTime() - beganCpu < elapsed / 2;
            const int threads = waiting ? waitingThreads : QThread::idealThreadCount();
            const qsizetype linesPerChunk = std::clamp<qsizetype>(
                chunkDuration / std::max<Clock::duration>(elapsed / linesRead, Clock::duration(1)), 1, 1024);
            if (threads > 1 && readConcurrently(start, linesPerChunk * start / linesRead, threads))
                return m_paths;
            strategy = LookupStrategy::Sequential;
        }
        return m_paths;
    }

private:
    // Reads the lines from start on with their lookups made on threads;
    // false when no thread could be started.
    bool readConcurrently(qsizetype start, qsizetype chunkCharacters, int threadCount)
    {
        LookupThreads threads(m_text, start, chunkCharacters, threadCount, m_resolver);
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
        if (!line.hasPath)
            return;
        if (lookup.outcome == Lookup::AskQt) {
            const QFileInfo info(line.path.toString());
            if (info.exists()) {
                lookup.outcome = Lookup::Found;
                lookup.absolutePath = info.absoluteFilePath();
            } else {
                lookup.outcome = Lookup::Missing;
            }
        }
        if (lookup.outcome == Lookup::Found)
            m_paths.append(std::move(lookup.absolutePath));
        else
            warn(m_message, QLatin1String("File "), line.path, QLatin1String(" does not exist"));
    }

    const QStringView m_text;
    const PathResolver m_resolver;
    QString m_message;
    QStringList m_paths;
};

} // namespace

QStringList readCsvPlaylist(const QString &contents, LookupStrategy strategy)
{
    return PlaylistReading(contents).read(strategy);
}
