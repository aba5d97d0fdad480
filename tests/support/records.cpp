// SPDX-License-Identifier: MIT
#include "records.h"

#include "fakedecoder.h"
#include "mediafile.h"

// Configures an entry's tag before making its record; tags are kept by path, so a later entry with
// the same path replaces the tag for later requests.
Records::Records(const QList<Entry> &entries)
{
    for (const Entry &entry : entries) {
        if (!entry.title.isNull()) {
            FileTag::Fields fields;
            fields.title = entry.title;
            fields.track = 1; // never an empty tag, so that the title is used
            fields.length = entry.length;
            FakeDecoder::setTag(entry.path, FileTag(fields));
        }
        m_owned.push_back(std::make_unique<MediaFile>(entry.path));
        m_list.append(m_owned.back().get());
    }
}

// Defined here, where MediaFile is a complete type, as unique_ptr needs to delete it.
Records::~Records() = default;

QList<MediaFile *> Records::list() const
{
    return m_list;
}
