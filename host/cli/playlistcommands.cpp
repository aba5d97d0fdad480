// SPDX-License-Identifier: MIT
#include "playlistcommands.h"

#include "entryfolder.h"
#include "entryrecords.h"
#include "foldermove.h"
#include "location.h"
#include "mediafile.h"
#include "messages.h"
#include "playersettings.h"
#include "playlistencoder.h"
#include "playlistfile.h"
#include "playlistformat.h"
#include "playlisttarget.h"
#include "pluginloader.h"
#include "pluginset.h"
#include "printable.h"
#include "readonlyfile.h"
#include "recordbuilder.h"
#include "saverecords.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

namespace {

// Every sort key but the path is read from the tag.
RecordTags recordTagsFor(const QString &sortKey)
{
    // An empty key means no sort and counts with "path": both give InTitles, while "album" gives
    // Kept.
    const bool tagKeys = !sortKey.isEmpty() && sortKey != QLatin1String("path");
    return tagKeys ? RecordTags::Kept : RecordTags::InTitles;
}

void printLine(const QByteArray &line, char end = '\n')
{
    // The size is passed along, so a zero byte inside the line does not cut it short.
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc(end, stdout);
}

// The line as it is: callers make what they print printable.
void printLine(const QString &line)
{
    printLine(QFile::encodeName(line));
}

// The first entry of each path, in order.
QList<PlaylistEntry> firstOfEachPath(const QList<PlaylistEntry> &entries)
{
    QList<PlaylistEntry> kept;
    QSet<QString> seen;
    for (const PlaylistEntry &entry : entries) {
        // Paths are compared as exact strings: "a.mp3" and "A.mp3" both stay.
        if (!seen.contains(entry.resolved)) {
            seen.insert(entry.resolved);
            kept.append(entry);
        }
    }
    return kept;
}

// The entries whose files are there, and the streams.
QList<PlaylistEntry> thereOnly(const QList<PlaylistEntry> &entries)
{
    QList<PlaylistEntry> there;
    std::copy_if(entries.cbegin(), entries.cend(), std::back_inserter(there),
        [](const PlaylistEntry &entry) { return entry.exists; });
    return there;
}

// Whether prune would drop every local file of the playlist, as when the
// folder of its library is not mounted: refused, said, without force.
bool everyFileMissing(const HeldEntries &held, bool force)
{
    const qsizetype missing = held.missingCount();
    if (missing == 0 || force)
        return false;
    // A stream counts as there but tells nothing about the folder, so it is left out: with 3
    // missing files and 1 stream the prune is still refused.
    const bool anyFileThere = std::any_of(held.entries.cbegin(), held.entries.cend(),
        [](const PlaylistEntry &entry) { return entry.exists && !Location::isUrl(entry.resolved); });
    if (anyFileThere)
        return false;
    Messages::error((missing == 1 ? QStringLiteral("its 1 file does not exist")
                                  : QStringLiteral("none of its %1 files exist").arg(missing))
        + QStringLiteral(": is the folder mounted? --force prunes anyway"));
    return true;
}

} // namespace

PlaylistCommands::PlaylistCommands(const PluginSet &plugins, const QString &format)
    : m_plugins(plugins)
    , m_operands(plugins, format)
{}

// The paths are collected before the first is printed, so a playlist that cannot be read leaves
// standard output empty.
int PlaylistCommands::open(const QString &playlist, bool nullTerminated)
{
    QStringList paths;
    if (!m_operands.entries(playlist, &paths))
        return EXIT_FAILURE;
    for (const QString &path : paths) {
        // Ended by a zero byte, which no file name can hold, a path goes out unescaped, as its
        // exact bytes. Ended by a line break it is escaped, or a break within the name would look
        // like two entries.
        if (nullTerminated)
            printLine(QFile::encodeName(path), '\0');
        else
            printLine(printable(path));
    }
    return EXIT_SUCCESS;
}

