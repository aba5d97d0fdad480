// SPDX-License-Identifier: MIT
#ifndef RECORDBUILDER_H
#define RECORDBUILDER_H

#include "filetag.h"
#include "mediafile.h"
#include "saveoperands.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ProgressLine;

// One entry's record as built. The entries of one path share its record
// and its tag, built once.
struct BuiltRecord
{
    QString path;
    // Null for a named file found to be no file (BuiltRecords::notFiles).
    std::shared_ptr<MediaFile> record;
    // The tag read for its fields, where asked for (RecordTags::Kept); null
    // without one.
    std::shared_ptr<const FileTag> tag;
    // Why the tag could not be read, for a reason of the system's (EACCES,
    // EMFILE, EIO...); 0 when it was, or the file has none. A record with an
    // error holds no tag, as a record of a file without one does, so it must
    // not be written as it is.
    int tagError = 0;
};

// The host's entry records for some paths, in their order.
struct BuiltRecords
{
    // A named file checked as its record was built that got no record: a
    // folder, or an entry refused for the reason given.
    struct NotFile
    {
        size_t index; // in records
        QByteArray operand; // that named it
        SaveOperands::NamedFileKind kind;
        QString reason;
    };

    std::vector<BuiltRecord> records;
    std::vector<NotFile> notFiles; // in the order of the records
};

// Whether each record's tag is also kept beside it, for the fields that a
// record does not show: the tag is then read on the record's thread and
// handed to the record, read once for both.
enum class RecordTags { InTitles, Kept };

// The records of paths handed over one by one, built side by side in a
// pool of threads of its own while more come: each record reads the
// settings file and its tag, which on a network share is mostly waiting,
// and a record started as soon as its entry is found asks the share while
// it still holds the entry's name. A path that comes again shares the
// record built for its first entry. The pool lives as long as the builder,
// and has as many threads as the descriptors left to the process allow,
// beside what the caller keeps for work of its own meanwhile. A long build
// shows its progress (ProgressLine), counting the records built. The named
// files of a save's entries, where given, are opened and checked on the
// record threads, each for its own record, and their tags read through
// that descriptor: only those found to be files get a record.
class RecordBuilder
{
public:
    // expectedRecords, where known, bounds the pool; where it is not, the
    // paths come from a format's lookups, whose descriptors are left to them.
    explicit RecordBuilder(RecordTags tags = RecordTags::InTitles,
        const SaveOperands::Entries *named = nullptr, qsizetype expectedRecords = -1);
    ~RecordBuilder();
    RecordBuilder(const RecordBuilder &) = delete;
    RecordBuilder &operator=(const RecordBuilder &) = delete;

    // The next entry's path: its record is built meanwhile. Where location
    // is given, the absolute path of the file that path names, the tag is
    // read there (when the settings ask for tags) and handed to the record,
    // so that a relative path needs no current folder of its own.
    void add(const QString &path, const QString &location = QString());
    // Every record, in the order of the paths, the calling thread helping
    // to build the last; the first failure of a build (a record that cannot
    // be allocated) stops the others and is thrown here, as it would have
    // been without threads.
    BuiltRecords finish();

private:
    struct Build
    {
        BuiltRecord *built;
        qsizetype index;
        // In the named files, or -1.
        qsizetype namedFile;
        QString location;
    };

    void work();
    void buildAt(const Build &build);
    void record(BuiltRecord &built, const QString &location) const;
    void stopWorkers();

    const RecordTags m_tags;
    const SaveOperands::Entries *const m_named;
    // Whether the settings ask for the tags that make the titles.
    const bool m_tagsInTitles;
    int m_threads = 1;
    // A deque, so that each record stays in place while more are added.
    std::deque<BuiltRecord> m_records;
    std::vector<qsizetype> m_firstEntries;
    QHash<QString, qsizetype> m_firstOfPath;
    size_t m_nextNamedFile = 0;
    std::vector<BuiltRecords::NotFile> m_namedOutcomes;

    std::mutex m_mutex;
    std::condition_variable m_added;
    std::vector<Build> m_builds;
    size_t m_nextBuild = 0;
    int m_idleWorkers = 0;
    bool m_closing = false;
    std::exception_ptr m_failure;
    std::vector<std::thread> m_workers;

    std::atomic<qint64> m_started{0};
    std::atomic<qint64> m_built{0};
    std::unique_ptr<ProgressLine> m_progress;
};

// The records of the paths, built by a RecordBuilder.
BuiltRecords buildRecords(const QStringList &paths, const SaveOperands::Entries *named = nullptr,
    RecordTags tags = RecordTags::InTitles);

#endif
