// SPDX-License-Identifier: MIT
#include "fuzzentries.h"

#include "filetag.h"
#include "mediafile.h"

#include <QHash>

#include <memory>
#include <vector>

namespace {

// Records by path, kept from one input to the next: a record reads the
// settings file when it is made, which would cost more than the rest of a
// run. A kept record is given its tag and title anew, which is all that the
// writer reads besides the path; the n-th use of a path in one list takes
// the n-th record of that path.
std::vector<std::unique_ptr<MediaFile>> records;
QHash<QString, QList<MediaFile *>> recordsByPath;
const size_t mostRecords = 4096;

MediaFile *record(const QString &path, int use)
{
    QList<MediaFile *> &kept = recordsByPath[path];
    if (kept.size() <= use) {
        records.push_back(std::make_unique<MediaFile>(path));
        kept.append(records.back().get());
    }
    return kept.at(use);
}

} // namespace

const QByteArray FuzzEntries::settings = "[PlayList]\nload_metadata=false\n";

FuzzEntries::FuzzEntries(const QStringList &fields)
{
    if (records.size() > mostRecords) {
        recordsByPath.clear();
        records.clear();
    }
    QHash<QString, int> uses;
    for (int i = 0; i + 2 < fields.size(); i += 3) {
        const QString &length = fields.at(i + 2);
        if (length.isEmpty()) {
            m_list.append(nullptr);
            continue;
        }
        const QString &path = fields.at(i + 1);
        MediaFile *const file = record(path, uses[path]++);
        bool number = false;
        FileTag::Fields tag;
        tag.length = length.toInt(&number);
        // A tag with a track number is kept, one with no field is not; the
        // title is the fallback title until it is set.
        tag.track = number ? 1 : 0;
        const FileTag given(tag);
        file->updateTags(&given);
        if (number)
            file->changeTitle(fields.at(i));
        m_list.append(file);
    }
}

QList<MediaFile *> FuzzEntries::list() const
{
    return m_list;
}