int PlaylistCommands::list(const QString &playlist)
{
    // Each record is started as its entry is found, while the format still
    // looks the others up.
    RecordBuilder builder;
    // The callback only hands paths to the builder; finish() below then gives the records of them
    // all.
    if (!m_operands.foundEntries(playlist, [&builder](const QString &path) { builder.add(path); }))
        return EXIT_FAILURE;
    EntryRecords records(builder.finish().records);
    for (const MediaFile *record : records.records()) {
        // Title and path are escaped before they are joined, so a tab within a title cannot pass
        // for a column's end.
        printLine(printable(record->title()) + QLatin1Char('\t') + QString::number(record->length())
            + QLatin1Char('\t') + printable(record->path()));
    }
    // An entry whose tag could not be read is named instead of shown untagged.
    return records.refuseUnreadTags(false, EntryRecords::Summary::None) ? EXIT_FAILURE : EXIT_SUCCESS;
}

// Three results: checkTrouble where the entries cannot be had at all, EXIT_FAILURE where some are
// missing, EXIT_SUCCESS where none is. The missing paths are this command's result and go to
// standard output, not through Messages.
int PlaylistCommands::check(const QString &playlist)
{
    QStringList paths;
    QStringList missing;
    if (!m_operands.entries(playlist, &paths, &missing))
        return checkTrouble;
    for (const QString &path : missing)
        printLine(printable(path));
    return missing.isEmpty() ? EXIT_SUCCESS : EXIT_FAILURE;
}

// Checks everything that can refuse the files before the first write, then takes one of four ways
// out: edits to the old text, entries added after it, old and new entries written anew, or the new
// text alone.
int PlaylistCommands::save(
    const QString &playlist, const QList<QByteArray> &files, const SaveOptions &options)
{
    PlaylistFormat *format = m_operands.targetFormat(playlist, options.force);
    if (!format)
        return EXIT_FAILURE;
    PlaylistTarget output;
    // Opened before the records are made, as they need the target's path for relative entries and
    // the encoder needs its code page.
    if (!output.open(playlist,
            options.append ? PlaylistOutput::OldText::Continued : PlaylistOutput::OldText::Replaced))
        return EXIT_FAILURE;
    std::optional<EntryRecords> records
        = SaveRecords::of(files, output.target(), options.relative, options.force);
    if (!records || records->refuseUnreadTags(options.force, EntryRecords::Summary::OffersForce))
        return EXIT_FAILURE;
    const PlaylistEncoder text(format, output.codePage());
    QString written;
    QList<MediaFile *> stored;
    // stored receives the records that went into the text; the append ways below work from it and
    // not from all records.
    if (!text.of(records->records(), options.force, &written, &stored))
        return EXIT_FAILURE;
    // An append changes the old text as the format says, or puts the new
    // entries' text after it where the format's text is a head (its text of
    // no entries) and then the entries; other formats are written anew, the
    // old entries first.
    const bool append = options.append && !output.oldText().isEmpty();
    // Asked first: a format that edits its text gets the old text and the new records only, and
    // the true tells it that they are added to what is there.
    if (append && text.edits()) {
        QList<PlaylistTextEdit> edits;
        return text.editsOf(output.oldText(), output.target(), stored, true, &edits)
                && output.writeEdited(edits)
            ? EXIT_SUCCESS
            : EXIT_FAILURE;
    }
    QString entriesText;
    // The true adds entriesText after the old text; the other calls of write in this file pass
    // false and give the whole text.
    if (append && text.follows(written, &entriesText))
        return output.write(entriesText, true) ? EXIT_SUCCESS : EXIT_FAILURE;
    if (append) {
        HeldEntries old;
        // The old text is read in the output's own format. Without force a missing old entry stops
        // the append, since thereOnly below would drop it.
        if (!PlaylistOperands::heldEntriesOfText(format, output.target(), output.oldText(), &old)
            || PlaylistOperands::missingRefused(old.missing(), options.force))
            return EXIT_FAILURE;
        // The old entries keep their titles and forms.
        std::optional<EntryRecords> all = EntryRecords::ofHeld(
            thereOnly(old.entries), EntryFolder::of(output.target()), EntryForm::AsHeld, false);
        if (!all)
            return EXIT_FAILURE;
        // Narrows the new records to those that the format took, before they join the old ones.
        records->keep(stored);
        all->append(std::move(*records));
        // The tags are checked again because the old entries' records have joined since the first
        // check. The text made here holds old and new entries and replaces the one in written.
        if (all->refuseUnreadTags(options.force, EntryRecords::Summary::OffersForce)
            || !text.of(all->records(), options.force, &written))
            return EXIT_FAILURE;
    }
    // Reached by a plain save, by an append to an empty playlist, whose text is then the whole,
    // and by an append that was made anew above.
    return output.write(written, false) ? EXIT_SUCCESS : EXIT_FAILURE;
}

