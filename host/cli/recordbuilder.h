// SPDX-License-Identifier: MIT
#ifndef RECORDBUILDER_H
#define RECORDBUILDER_H

#include "filetag.h"
#include "mediafile.h"
#include "saveoperands.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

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

// The records of the paths, built side by side in a pool of threads of its
// own: each record reads the settings file and its tag, which on a network
// share is mostly waiting. A path that comes again shares the record built
// for its first entry. The pool lives only for the call, and has as many
// threads as the descriptors left to the process allow. A long build shows
// its progress (ProgressLine), counting the records built. The named files
// of a save's entries, where given, are opened and checked on the record
// threads, each for its own record, and their tags read through that
// descriptor: only those found to be files get a record.
BuiltRecords buildRecords(const QStringList &paths, const SaveOperands::Entries *named = nullptr,
    RecordTags tags = RecordTags::InTitles);

#endif
