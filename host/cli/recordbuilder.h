// SPDX-License-Identifier: MIT
#ifndef RECORDBUILDER_H
#define RECORDBUILDER_H

#include "mediafile.h"
#include "saveoperands.h"

#include <QStringList>

#include <memory>
#include <vector>

// The host's entry records for some paths, in their order.
struct BuiltRecords
{
    // A record whose file's tag could not be read for a reason of the
    // system's (EACCES, EMFILE, EIO...): it holds no tag, as a record of a
    // file without one does, so it must not be written as it is.
    struct UnreadTag
    {
        size_t index; // in records
        int systemError;
    };

    // A named file checked as its record was built that got no record: a
    // folder, or an entry refused for the reason given.
    struct NotFile
    {
        size_t index; // in records
        QByteArray operand; // that named it
        SaveOperands::NamedFileKind kind;
        QString reason;
    };

    std::vector<std::unique_ptr<MediaFile>> records;
    std::vector<UnreadTag> unreadTags; // in the order of the records
    std::vector<NotFile> notFiles; // in the order of the records
};

// The records of the paths, built side by side in a pool of threads of its
// own: each record reads the settings file and its tag, which on a network
// share is mostly waiting. The pool lives only for the call, and has as many
// threads as the descriptors left to the process allow. A long build shows
// its progress (ProgressLine). The named files of a save's entries, where
// given, are opened and checked on the record threads, and their tags read
// through that descriptor: only those found to be files get a record.
BuiltRecords buildRecords(const QStringList &paths, const SaveOperands::Entries *named = nullptr);

#endif