// The last stage of rewrite, convert and relocateIn. sameEntries says that the entries are the
// ones the playlist holds already, in their order; only then can the result be Unchanged, with
// nothing written. started holds records begun while the playlist was read, or is null.
PlaylistCommands::Outcome PlaylistCommands::writeEntries(PlaylistFormat *format, PlaylistTarget &target,
    QList<PlaylistEntry> entries, const RewriteOptions &options, bool sameEntries, StartedRecords *started)
{
    // A form or the tags' titles asked for may change any entry.
    sameEntries = sameEntries && options.choices.form == EntryForm::AsHeld && !options.choices.retitle;
    // Left before any record is built here: a dedup that finds no repeat ends at this point.
    if (sameEntries && options.sortKey.isEmpty())
        return Outcome::Unchanged;
    std::optional<EntryRecords> built = EntryRecords::ofHeld(entries, EntryFolder::of(target.target()),
        options.choices.form, options.choices.retitle, recordTagsFor(options.sortKey), started);
    if (!built)
        return Outcome::Failed;
    EntryRecords &records = *built;
    // The records hold one copy of each path; the entries' copies of the
    // repeated ones go before the text is made.
    entries.clear();
    // Counted before refuseUnreadTags, so that records gone since show up below: with 10 built and
    // 9 left the playlist is written, even if the sort moved nothing.
    const qsizetype builtCount = records.size();
    if (records.refuseUnreadTags(options.force, EntryRecords::Summary::OffersForce))
        return Outcome::Failed;
    const bool moved = !options.sortKey.isEmpty() && records.sortBy(options.sortKey);
    // A sort of a playlist already in that order ends here and leaves the file alone.
    if (sameEntries && !moved && records.size() == builtCount)
        return Outcome::Unchanged;
    const PlaylistEncoder text(format, target.codePage());
    // Stands as the text where no record was built, as when every entry was pruned.
    QString written = text.ofNone();
    QList<MediaFile *> stored;
    // Asks for builtCount and not for the present size: where records were built but none is left,
    // the encoder still decides whether the write goes on.
    if (builtCount > 0 && !text.of(records.records(), options.force, &written, &stored))
        return Outcome::Failed;
    // The format keeps what the old playlist holds beyond its entries.
    if (text.edits() && !target.oldText().isEmpty()) {
        // Unlike the append in save, this passes false: stored is the whole new playlist and not
        // an addition to the old one.
        QList<PlaylistTextEdit> edits;
        return text.editsOf(target.oldText(), target.target(), stored, false, &edits)
                && target.writeEdited(edits)
            ? Outcome::Written
            : Outcome::Failed;
    }
    // The text ends in its line break here, where it is this stage's alone
    // and grows in place: the write would add it to a copy.
    if (!written.endsWith(QLatin1Char('\n')))
        written += QLatin1Char('\n');
    return target.write(written, false) ? Outcome::Written : Outcome::Failed;
}

// Unchanged counts as success, so a script can run the same command twice; the note shows in
// verbose mode only.
int PlaylistCommands::statusOf(Outcome outcome)
{
    if (outcome == Outcome::Unchanged)
        Messages::note(QStringLiteral("no entry changes: the playlist is left as it is"));
    return outcome == Outcome::Failed ? EXIT_FAILURE : EXIT_SUCCESS;
}

std::unique_ptr<StartedRecords> PlaylistCommands::startRecords(
    const QString &target, const RewriteOptions &options)
{
    // Folder, form and tags are worked out as writeEntries does for ofHeld. Keep the two alike, or
    // the records begun here would not be the ones asked for there.
    return std::make_unique<StartedRecords>(
        EntryFolder::of(target), options.choices.form, recordTagsFor(options.sortKey));
}

