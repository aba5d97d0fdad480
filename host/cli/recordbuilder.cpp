// SPDX-License-Identifier: MIT
#include "recordbuilder.h"

#include "decoder.h"
#include "handedtag.h"
#include "handedtagfile.h"
#include "location.h"
#include "playersettings.h"
#include "progressline.h"
#include "readonlyfile.h"
#include "tagreaderror.h"

#include <QHash>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A record holds the file of its tag open while it reads the settings file,
// and opening a file takes two descriptors for a moment (ReadOnlyFile);
// three each leave room for a library that opens one meanwhile.
constexpr int descriptorsPerThread = 3;
// Left to the rest of the process while the records are built.
constexpr int spareDescriptors = 3;
// Left besides to a format's lookups, which hand the paths over as they
// find them: on a slow share they run on up to 64 threads, each holding the
// folder it looks in open.
constexpr int lookupDescriptors = 64;
// How many more descriptors the process may open now, up to wanted: found by
// taking them, as the limit counts every descriptor open below it, whoever
// opened it.
int openableDescriptors(int wanted)
{
    std::vector<int> taken;
    const int first = ::open("/", O_PATH | O_CLOEXEC);
    if (first >= 0)
        taken.push_back(first);
    while (!taken.empty() && int(taken.size()) < wanted) {
        const int next = ::fcntl(first, F_DUPFD_CLOEXEC, 0);
        if (next < 0)
            break;
        taken.push_back(next);
    }
    for (const int descriptor : taken)
        ::close(descriptor);
    return int(taken.size());
}

// Enough threads to overlap the waits of a slow share whatever the number of
// cores (a record is mostly waiting there), few enough that the open files
// stay small, and no more than the descriptors left allow, so that no record
// finds its file unopenable for want of one. One, the caller, in any case.
int threadCount(qsizetype expectedRecords)
{
    int wanted = std::max(32, QThread::idealThreadCount());
    int spare = spareDescriptors;
    if (expectedRecords >= 0)
        wanted = int(std::min<qsizetype>(wanted, expectedRecords));
    else
        spare += lookupDescriptors;
    const int openable = openableDescriptors(wanted * descriptorsPerThread + spare);
    return std::max(1, std::min(wanted, (openable - spare) / descriptorsPerThread));
}

} // namespace

RecordBuilder::RecordBuilder(RecordTags tags, const SaveOperands::Entries *named, qsizetype expectedRecords)
    : m_tags(tags)
    , m_named(named)
    , m_tagsInTitles(PlayerSettings::read().useMetadata)
    , m_threads(threadCount(expectedRecords))
    , m_namedOutcomes(named ? named->namedFiles.size() : 0)
{}

RecordBuilder::~RecordBuilder()
{
    // Records that no one will take are not built.
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_nextBuild = m_builds.size();
    }
    stopWorkers();
}

void RecordBuilder::add(const QString &path, const QString &location)
{
    const qsizetype index = qsizetype(m_records.size());
    BuiltRecord &built = m_records.emplace_back();
    built.path = path;
    m_firstEntries.push_back(-1);
    // Each named file gets a record of its own; each other path's first
    // entry is built, and its later entries take that record at the end.
    qsizetype namedFile = -1;
    if (m_named && m_nextNamedFile < m_named->namedFiles.size()
        && m_named->namedFiles[m_nextNamedFile].index == index) {
        namedFile = qsizetype(m_nextNamedFile++);
    } else {
        const auto first = m_firstOfPath.constFind(path);
        if (first != m_firstOfPath.constEnd()) {
            m_firstEntries.back() = *first;
            return;
        }
        m_firstOfPath.insert(path, index);
    }
    // Shown from the first record on, not while only entries are sought.
    if (!m_progress)
        m_progress = std::make_unique<ProgressLine>(QStringLiteral("reading tags"), m_started, m_built);
    ++m_started;
    bool wantsWorker = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failure)
            return;
        m_builds.push_back({&built, index, namedFile, location});
        // More waiting than idle workers to take them; the caller builds
        // too once it has handed everything over.
        wantsWorker
            = m_builds.size() - m_nextBuild > size_t(m_idleWorkers) && int(m_workers.size()) + 1 < m_threads;
    }
    m_added.notify_one();
    if (!wantsWorker)
        return;
    try {
        m_workers.emplace_back(&RecordBuilder::work, this);
    } catch (const std::system_error &) {
        m_threads = int(m_workers.size()) + 1; // fewer threads: the others' share of the work grows
    }
}

