// SPDX-License-Identifier: MIT
#ifndef STARTEDRECORDS_H
#define STARTEDRECORDS_H

#include "entryrecords.h"
#include "recordbuilder.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct PlaylistEntry;

// The records of a playlist's entries, started as the entries are read, for
// a rewrite that needs them whatever the entries turn out to be (a convert
// to another playlist, a sort): on a share each file is then opened while
// the system still holds the name that the reader has just looked up.
// Each record is EntryRecords::ofHeld's for the entry, its tag read where
// the file is, whatever folder the process is in meanwhile.
class StartedRecords
{
public:
    StartedRecords(const QString &folder, EntryForm form, RecordTags tags);

    // An entry as read: one that is there gets its record.
    void add(const PlaylistEntry &entry);
    // The records, when they were started for exactly these paths, in this
    // order; none otherwise.
    std::optional<std::vector<BuiltRecord>> finish(const QStringList &paths);

private:
    const QString m_folder;
    const EntryForm m_form;
    QStringList m_paths;
    RecordBuilder m_builder;
};

#endif
