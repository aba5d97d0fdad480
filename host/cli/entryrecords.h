// SPDX-License-Identifier: MIT
#ifndef ENTRYRECORDS_H
#define ENTRYRECORDS_H

#include "recordbuilder.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class MediaFile;
struct PlaylistEntry;
class StartedRecords;

// The form in which a rewrite writes each entry that is no URL.
enum class EntryForm {
    AsHeld, // relative where the playlist names it relative, else absolute
    Relative, // relative to the folder of the playlist written
    Absolute,
};

// The second stage of a command: its entries' records (MediaFile, titled
// from the tag and the settings file), built once, in the entries' order.
class EntryRecords
{
public:
    // How refuseUnreadTags ends when it fails: naming the entries only, or
    // with a summary, which offers --force where the command takes it.
    enum class Summary { None, OffersForce };

    explicit EntryRecords(std::vector<BuiltRecord> records);
    // The records of a playlist's entries for a playlist written in folder:
    // each path in the form asked for, built from that folder, and titled
    // as the playlist titles it, unless retitle; an entry without a title
    // there is titled from its tag. None, said, when the folder cannot be
    // entered.
    // The records are started's where it started them for these entries.
    static std::optional<EntryRecords> ofHeld(const QList<PlaylistEntry> &entries, const QString &folder,
        EntryForm form, bool retitle, RecordTags tags = RecordTags::InTitles,
        StartedRecords *started = nullptr);
    // The path that a playlist in folder stores for the entry in the form.
    static QString storedPath(const PlaylistEntry &entry, const QString &folder, EntryForm form);

    bool isEmpty() const;
    qsizetype size() const;
    // The records whose tags were read, for the text: the others are
    // written by no command.
    QList<MediaFile *> records() const;

    // Names each entry whose tag could not be read, which would be written as
    // if its file had none: without force that fails (true); with force they
    // are left out.
    bool refuseUnreadTags(bool force, Summary summary);
    // Keeps the entries of the records given only (those a text stores).
    void keep(const QList<MediaFile *> &records);
    // The later records after these.
    void append(EntryRecords &&later);
    // In the natural order of the key (PlaylistCommands::sortKeys()), equal
    // keys in their order, each entry's key taken once: the title as the tag
    // holds it (as the player shows the entry where it holds none), artist,
    // album, track, or path (the absolute one, for a relative path the
    // folder's of ofHeld); all but path need RecordTags::Kept. Whether any
    // entry moved.
    bool sortBy(const QString &key);

private:
    std::vector<BuiltRecord> m_records;
    // The folder that relative paths start from.
    QString m_folder;
};

#endif
