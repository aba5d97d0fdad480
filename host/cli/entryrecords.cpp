// SPDX-License-Identifier: MIT
#include "entryrecords.h"

#include "entryfolder.h"
#include "location.h"
#include "messages.h"
#include "naturalorder.h"
#include "playlistentryreader.h"
#include "printable.h"
#include "readonlyfile.h"
#include "startedrecords.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <iterator>

// Turns playlist entries into records for writing, then filters, joins and reorders them. ofHeld
// chooses the stored paths, takes or builds the records from inside the target folder and puts the
// playlist's titles on them. The later steps work on m_records, whose order is the order of the
// entries. records() hands out plain pointers, so they last only while something still holds the
// records. sortBy resolves relative paths against m_folder, which ofHeld sets.
EntryRecords::EntryRecords(std::vector<BuiltRecord> records)
    : m_records(std::move(records))
{}

QString EntryRecords::storedPath(const PlaylistEntry &entry, const QString &folder, EntryForm form)
{
    // An entry that names nothing here (a file of another machine) stays as
    // written.
    if (entry.resolved.isNull())
        return entry.location;
    if (Location::isUrl(entry.resolved))
        return entry.resolved;
    const bool heldRelative
        = Location::kindOf(entry.location) == Location::Kind::Path && QDir::isRelativePath(entry.location);
    const bool relative = form == EntryForm::Relative || (form == EntryForm::AsHeld && heldRelative);
    return relative ? EntryFolder::relativePath(folder, entry.resolved) : entry.resolved;
}

std::optional<EntryRecords> EntryRecords::ofHeld(const QList<PlaylistEntry> &entries, const QString &folder,
    EntryForm form, bool retitle, RecordTags tags, StartedRecords *started)
{
    QStringList paths;
    paths.reserve(entries.size());
    for (const PlaylistEntry &entry : entries)
        paths.append(storedPath(entry, folder, form));
    std::vector<BuiltRecord> records;
    // The paths may be relative to the folder, so the records are built while it is the current
    // directory.
    const bool entered = EntryFolder::run(folder, [&] {
        // Without started records, or when finish() yields none for these paths, the records are
        // built here.
        std::optional<std::vector<BuiltRecord>> early = started ? started->finish(paths) : std::nullopt;
        records = early ? std::move(*early) : buildRecords(paths, nullptr, tags).records;
        if (retitle)
            return;
        // The entries of one path share a record: one titled otherwise than
        // the entry before it (null: from the tag) gets its own.
        QHash<const MediaFile *, QString> titles;
        // For a.mp3 titled "One", "Two" and "One", all sharing one record, the first sets "One",
        // the second gets a record of its own, and the third matches and goes on sharing the
        // first's.
        for (size_t index = 0; index < records.size(); ++index) {
            const QString &title = entries.at(qsizetype(index)).title;
            BuiltRecord &built = records[index];
            const auto given = titles.constFind(built.record.get());
            if (given != titles.constEnd() && *given != title)
                built.record = std::make_shared<MediaFile>(built.path);
            // Noted under the record now in use, so a replaced record keeps the title first noted
            // for it.
            titles.insert(built.record.get(), title);
            if (!title.isNull())
                built.record->changeTitle(title);
        }
    });
    if (!entered)
        return std::nullopt;
    EntryRecords built(std::move(records));
    built.m_folder = folder;
    return built;
}

bool EntryRecords::isEmpty() const
{
    return m_records.empty();
}

qsizetype EntryRecords::size() const
{
    return qsizetype(m_records.size());
}

QList<MediaFile *> EntryRecords::records() const
{
    QList<MediaFile *> records;
    records.reserve(size());
    for (const BuiltRecord &built : m_records) {
        // Records without a read tag are passed over, so the list can be shorter than size().
        if (built.tagError == 0)
            records.append(built.record.get());
    }
    return records;
}

bool EntryRecords::refuseUnreadTags(bool force, Summary summary)
{
    qsizetype unread = 0;
    for (const BuiltRecord &built : m_records) {
        if (built.tagError == 0)
            continue;
        ++unread;
        Messages::refusal(printable(built.path) + QStringLiteral(": cannot read its tag: ")
                + systemErrorText(built.tagError),
            force);
    }
    if (unread == 0)
        return false;
    if (force) {
        // The entries were named in the loop above; dropping them here keeps records() and size()
        // in step.
        m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                            [](const BuiltRecord &built) { return built.tagError != 0; }),
            m_records.end());
        return false;
    }
    if (summary != Summary::None) {
        // arg() fills the lowest numbered marker left: with 3 of 10 unread, the plural text takes
        // 3 for %1 and then 10 for %2, while the singular text has only %2 for the size.
        Messages::error(
            (unread == 1
                    ? QStringLiteral("nothing saved: the tag of 1 of %2 files cannot be read")
                    : QStringLiteral("nothing saved: the tags of %1 of %2 files cannot be read").arg(unread))
                .arg(size())
            + (summary == Summary::OffersForce ? QStringLiteral("; --force saves the others") : QString()));
    }
    return true;
}

void EntryRecords::keep(const QList<MediaFile *> &records)
{
    // Records are compared by address, so entries that share a record stay or go together.
    const QSet<MediaFile *> kept(records.cbegin(), records.cend());
    m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                        [&](const BuiltRecord &built) { return !kept.contains(built.record.get()); }),
        m_records.end());
}

void EntryRecords::append(EntryRecords &&later)
{
    m_records.insert(m_records.end(), std::make_move_iterator(later.m_records.begin()),
        std::make_move_iterator(later.m_records.end()));
    // The entries moved from are dropped so that later counts as empty; its folder is not taken
    // over.
    later.m_records.clear();
}

bool EntryRecords::sortBy(const QString &key)
{
    // Each entry's key, as its tag holds it; the title as the player shows
    // the entry where the tag has none.
    const QDir folder(m_folder);
    const auto keyOf = [&](const BuiltRecord &built) {
        // With the folder /music, "../a.mp3" gets the key "/a.mp3", so relative and absolute
        // entries compare alike; a URL is left as it is, since cleaning would alter it.
        if (key == QLatin1String("path"))
            return Location::isUrl(built.path) ? built.path
                                               : QDir::cleanPath(folder.absoluteFilePath(built.path));
        if (key == QLatin1String("title"))
            return built.tag && !built.tag->title().isEmpty() ? built.tag->title() : built.record->title();
        if (!built.tag)
            return QString();
        // The track becomes text like the other keys, so its numeric order rests on the collator.
        return key == QLatin1String("artist") ? built.tag->artist()
            : key == QLatin1String("album")   ? built.tag->album()
                                              : QString::number(built.tag->track());
    };
    QStringList keys;
    for (const BuiltRecord &built : m_records)
        keys.append(keyOf(built));
    // Positions are sorted, not records: the keys "b", "a", "c" give the order 1, 0, 2, and
    // nothing is moved until that is known to differ from 0, 1, 2.
    std::vector<qsizetype> order(m_records.size());
    for (size_t index = 0; index < order.size(); ++index)
        order[index] = qsizetype(index);
    const QCollator collator = NaturalOrder::collator();
    std::stable_sort(order.begin(), order.end(), [&](qsizetype first, qsizetype second) {
        return collator.compare(keys.at(first), keys.at(second)) < 0;
    });
    if (std::is_sorted(order.begin(), order.end()))
        return false;
    std::vector<BuiltRecord> sorted;
    sorted.reserve(m_records.size());
    for (const qsizetype index : order)
        sorted.push_back(std::move(m_records[size_t(index)]));
    m_records = std::move(sorted);
    return true;
}