void RecordBuilder::work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        ++m_idleWorkers;
        m_added.wait(lock, [this] { return m_nextBuild < m_builds.size() || m_closing; });
        --m_idleWorkers;
        if (m_nextBuild == m_builds.size())
            return;
        const Build build = m_builds[m_nextBuild++];
        lock.unlock();
        try {
            // The tag source tells, on the thread that asked, why a record
            // got no tag.
            TagReadError::reset();
            buildAt(build);
            build.built->tagError = TagReadError::last();
            ++m_built;
            lock.lock();
        } catch (...) {
            lock.lock();
            if (!m_failure)
                m_failure = std::current_exception();
            m_nextBuild = m_builds.size();
            m_closing = true;
            m_added.notify_all();
        }
    }
}

void RecordBuilder::record(BuiltRecord &built, const QString &location) const
{
    // The record reads no tag for a stream. A kept tag, and one read where
    // the file is, are read first and handed to the record, with the error
    // their read met.
    std::optional<HandedTag> handed;
    const bool readsHere = !location.isNull() && m_tagsInTitles;
    if ((m_tags == RecordTags::Kept || readsHere) && !Location::isHttpStream(built.path)) {
        built.tag.reset(Decoder::createTag(location.isNull() ? built.path : location));
        handed.emplace(built.path, built.tag.get(), TagReadError::last());
    }
    built.record = std::make_shared<MediaFile>(built.path);
    if (m_tags != RecordTags::Kept)
        built.tag.reset();
}

void RecordBuilder::buildAt(const Build &build)
{
    BuiltRecord &built = *build.built;
    if (build.namedFile < 0)
        return record(built, build.location);
    BuiltRecords::NotFile &outcome = m_namedOutcomes[size_t(build.namedFile)];
    ReadOnlyFile file;
    outcome.index = size_t(build.index);
    outcome.operand = m_named->namedFiles[size_t(build.namedFile)].operand;
    outcome.kind = SaveOperands::openNamedFile(built.path, m_named->playlist, &file, &outcome.reason);
    if (outcome.kind == SaveOperands::NamedFileKind::File) {
        const HandedTagFile handed(built.path, file);
        record(built, build.location);
    }
}

void RecordBuilder::stopWorkers()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_added.notify_all();
    // Plain threads joined here, rather than a Qt pool: the joins order the
    // records before their use where ThreadSanitizer sees it.
    for (std::thread &worker : m_workers)
        worker.join();
    m_workers.clear();
}

BuiltRecords RecordBuilder::finish()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_added.notify_all();
    work();
    stopWorkers();
    m_progress.reset();
    if (m_failure)
        std::rethrow_exception(m_failure);
    BuiltRecords result;
    result.records.reserve(m_records.size());
    for (size_t index = 0; index < m_records.size(); ++index) {
        const qsizetype first = m_firstEntries[index];
        if (first < 0) {
            result.records.push_back(std::move(m_records[index]));
            continue;
        }
        // The path of the first entry too, so that one copy of each path
        // is all the records hold.
        const BuiltRecord &firstBuilt = result.records[size_t(first)];
        result.records.push_back({firstBuilt.path, firstBuilt.record, firstBuilt.tag, firstBuilt.tagError});
    }
    m_records.clear();
    for (BuiltRecords::NotFile &outcome : m_namedOutcomes) {
        if (outcome.kind != SaveOperands::NamedFileKind::File)
            result.notFiles.push_back(std::move(outcome));
    }
    return result;
}

BuiltRecords buildRecords(const QStringList &paths, const SaveOperands::Entries *named, RecordTags tags)
{
    RecordBuilder builder(tags, named, paths.size());
    for (const QString &path : paths)
        builder.add(path);
    return builder.finish();
}