// Fills rewrite step by step: format, target, started records, then the held entries. After a
// false it may be filled in part, and the callers return at once. Without recordsFor no record is
// begun and started stays null.
bool PlaylistCommands::openRewrite(
    const QString &playlist, bool force, Rewrite *rewrite, const RewriteOptions *recordsFor) const
{
    rewrite->format = m_operands.targetFormat(playlist, force);
    if (!rewrite->format)
        return false;
    if (playlist == EntryFolder::standardStream) {
        Messages::error(QStringLiteral("a standard stream cannot be rewritten in place"));
        return false;
    }
    // Looked up under the resolved name and before the target is opened, so a playlist that is not
    // there is refused with the system's own text for ENOENT.
    if (!QFileInfo::exists(PlaylistFile::resolved(playlist))) {
        Messages::error(QStringLiteral("cannot read: ") + systemErrorText(ENOENT));
        return false;
    }
    if (!rewrite->target.open(playlist, PlaylistOutput::OldText::Rewritten))
        return false;
    PlaylistOperands::EntryRead read;
    if (recordsFor) {
        // The record builder needs the target's path, so it can only be made once the target is
        // open. rewrite owns it; the callback borrows the pointer.
        rewrite->started = startRecords(rewrite->target.target(), *recordsFor);
        read = [started = rewrite->started.get()](const PlaylistEntry &entry) { started->add(entry); };
    }
    // Decodes the text that the opened target holds, the same one that writeEntries later has
    // edited, so entries and edits agree.
    return PlaylistOperands::heldEntriesOfText(
        rewrite->format, rewrite->target.target(), rewrite->target.oldText(), &rewrite->held, read);
}

// Shared by prune, dedup and sort, which differ only in the options they set. Entries are filtered
// first, then handed to writeEntries, which sorts if a key is set.
int PlaylistCommands::rewrite(const QString &playlist, const RewriteOptions &options)
{
    Rewrite opened;
    // A sort builds every entry's record, whatever the entries are.
    if (!openRewrite(playlist, options.force, &opened, options.sortKey.isEmpty() ? nullptr : &options))
        return EXIT_FAILURE;
    // Taken while held still has its entries; they are moved out below, and the count is needed
    // again for the closing message.
    const QStringList missing = opened.held.missing();
    // Missing files are what prune is for, so it stops only where no local file is left. The other
    // commands stop at any missing entry unless forced, and then drop it as well.
    if (options.prune ? everyFileMissing(opened.held, options.force)
                      : PlaylistOperands::missingRefused(missing, options.force))
        return EXIT_FAILURE;
    // With 12 entries held and 2 of them missing, 10 remain and the playlist counts as changed.
    const qsizetype held = opened.held.entries.size();
    QList<PlaylistEntry> entries = thereOnly(std::exchange(opened.held.entries, {}));
    if (options.firstOfEachPath)
        entries = firstOfEachPath(entries);
    // Comparing the sizes is enough, as both filters above only leave entries out and keep the
    // order of the rest.
    const bool sameEntries = entries.size() == held;
    const Outcome outcome = writeEntries(
        opened.format, opened.target, std::move(entries), options, sameEntries, opened.started.get());
    // Said only after the write succeeded. The other commands drop missing entries under force
    // too, but do not count them here.
    if (outcome == Outcome::Written && options.prune && !missing.isEmpty())
        Messages::warning(missing.size() == 1
                ? QStringLiteral("1 missing entry dropped")
                : QStringLiteral("%1 missing entries dropped").arg(missing.size()));
    return statusOf(outcome);
}

int PlaylistCommands::prune(const QString &playlist, bool force, const EntryChoices &choices)
{
    RewriteOptions options;
    options.prune = true;
    options.force = force;
    options.choices = choices;
    return rewrite(playlist, options);
}

int PlaylistCommands::dedup(const QString &playlist, bool force, const EntryChoices &choices)
{
    RewriteOptions options;
    options.force = force;
    // Of entries with the same resolved path the first keeps its place and the later ones go.
    options.firstOfEachPath = true;
    options.choices = choices;
    return rewrite(playlist, options);
}

// Of these names recordTagsFor singles out "path"; a new key that needs no tag would have to be
// added there too.
QStringList PlaylistCommands::sortKeys()
{
    return {QStringLiteral("title"), QStringLiteral("artist"), QStringLiteral("album"),
        QStringLiteral("track"), QStringLiteral("path")};
}

int PlaylistCommands::sort(
    const QString &playlist, const QString &key, bool force, const EntryChoices &choices)
{
    RewriteOptions options;
    options.force = force;
    // The key must not be empty: rewrite takes an empty one for no sort at all.
    options.sortKey = key;
    options.choices = choices;
    return rewrite(playlist, options);
}

