// SPDX-License-Identifier: MIT
#include "recordbuilder.h"

#include "decoder.h"
#include "handedtag.h"
#include "handedtagfile.h"
#include "location.h"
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
int threadCount(qsizetype records)
{
    const int wanted = int(std::min<qsizetype>(std::max(32, QThread::idealThreadCount()), records));
    const int openable = openableDescriptors(wanted * descriptorsPerThread + spareDescriptors);
    return std::max(1, std::min(wanted, (openable - spareDescriptors) / descriptorsPerThread));
}

} // namespace

BuiltRecords buildRecords(const QStringList &paths, const SaveOperands::Entries *named, RecordTags tags)
{
    // Each worker writes its own records only.
    std::vector<BuiltRecord> records(size_t(paths.size()));
    const std::vector<SaveOperands::NamedFile> noNamedFiles;
    const std::vector<SaveOperands::NamedFile> &namedFiles = named ? named->namedFiles : noNamedFiles;
    std::vector<BuiltRecords::NotFile> namedOutcomes(namedFiles.size());
    // The entries whose records are built: each named file, and the first
    // entry of each other path; each later entry of a path, from its first.
    std::vector<qsizetype> builds;
    std::vector<qsizetype> firstEntries(size_t(paths.size()), -1);
    {
        QHash<QString, qsizetype> firstOfPath;
        auto namedFile = namedFiles.begin();
        for (qsizetype index = 0; index < paths.size(); ++index) {
            if (namedFile != namedFiles.end() && namedFile->index == index) {
                ++namedFile;
                builds.push_back(index);
                continue;
            }
            const auto first = firstOfPath.constFind(paths.at(index));
            if (first != firstOfPath.constEnd()) {
                firstEntries[size_t(index)] = *first;
                continue;
            }
            firstOfPath.insert(paths.at(index), index);
            builds.push_back(index);
        }
    }
    const auto record = [&](BuiltRecord &built) {
        // The record reads no tag for a stream. A kept tag is read first and
        // handed to the record, with the error its read met.
        std::optional<HandedTag> handed;
        if (tags == RecordTags::Kept && !Location::isHttpStream(built.path)) {
            built.tag.reset(Decoder::createTag(built.path));
            handed.emplace(built.path, built.tag.get(), TagReadError::last());
        }
        built.record = std::make_shared<MediaFile>(built.path);
    };
    const auto buildAt = [&](qsizetype index) {
        BuiltRecord &built = records[size_t(index)];
        built.path = paths.at(index);
        const auto namedFile = std::lower_bound(namedFiles.begin(), namedFiles.end(), index,
            [](const SaveOperands::NamedFile &file, qsizetype wanted) { return file.index < wanted; });
        if (namedFile == namedFiles.end() || namedFile->index != index)
            return record(built);
        BuiltRecords::NotFile &outcome = namedOutcomes[size_t(namedFile - namedFiles.begin())];
        ReadOnlyFile file;
        outcome.index = size_t(index);
        outcome.operand = namedFile->operand;
        outcome.kind = SaveOperands::openNamedFile(built.path, named->playlist, &file, &outcome.reason);
        if (outcome.kind == SaveOperands::NamedFileKind::File) {
            const HandedTagFile handed(built.path, file);
            record(built);
        }
    };
    const qsizetype buildCount = qsizetype(builds.size());
    std::atomic<qsizetype> next{0};
    std::atomic<qint64> built{0};
    const ProgressLine progress(QStringLiteral("reading tags"), buildCount, built);
    std::mutex failureLock;
    std::exception_ptr failure;
    // Each worker takes the next path until none is left; the first failure
    // (a record that cannot be allocated) stops the others and reaches the
    // caller, as it would have without threads. The tag source tells, on the
    // thread that asked, why a record got no tag.
    const auto work = [&] {
        try {
            for (qsizetype build = next++; build < buildCount; build = next++) {
                const qsizetype index = builds[size_t(build)];
                TagReadError::reset();
                buildAt(index);
                records[size_t(index)].tagError = TagReadError::last();
                ++built;
            }
        } catch (...) {
            next = buildCount;
            const std::lock_guard<std::mutex> lock(failureLock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    // Plain threads joined here, rather than a Qt pool: the joins order the
    // records before their use where ThreadSanitizer sees it.
    std::vector<std::thread> workers;
    const int threads = threadCount(buildCount);
    for (int thread = 1; thread < threads; ++thread) {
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
    for (size_t index = 0; index < records.size(); ++index) {
        const qsizetype first = firstEntries[index];
        if (first < 0)
            continue;
        // The path of the first entry too, so that one copy of each path
        // is all the records hold.
        const BuiltRecord &firstBuilt = records[size_t(first)];
        records[index] = {firstBuilt.path, firstBuilt.record, firstBuilt.tag, firstBuilt.tagError};
    }
    BuiltRecords result;
    result.records = std::move(records);
    for (BuiltRecords::NotFile &outcome : namedOutcomes) {
        if (outcome.kind != SaveOperands::NamedFileKind::File)
            result.notFiles.push_back(std::move(outcome));
    }
    return result;
}
