#ifndef RECORDBUILDER_H
#define RECORDBUILDER_H

#include "mediafile.h"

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

    std::vector<std::unique_ptr<MediaFile>> records;
    std::vector<UnreadTag> unreadTags; // in the order of the records
};

// The records of the paths, built side by side in a pool of threads of its
// own: each record reads the settings file and its tag, which on a network
// share is mostly waiting. The pool lives only for the call, and has as many
// threads as the descriptors left to the process allow. A long build shows
// its progress (ProgressLine).
BuiltRecords buildRecords(const QStringList &paths);

#endif
