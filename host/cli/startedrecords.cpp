// SPDX-License-Identifier: MIT
#include "startedrecords.h"

#include "playlistentryreader.h"

// Keeps the path of each existing entry in step with what the builder is given, so that finishing
// can tell by comparing paths whether the records fit.
StartedRecords::StartedRecords(const QString &folder, EntryForm form, RecordTags tags)
    : m_folder(folder)
    , m_form(form)
    , m_builder(tags)
{}

void StartedRecords::add(const PlaylistEntry &entry)
{
    if (!entry.exists)
        return;
    m_paths.append(EntryRecords::storedPath(entry, m_folder, m_form));
    m_builder.add(m_paths.constLast(), entry.resolved);
}

std::optional<std::vector<BuiltRecord>> StartedRecords::finish(const QStringList &paths)
{
    // Order and duplicates count: started as a, b but asked for b, a gives none, and the builder
    // stays unfinished.
    if (paths != m_paths)
        return std::nullopt;
    return m_builder.finish().records;
}