// Works on two playlists, so the subject of the messages is switched with each step: output,
// input, then output again. A message sent between the switches names the side that it is about.
int PlaylistCommands::convert(
    const QString &input, const QString &output, bool force, const EntryChoices &choices)
{
    const QString inputSubject
        = input == EntryFolder::standardStream ? QStringLiteral("standard input") : input;
    const QString outputSubject
        = output == EntryFolder::standardStream ? QStringLiteral("standard output") : output;
    Messages::setSubject(outputSubject);
    PlaylistFormat *format = m_operands.targetFormat(output, force);
    if (!format)
        return EXIT_FAILURE;
    // The output's lock first: the input may be the same playlist, whose
    // text a format may keep.
    const bool sameName = input != EntryFolder::standardStream && output != EntryFolder::standardStream
        && PlaylistFile::resolved(input) == PlaylistFile::resolved(output);
    PlaylistTarget written;
    // Where both names resolve to the same playlist the old text is opened as Rewritten, like in
    // the other commands that change a playlist in place; otherwise it is to be replaced.
    if (!written.open(
            output, sameName ? PlaylistOutput::OldText::Rewritten : PlaylistOutput::OldText::Replaced))
        return EXIT_FAILURE;
    Messages::setSubject(inputSubject);
    // A playlist converted to itself holds the entries it held, in its format.
    const bool inPlace = input != EntryFolder::standardStream && output != EntryFolder::standardStream
        && PlaylistFile::resolved(input) == written.target();
    RewriteOptions options;
    options.force = force;
    options.choices = choices;
    // Converted to another playlist, every entry that is there is written.
    std::unique_ptr<StartedRecords> started;
    PlaylistOperands::EntryRead read;
    // In place, writeEntries may find that nothing changes and need no records, so none are begun
    // early.
    if (!inPlace) {
        started = startRecords(written.target(), options);
        read = [&started](const PlaylistEntry &entry) { started->add(entry); };
    }
    HeldEntries held;
    // The input is read only now, after the output is open. Its missing entries are refused under
    // the input's name.
    if (!m_operands.heldEntries(input, &held, read)
        || PlaylistOperands::missingRefused(held.missing(), force))
        return EXIT_FAILURE;
    Messages::setSubject(outputSubject);
    // Entries that force lets thereOnly drop are a change, so the playlist is left alone only in
    // place and with none missing.
    const bool noneMissing = held.missingCount() == 0;
    return statusOf(writeEntries(
        format, written, thereOnly(held.entries), options, inPlace && noneMissing, started.get()));
}

// Each playlist is handled on its own: one that fails does not stop those after it, but makes the
// final status a failure. Of three playlists with a bad second one, the first and third are still
// relocated.
int PlaylistCommands::relocate(const QString &oldFolder, const QString &newFolder,
    const QStringList &playlists, bool force, const EntryChoices &choices)
{
    const FolderMove move(oldFolder, newFolder);
    RewriteOptions options;
    options.force = force;
    options.choices = choices;
    int status = EXIT_SUCCESS;
    for (const QString &playlist : playlists) {
        // A standard stream gets a readable name here, under which openRewrite then refuses it.
        Messages::setSubject(
            playlist == EntryFolder::standardStream ? QStringLiteral("standard input") : playlist);
        if (relocateIn(move, playlist, options) != EXIT_SUCCESS)
            status = EXIT_FAILURE;
    }
    return status;
}

