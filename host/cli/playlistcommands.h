// SPDX-License-Identifier: MIT
#ifndef PLAYLISTCOMMANDS_H
#define PLAYLISTCOMMANDS_H

#include "entryrecords.h"
#include "playlistoperands.h"
#include "playlisttarget.h"
#include "startedrecords.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class FolderMove;
class PlaylistFormat;
class PluginSet;

// How save writes its playlist.
struct SaveOptions
{
    bool relative = false; // paths relative to the playlist's folder
    bool append = false; // after the existing playlist's lines, kept byte for byte
    bool force = false; // any target name; the storable entries when some are not
};

// How a rewrite writes the entries it keeps.
struct EntryChoices
{
    EntryForm form = EntryForm::AsHeld;
    bool retitle = false; // every entry titled from its tag, not the playlist
};

// The command-line host's commands, run with the loaded plugins. Each
// playlist is read or written in the format that its extension names, as the
// player picks it, or in the one asked for by name. The name "-"
// is standard input (open, list, check) or standard output (save). Output
// goes to standard output, messages through Messages with the playlist as
// their subject. Each returns the exit status: 0 done, 1 failed (a failed
// save changes nothing); check gives 1 when an entry is missing and
// checkTrouble when it cannot tell, as cmp and diff do. The commands that
// write go through the same stages: their operands (PlaylistOperands), the
// records of their entries, built once (EntryRecords, SaveRecords), the text
// of those (PlaylistEncoder) and the playlist written (PlaylistTarget).
class PlaylistCommands
{
public:
    static constexpr int checkTrouble = 2;

    // format, when not empty, names the format of every playlist: a plugin's
    // name or an extension its format states.
    PlaylistCommands(const PluginSet &plugins, const QString &format);

    // The absolute paths of the playlist's existing entries, one a line with
    // control characters escaped, or each ended by a NUL byte and as they
    // are. Relative entries name files beside the playlist (beside the
    // current directory for standard input).
    int open(const QString &playlist, bool nullTerminated);
    // Each existing entry as the host's record shows it: title, a tab, the
    // length in seconds, a tab, the absolute path. An entry whose tag cannot
    // be read for a reason of the system's is named instead, and fails it.
    int list(const QString &playlist);
    // Each missing entry, as the playlist names it.
    int check(const QString &playlist);
    // Writes a playlist of the files (SaveOperands::entries), titled from
    // their tags and the settings file, one line each, ending in a line break.
    int save(const QString &playlist, const QList<QByteArray> &files, const SaveOptions &options);
    // The playlist rewritten without the entries whose files are missing;
    // without force, refused when none of its local files exists, as when
    // their folder is not mounted.
    int prune(const QString &playlist, bool force, const EntryChoices &choices);
    // The playlist rewritten with the first entry of each path only.
    int dedup(const QString &playlist, bool force, const EntryChoices &choices);
    // The keys sort takes.
    static QStringList sortKeys();
    // The playlist rewritten in the natural order of the key (one of
    // sortKeys()), entries of equal keys in their order.
    int sort(const QString &playlist, const QString &key, bool force, const EntryChoices &choices);
    // The input's entries written as the output playlist, in its format;
    // relative ones relative to the output's folder.
    int convert(const QString &input, const QString &output, bool force, const EntryChoices &choices);
    // Each playlist rewritten with its entries under the folder oldFolder
    // moved to the same place under newFolder, where the file is there (with
    // force, every one), missing entries kept in their places. With a
    // plugin without the entry interface, a playlist holding both entries
    // that are there and missing ones is refused where an entry would move:
    // decode does not tell where the missing ones stand among the others.
    // 1 when any playlist failed.
    int relocate(const QString &oldFolder, const QString &newFolder, const QStringList &playlists, bool force,
        const EntryChoices &choices);
    // Every rewrite keeps each entry's title where the playlist gives one
    // and its form (EntryChoices). A rewrite (dedup, sort, convert) without
    // force fails when an entry's
    // file is missing, as the entry could not be kept. Save and the rewrites
    // fail, naming them, when tags cannot be read for a reason of the
    // system's (EACCES, EMFILE, EIO...), rather than write those entries as
    // untagged; with force such entries are left out. Neither writes over an
    // existing file whose extension no format states without force, whatever
    // format is asked for. A rewrite in place (prune, dedup, sort, relocate,
    // convert to its input) that changes no entry leaves the file as it is,
    // and says so with --verbose.

    // The program's version; where the plugins were looked for; each plugin's file, name,
    // extensions and verification text; those refused; and the settings
    // file with the settings read from it.
    int info();

private:
    struct RewriteOptions
    {
        bool prune = false; // entries whose files are missing go, and are counted
        bool force = false; // entries that cannot be kept go, each named
        bool firstOfEachPath = false; // dedup's
        QString sortKey; // sort's; empty: the entries' order
        EntryChoices choices;
    };
    enum class Outcome { Written, Unchanged, Failed };
    // A playlist opened to be rewritten in place.
    struct Rewrite
    {
        PlaylistFormat *format = nullptr;
        PlaylistTarget target;
        HeldEntries held;
        // The records started as the entries were read, where the rewrite
        // needs them whatever the entries are.
        std::unique_ptr<StartedRecords> started;
    };
    // Takes the playlist's lock and reads its entries; false, said, when it
    // is no file that can be rewritten in place. With recordsFor, their
    // records are started as they are read, as writeEntries builds them for
    // those options.
    bool openRewrite(const QString &playlist, bool force, Rewrite *rewrite,
        const RewriteOptions *recordsFor = nullptr) const;
    // The records that writeEntries builds for the options, started as the
    // entries are read, for a playlist written as target.
    static std::unique_ptr<StartedRecords> startRecords(const QString &target, const RewriteOptions &options);
    // Writes the playlist anew in its format, encoding and line ends from
    // the entries it holds, as the options leave them.
    int rewrite(const QString &playlist, const RewriteOptions &options);
    // Writes the entries in the forms and with the titles the options say
    // (EntryRecords::ofHeld), sorted as they say, in place of the target's
    // old text; a playlist of no entries is the format's text of none. With
    // sameEntries, the entries are those the target holds: unless the
    // options drop, move or change some, nothing is written. The records
    // are started's where it started them for these entries.
    Outcome writeEntries(PlaylistFormat *format, PlaylistTarget &target, QList<PlaylistEntry> entries,
        const RewriteOptions &options, bool sameEntries, StartedRecords *started = nullptr);
    int relocateIn(const FolderMove &move, const QString &playlist, const RewriteOptions &options);
    // The exit status of a rewrite; one that changed nothing says so with
    // --verbose.
    static int statusOf(Outcome outcome);

    const PluginSet &m_plugins;
    const PlaylistOperands m_operands;
};

#endif