// Moves the entries' paths in memory, then writes the playlist once. Unlike rewrite it neither
// refuses nor drops missing entries: files already moved away are missing at their old place, and
// those entries are the ones to change.
int PlaylistCommands::relocateIn(
    const FolderMove &move, const QString &playlist, const RewriteOptions &options)
{
    Rewrite opened;
    // No records are begun, since it is not known yet whether an entry moves.
    if (!openRewrite(playlist, options.force, &opened))
        return EXIT_FAILURE;
    qsizetype moved = 0;
    qsizetype stayed = 0; // under the old folder, with no file under the new one
    QList<PlaylistEntry> entries = std::exchange(opened.held.entries, {});
    for (PlaylistEntry &entry : entries) {
        // Streams and entries without a resolved path lie in no folder; they are kept as they are.
        if (entry.resolved.isNull() || Location::isUrl(entry.resolved))
            continue;
        const QString target = move.moved(entry.resolved);
        if (target.isNull())
            continue;
        // An entry moves only if its file is found at the new place; force skips the look. With /a
        // moved to /b, /a/x.mp3 stays and is counted where /b/x.mp3 is not there.
        if (!options.force && !QFileInfo::exists(target)) {
            ++stayed;
            continue;
        }
        // An entry that the move leaves where it was (NEW is OLD) has not moved.
        if (target == entry.resolved)
            continue;
        // Only the path changes. The entry's exists still tells of the old place, and the count of
        // missing entries below needs it so, as it is about how the playlist was read.
        entry.resolved = target;
        ++moved;
    }
    // Without the entry interface, decode tells where the entries that are
    // there stand among each other, and the missing ones, but not the ones
    // among the others.
    const qsizetype missing = std::count_if(
        entries.cbegin(), entries.cend(), [](const PlaylistEntry &entry) { return !entry.exists; });
    // With 10 entries, 3 of them missing and inOrder false, a single moved entry is enough to
    // refuse; with all 10 missing the move goes on. Force makes no difference here, as it cannot
    // supply the order.
    if (!opened.held.inOrder && moved > 0 && missing < entries.size()) {
        Messages::error(QStringLiteral("%1 of its %2 entries missing: this plugin tells the order only "
                                       "of a playlist whose entries are all there or all missing; "
                                       "nothing changed")
                            .arg(missing)
                            .arg(entries.size()));
        return EXIT_FAILURE;
    }
    // With no entry moved this may end as Unchanged, unless another form or new titles were asked
    // for.
    const Outcome outcome
        = writeEntries(opened.format, opened.target, std::move(entries), options, moved == 0);
    if (outcome == Outcome::Written)
        Messages::warning(moved == 1 ? QStringLiteral("1 entry relocated")
                                     : QStringLiteral("%1 entries relocated").arg(moved));
    // Told for an unchanged playlist too, where it explains why nothing moved, but not after a
    // failure.
    if (outcome != Outcome::Failed && stayed > 0)
        Messages::warning(stayed == 1
                ? QStringLiteral(
                    "1 entry stays, as its file is not in the new folder; --force moves it anyway")
                : QStringLiteral("%1 entries stay, as their files are not in the new folder; --force moves "
                                 "them anyway")
                      .arg(stayed));
    return statusOf(outcome);
}

// Prints one "key: value" line for each fact on standard output and returns success throughout:
// refused plugins and unreadable settings are shown as facts, not as failures of the command.
int PlaylistCommands::info()
{
    printLine(QStringLiteral("version: ") + QCoreApplication::applicationVersion());
    printLine(QStringLiteral("plugins: ") + printable(m_plugins.location()));
    // Each loaded plugin gives four lines in a fixed order, and its "plugin: " line marks where
    // the next one starts.
    for (const std::unique_ptr<PluginLoader> &plugin : m_plugins.plugins()) {
        PlaylistFormat *format = plugin->format();
        printLine(QStringLiteral("plugin: ") + printable(plugin->fileName()));
        printLine(QStringLiteral("name: ") + printable(format->name()));
        printLine(QStringLiteral("extensions: ") + printable(format->getExtensions().join(QLatin1Char(' '))));
        printLine(plugin->verificationText());
    }
    for (const QString &error : m_plugins.errors())
        printLine(QStringLiteral("refused: ") + printable(error));

    const PlayerSettings settings = PlayerSettings::read();
    // Stays empty for any other state of the file, so the path below is then printed with nothing
    // after it.
    QString state;
    if (settings.fileState == PlayerSettings::FileState::Missing)
        state = QStringLiteral(" (missing: the defaults apply)");
    else if (settings.fileState == PlayerSettings::FileState::NotRegular)
        state = QStringLiteral(" (not a regular file: the defaults apply)");
    else if (settings.fileState == PlayerSettings::FileState::Unreadable)
        state = QStringLiteral(" (cannot be read: the defaults apply)");
    // Only the path is escaped; the state is one of the fixed texts above.
    printLine(QStringLiteral("settings: ") + printable(settings.filePath) + state);
    printLine(QStringLiteral("load_metadata: ")
        + (settings.useMetadata ? QStringLiteral("true") : QStringLiteral("false")));
    printLine(QStringLiteral("title_format: ") + printable(settings.titleFormat));
    return EXIT_SUCCESS;
}
