// SPDX-License-Identifier: MIT
// csvplaylist: opens and saves playlists through the playlist plugin, as the
// desktop player does. This executable is the plugin's host: it exports its
// tag source and its copy of the entry record to the plugin.
#include "commandline.h"
#include "entryfolder.h"
#include "location.h"
#include "messages.h"
#include "playlistcommands.h"
#include "playlistfile.h"
#include "pluginprobe.h"
#include "pluginset.h"
#include "readonlyfile.h"
#include "saveoperands.h"
#include "taglibmessages.h"
#include "textencoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace {

// The program's arguments as the system gave them.
QList<QByteArray> nativeArguments;

// The long names without their dashes, as QCommandLineOption takes them. The same constants
// declare the options, list them in the command table and read their values, so the three cannot
// drift apart.
const QString pluginOption = QStringLiteral("plugin");
const QString formatOption = QStringLiteral("format");
const QString quietOption = QStringLiteral("quiet");
const QString verboseOption = QStringLiteral("verbose");
const QString nullOption = QStringLiteral("null");
const QString relativeOption = QStringLiteral("relative");
const QString absoluteOption = QStringLiteral("absolute");
const QString retitleOption = QStringLiteral("retitle");
const QString appendOption = QStringLiteral("append");
const QString filesFromOption = QStringLiteral("files-from");
const QString forceOption = QStringLiteral("force");
const QString byOption = QStringLiteral("by");
const QString encodingOption = QStringLiteral("encoding");
const QString baseOption = QStringLiteral("base");
// The options whose value may follow as an argument of its own.
const QStringList valueOptions
    = {pluginOption, formatOption, encodingOption, filesFromOption, byOption, baseOption};

// Broken into lines by hand, because CommandLine::description() wraps only the commands' help and
// takes this text as it stands.
const QString summary
    = QStringLiteral("Opens, lists, checks and saves playlists through the playlist plugins, as the desktop\n"
                     "player does.");
// Also broken by hand. It is printed after the list of commands, which is why "see above" leads to
// the help of check.
const QString epilogue = QStringLiteral(
    "PLAYLIST - is standard input (open, list, check, convert's IN) or standard output (save,\n"
    "convert's OUT); the standard streams are CSV unless --format says otherwise. Rewrites\n"
    "(save, convert, prune, sort, dedup, relocate) are whole or not at all, one at a time;\n"
    "convert, sort and dedup fail on an entry whose file is missing unless --force. A\n"
    "rewrite keeps each entry's title from the playlist where it holds one (else from the\n"
    "tags) and its form: relative, absolute, or a URL as written. A rewrite in place that\n"
    "changes no entry leaves the file as it is (--verbose says so).\n"
    "Control characters in printed names are escaped as a shell reads them. -- ends the\n"
    "options.\n"
    "\n"
    "Exit status: 0 done, 1 failed (nothing changed), 2 usage error; check: see above.");

// The texts of the options and commands below are also the manual page's and
// the README's, word for word: the ctests manpage and readme-usage compare them.
QList<QCommandLineOption> commonOptions()
{
    // An option with a third text takes a value, which that text names in the usage; the others
    // are switches. A new option with a value must also join valueOptions, or nativeOperands()
    // would take its value for an operand.
    return {
        {pluginOption,
            QStringLiteral(
                "Load the playlist plugin <path>, or the plugins in the folder <path>, instead of "
                "those named by CSVPLAYLIST_PLUGINS or installed with csvplaylist. A plugin that is "
                "refused is named and the others serve."),
            QStringLiteral("path")},
        {formatOption,
            QStringLiteral("Read and write every playlist in the format <name> (a plugin's name in any case, "
                           "or an extension it states), whatever its extension; an existing file whose "
                           "extension no format states is still overwritten only with --force."),
            QStringLiteral("name")},
        {encodingOption,
            QStringLiteral("Read and write .m3u and .pls playlists (any letter case) in the encoding "
                           "<name>, any that the system's iconv knows, as ISO-8859-15, not UTF-8. Without "
                           "it such a playlist that is not valid UTF-8 is read as Windows-1252, with a "
                           "warning, and a rewrite keeps it so; .m3u8, CSV and XSPF are UTF-8, and a "
                           "byte-order mark names UTF-8, UTF-16 or UTF-32. An entry the encoding cannot "
                           "hold is not saved, as one the format cannot store."),
            QStringLiteral("name")},
        {quietOption, QStringLiteral("Show no warnings, only errors.")},
        {verboseOption, QStringLiteral("Also show the plugin's CONTENTS and SONG diagnostics.")},
    };
}

QList<QCommandLineOption> commandOptions()
{
    // Each of these needs at least one command that lists it in its options, as problemWith
    // refuses it for every command that does not.
    return {
        {nullOption,
            QStringLiteral("open: end each path with a NUL byte instead of a line break. save: the "
                           "--files-from list is NUL-separated, as find -print0 writes it.")},
        {relativeOption,
            QStringLiteral("save: store each path relative to the playlist's folder, so that a "
                           "library and its playlists can move together. convert, prune, sort, dedup, "
                           "relocate: write every entry that is no URL so.")},
        {absoluteOption,
            QStringLiteral("convert, prune, sort, dedup, relocate: write every entry that is no URL as "
                           "an absolute path.")},
        {retitleOption,
            QStringLiteral("convert, prune, sort, dedup, relocate: title every entry from its tag and "
                           "the title format of the settings file, not from the playlist.")},
        {appendOption,
            QStringLiteral(
                "save: add the entries after the existing playlist's entries, which stay as they are, "
                "in the same encoding and line ends.")},
        {filesFromOption,
            QStringLiteral("save: also add the files named in <file>, one a line (- for standard input)."),
            QStringLiteral("file")},
        {forceOption,
            QStringLiteral("save, convert, prune, sort, dedup, relocate: leave out what cannot go into "
                           "the playlist (a missing file, a path or URL the format cannot store), each "
                           "named in a warning, and write the rest instead of failing. prune: drop the "
                           "missing entries also when none of the playlist's files exists. relocate: "
                           "move the entries whose files are not under NEW too. It does not help a "
                           "playlist whose extension no plugin states: --format does.")},
        {byOption,
            QStringLiteral("sort: the key, one of title, artist, album, track, path (title by default)."),
            QStringLiteral("key")},
        {baseOption,
            QStringLiteral(
                "open, list, check, convert, prune, sort, dedup, relocate: relative entries name "
                "files under the folder <dir>, not beside the playlist, as in playlists whose "
                "entries are relative to a music folder; the rewrites and convert keep them relative to it."),
            QStringLiteral("dir")},
    };
}

// The operands after the command as the system gave them, found in the
// arguments as the parser takes them: options with a separate value skip
// it, "--" ends the options. Names that are no text in the locale's
// encoding are known by their bytes only.
QList<QByteArray> nativeOperands()
{
    // For "csvplaylist save --files-from list.txt out.csv a.mp3" this collects save, out.csv and
    // a.mp3, passing over list.txt as the option's value, and returns the last two.
    QList<QByteArray> operands;
    bool optionsEnded = false;
    // Starts at 1 to pass over the program's own name.
    for (qsizetype index = 1; index < nativeArguments.size(); ++index) {
        const QByteArray &argument = nativeArguments.at(index);
        // A lone "-" is an operand, as it names a standard stream. After "--" everything is one,
        // so a file named -a.mp3 can be given.
        if (optionsEnded || argument == "-" || !argument.startsWith('-')) {
            operands.append(argument);
        } else if (argument == "--") {
            // Only the first "--" ends the options; a second one is caught by the test above and
            // counts as an operand.
            optionsEnded = true;
        } else if (!argument.contains('=')
            && valueOptions.contains(QString::fromLatin1(argument.mid(argument.startsWith("--") ? 2 : 1)))) {
            // Passes over the value in the next argument. "--by=title" carries its value itself
            // and contains "=", so nothing is skipped after it.
            ++index;
        }
    }
    return operands.mid(1); // after the command's name
}

// Whether the operand is found from the current folder: a relative name,
// or the playlist "-", whose relative entries (read) or paths (saved) are
// relative to it. Another "-", convert's OUT, takes the entries as read; a
// URL names no file.
bool foundFromCurrentFolder(const QByteArray &operand, bool isPlaylist)
{
    // As the playlist, "-" needs the current folder because EntryFolder::of() falls back to it for
    // the standard streams.
    if (operand == "-")
        return isPlaylist;
    // The URL test is for the other operands only: a playlist's name is taken as a file name even
    // where it looks like a URL.
    return !operand.startsWith('/') && (isPlaylist || !Location::isUrl(QFile::decodeName(operand)));
}

// Whether the current folder serves the operands (the playlist first when
// playlistFirst). When it has been removed the system still finds names
// relative to it, but no absolute path can be made of them, and the paths
// shown and saved would stay relative: such operands are refused.
bool currentFolderServes(const QList<QByteArray> &operands, bool playlistFirst)
{
    // The folder is looked up only when some operand depends on it, so absolute names still work
    // from a removed folder.
    bool needed = false;
    for (qsizetype index = 0; index < operands.size() && !needed; ++index)
        needed = foundFromCurrentFolder(operands.at(index), playlistFirst && index == 0);
    if (!needed)
        return true;
    // Given no buffer, getcwd allocates one of the length needed, which must be released with
    // free; the unique_ptr does that on every way out.
    const std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
    if (folder)
        return true;
    // Copied at once, since building the message may change errno.
    const int error = errno;
    Messages::error(error == ENOENT
            ? QStringLiteral("the current folder no longer exists")
            : QStringLiteral("cannot find the current folder: ") + systemErrorText(error));
    return false;
}

// Works with two views of the same operands: the playlist's name as text, and the files as the
// bytes the system gave, so that a file whose name is no valid text can still be saved.
int save(PlaylistCommands &commands, const Invocation &invocation)
{
    const QList<QByteArray> native = nativeOperands();
    // Encoding the decoded name must give back the bytes typed. Where it does not, the text would
    // name another file, and the playlist would be written there.
    if (QFile::encodeName(invocation.operands.constFirst()) != native.value(0)) {
        Messages::error(QStringLiteral("the playlist's name is not valid text"));
        return EXIT_FAILURE;
    }
    // The first native operand is the playlist; with "save out.csv a.mp3 b.mp3" the two songs
    // remain.
    QList<QByteArray> files = native.mid(1);
    if (invocation.isSet(filesFromOption)) {
        QList<QByteArray> listed;
        QString errorString;
        // The list is read before anything is written, so a list that cannot be read leaves the
        // playlist untouched.
        if (!SaveOperands::readList(
                invocation.value(filesFromOption), invocation.isSet(nullOption), &listed, &errorString)) {
            Messages::error(errorString);
            return EXIT_FAILURE;
        }
        // main() checks only the operands of the command line, so the names from the list are
        // checked here. None of them is the playlist, hence false.
        if (!currentFolderServes(listed, false))
            return EXIT_FAILURE;
        // Listed files follow those named on the command line, which sets the order handed to the
        // save.
        files += listed;
    }
    SaveOptions options;
    options.relative = invocation.isSet(relativeOption);
    options.append = invocation.isSet(appendOption);
    options.force = invocation.isSet(forceOption);
    return commands.save(invocation.operands.constFirst(), files, options);
}

// How the rewrite writes the entries it keeps.
EntryChoices entryChoices(const Invocation &invocation)
{
    // With neither option the form stays as EntryChoices sets it. The order of the two tests does
    // not matter, as rewriteUsageProblem has already refused both together.
    EntryChoices choices;
    if (invocation.isSet(relativeOption))
        choices.form = EntryForm::Relative;
    else if (invocation.isSet(absoluteOption))
        choices.form = EntryForm::Absolute;
    choices.retitle = invocation.isSet(retitleOption);
    return choices;
}

QString rewriteUsageProblem(const Invocation &invocation)
{
    // The parser accepts the two options side by side, so their conflict has to be found here;
    // convert, prune, dedup and relocate use this check directly, and sort calls it after its own.
    if (invocation.isSet(relativeOption) && invocation.isSet(absoluteOption))
        return QStringLiteral("--relative and --absolute exclude each other");
    return QString();
}

QString saveUsageProblem(const Invocation &invocation)
{
    // The table asks for one operand only, because a list can stand in for the files: "save
    // out.csv" is refused here, while "save --files-from list out.csv" passes.
    const bool listGiven = invocation.isSet(filesFromOption);
    if (invocation.operands.size() < 2 && !listGiven)
        return QStringLiteral("wrong number of operands for save");
    // The table lets --null through for save, but there it describes the list alone, so without a
    // list it would have no effect.
    if (invocation.isSet(nullOption) && !listGiven)
        return QStringLiteral("--null is an option of open, and of save with --files-from");
    return QString();
}

std::vector<Command> commands()
{
    using Playlist = Command::Playlist;
    // Each entry fills the fields of Command by position: name, synopsis, help, options, least and
    // most operands, playlist, usageProblem, run and failureStatus. A field added in the middle of
    // the struct shifts every entry here. The last one may be left out, which gives EXIT_FAILURE.
    return {
        {QStringLiteral("open"), QStringLiteral("[--null] [--base DIR] PLAYLIST"),
            QStringLiteral("Print the absolute paths of the playlist's existing entries, and its streams, "
                           "one a line (with --null, each ended by a NUL byte, unescaped). Relative "
                           "entries name files beside the playlist."),
            {nullOption, baseOption}, 1, 1, Playlist::Read, nullptr,
            [](PlaylistCommands &commands, const Invocation &invocation) {
                // parse() has checked the operand count by the time a command runs, so
                // constFirst() and at() find their operands here and in the entries below.
                return commands.open(invocation.operands.constFirst(), invocation.isSet(nullOption));
            }},
        {QStringLiteral("list"), QStringLiteral("[--base DIR] PLAYLIST"),
            QStringLiteral("Print each existing entry as the player shows it: title, a tab, length in "
                           "seconds, a tab, absolute path."),
            {baseOption}, 1, 1, Playlist::Read, nullptr,
            [](PlaylistCommands &commands, const Invocation &invocation) {
                return commands.list(invocation.operands.constFirst());
            }},
        {QStringLiteral("check"), QStringLiteral("[--base DIR] PLAYLIST"),
            QStringLiteral("Print each missing entry as the playlist names it. Exit status 0 when all "
                           "are there, 1 when one is missing, 2 when the playlist cannot be read."),
            {baseOption}, 1, 1, Playlist::Read, nullptr,
            [](PlaylistCommands &commands, const Invocation &invocation) {
                // Status 1 is taken by a missing entry, so this entry alone sets a failureStatus,
                // which main() returns when the command cannot start or its output fails.
                return commands.check(invocation.operands.constFirst());
            },
            PlaylistCommands::checkTrouble},
        {QStringLiteral("save"),
            QStringLiteral(
                "[--relative] [--append] [--files-from FILE] [--null] [--force] PLAYLIST [FILE...]"),
            QStringLiteral("Write a playlist of the files, titled from their tags and the title format "
                           "of the settings file, one entry each. A folder adds the audio files under "
                           "it, at any depth, in natural order; a URL is kept as a stream. Every name "
                           "given must go into the playlist, or the save fails, changing nothing, "
                           "naming each that cannot and why; with --force the others are saved and "
                           "each left out is named in a warning. A playlist whose extension no plugin "
                           "states fails the save, also with --force, unless --format names a format."),
            {nullOption, relativeOption, appendOption, filesFromOption, forceOption}, 1, -1,
            Playlist::Written, saveUsageProblem, save},
        {QStringLiteral("convert"),
            QStringLiteral("[--relative|--absolute] [--retitle] [--force] [--base DIR] IN OUT"),
            QStringLiteral("Write the entries of IN as the playlist OUT, each in the format of its "
                           "extension; a relative entry stays relative, to the folder of OUT."),
            {relativeOption, absoluteOption, retitleOption, forceOption, baseOption}, 2, 2, Playlist::Read,
            rewriteUsageProblem,
            [](PlaylistCommands &commands, const Invocation &invocation) {
                // Playlist::Read concerns the first operand, so messages name IN as their subject
                // and not OUT.
                return commands.convert(invocation.operands.at(0), invocation.operands.at(1),
                    invocation.isSet(forceOption), entryChoices(invocation));
            }},
        {QStringLiteral("prune"),
            QStringLiteral("[--relative|--absolute] [--retitle] [--force] [--base DIR] PLAYLIST"),
            QStringLiteral("Drop the entries whose files are missing (streams stay), in place, and say "
                           "how many went. When none of the playlist's files exists, as when their "
                           "folder is not mounted, it fails, changing nothing, unless --force."),
            {relativeOption, absoluteOption, retitleOption, forceOption, baseOption}, 1, 1, Playlist::Read,
            rewriteUsageProblem,
            [](PlaylistCommands &commands, const Invocation &invocation) {
                // The playlist is both read and written here, yet the table marks it Read, so "-"
                // is called standard input in messages.
                return commands.prune(invocation.operands.constFirst(), invocation.isSet(forceOption),
                    entryChoices(invocation));
            }},
        {QStringLiteral("sort"),
            QStringLiteral("[--by title|artist|album|track|path] [--relative|--absolute] [--retitle] "
                           "[--force] [--base DIR] PLAYLIST"),
            QStringLiteral("Sort the entries in natural order (\"2\" before \"10\", any letter case, as file "
                           "managers sort), "
                           "stable, in place."),
            {byOption, relativeOption, absoluteOption, retitleOption, forceOption, baseOption}, 1, 1,
            Playlist::Read,
            [](const Invocation &invocation) {
                // The allowed keys come from PlaylistCommands, so this check and its message
                // follow any change made there.
                const QStringList keys = PlaylistCommands::sortKeys();
                // Without --by there is no key to check, and only the conflict of --relative and
                // --absolute remains. A wrong key is reported before that conflict.
                if (!invocation.isSet(byOption) || keys.contains(invocation.value(byOption)))
                    return rewriteUsageProblem(invocation);
                return QStringLiteral("sort --by takes %1").arg(keys.join(QStringLiteral(", ")));
            },
            [](PlaylistCommands &commands, const Invocation &invocation) {
                // The option is declared without a default value, so the default key has to be
                // supplied here.
                const QString key
                    = invocation.isSet(byOption) ? invocation.value(byOption) : QStringLiteral("title");
                return commands.sort(invocation.operands.constFirst(), key, invocation.isSet(forceOption),
                    entryChoices(invocation));
            }},
        {QStringLiteral("dedup"),
            QStringLiteral("[--relative|--absolute] [--retitle] [--force] [--base DIR] PLAYLIST"),
            QStringLiteral("Keep the first entry of each path, in place."),
            {relativeOption, absoluteOption, retitleOption, forceOption, baseOption}, 1, 1, Playlist::Read,
            rewriteUsageProblem,
            [](PlaylistCommands &commands, const Invocation &invocation) {
                return commands.dedup(invocation.operands.constFirst(), invocation.isSet(forceOption),
                    entryChoices(invocation));
            }},
        {QStringLiteral("relocate"),
            QStringLiteral("[--relative|--absolute] [--retitle] [--force] [--base DIR] OLD NEW PLAYLIST..."),
            QStringLiteral("Move each entry under the folder OLD to the same place under NEW, where its "
                           "file is there, in place, for a library that moved, and say how many moved. "
                           "Missing entries stay in their places. With a plugin that does not name "
                           "missing entries in their places, a playlist holding both missing entries "
                           "and entries that are there fails where an entry would move, changing "
                           "nothing."),
            {relativeOption, absoluteOption, retitleOption, forceOption, baseOption}, 3, -1, Playlist::None,
            rewriteUsageProblem,
            [](PlaylistCommands &commands, const Invocation &invocation) {
                // With "relocate OLD NEW a.csv b.csv" mid(2) gives both playlists, and the minimum
                // of 3 ensures at least one. Playlist::None is set because the first operand is a
                // folder, so no single playlist can be the subject from the start.
                return commands.relocate(invocation.operands.at(0), invocation.operands.at(1),
                    invocation.operands.mid(2), invocation.isSet(forceOption), entryChoices(invocation));
            }},
        {QStringLiteral("info"), QString(),
            QStringLiteral("Show the version, where the plugins were looked for, each plugin's file, name, "
                           "extensions and verification text, those refused, the settings file and the "
                           "settings as read."),
            {}, 0, 0, Playlist::None, nullptr,
            [](PlaylistCommands &commands, const Invocation &) { return commands.info(); }},
    };
}

// Where the plugins are: the folder the environment names, else the one
// installed with this executable, else the one built beside it, both found
// from this executable's own folder.
QString defaultPlugins()
{
    // A variable that is set but empty counts as not set.
    const QString named = qEnvironmentVariable("CSVPLAYLIST_PLUGINS");
    if (!named.isEmpty())
        return named;
    // applicationDirPath() needs the application object, so this must not be called before main()
    // has made it.
    const QDir programFolder(QCoreApplication::applicationDirPath());
    const QString installed = programFolder.filePath(QStringLiteral(CSVPLAYLIST_INSTALLED_PLUGINS));
    const QString built = programFolder.filePath(QStringLiteral(CSVPLAYLIST_BUILT_PLUGINS));
    // The installed folder is chosen when it exists and also when neither does; the built one
    // serves only where it alone is there.
    return QDir::cleanPath(QFileInfo::exists(installed) || !QFileInfo::exists(built) ? installed : built);
}

// The name that messages about the command's playlist give it.
QString subjectOf(const Command &command, const Invocation &invocation)
{
    // Tested before the operands are touched: info has none, and constFirst() needs a list that is
    // not empty.
    if (command.playlist == Command::Playlist::None)
        return QString();
    const QString playlist = invocation.operands.constFirst();
    if (playlist != QLatin1String("-"))
        return playlist;
    // Which stream "-" means depends on the command: save writes its playlist, the others with a
    // playlist read theirs.
    return command.playlist == Command::Playlist::Written ? QStringLiteral("standard output")
                                                          : QStringLiteral("standard input");
}

} // namespace

// Goes from arguments to exit status in a fixed order: parse and check the command line, set the
// process-wide encoding, base and message handling, load the plugins, check the current folder,
// run the command and flush its output. A usage error ends with CommandLine::usageError; a failure
// after that ends with the command's own failureStatus, so that check can keep 1 for missing
// entries.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // This program started again to load a plugin on trial.
    if (PluginProbe::isRequested(argc, argv))
        return PluginProbe::serve(argv);
    // Copied after the application object is made, since Qt may take arguments of its own out of
    // argv; the copy then matches the list that is parsed.
    for (int index = 0; index < argc; ++index)
        nativeArguments.append(QByteArray(argv[index]));
    QCoreApplication::setApplicationName(QStringLiteral("csvplaylist"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CSVPLAYLIST_VERSION));

    // Must outlive command and invocation, which point into its table and its parser.
    CommandLine commandLine(summary, epilogue, commonOptions(), commandOptions(), commands());
    // --help and --version end the process inside this call, so they work without any plugin.
    const Command *command = commandLine.parse(QCoreApplication::arguments());
    // parse() has already printed the problem, so only the status is left to return.
    if (!command)
        return CommandLine::usageError;
    const Invocation invocation = commandLine.invocation();
    // Checked before any plugin is loaded or file opened, so a mistyped encoding is a usage error
    // and touches nothing.
    if (invocation.isSet(encodingOption) && !TextEncoding::isKnown(invocation.value(encodingOption)))
        return CommandLine::usageFailure(
            QStringLiteral("iconv knows no encoding named %1").arg(invocation.value(encodingOption)));
    PlaylistFile::setCodePage(invocation.value(encodingOption));
    // A relative folder is resolved from the current directory, so this has to come before any
    // EntryFolder::run, which changes it.
    EntryFolder::setBase(invocation.value(baseOption));

    // Installed ahead of the plugins, so that --quiet and --verbose already apply to what is
    // reported while they load.
    Messages::install(invocation.isSet(quietOption), invocation.isSet(verboseOption));
    TagLibMessages::install();
    PluginSet plugins;
    // The default place is worked out only when --plugin is not given; the option replaces it and
    // does not add to it.
    const bool loaded
        = plugins.load(invocation.isSet(pluginOption) ? invocation.value(pluginOption) : defaultPlugins());
    // A plugin refused is named; the others still serve.
    for (const QString &error : plugins.errors()) {
        // Where loading succeeded a refusal is only a warning; where it failed the same texts are
        // errors, as they explain why the program ends.
        if (loaded)
            Messages::warning(error);
        else
            Messages::error(error);
    }
    // For check this is not 1, which a script would read as a missing entry.
    if (!loaded)
        return command->failureStatus;
    PlaylistCommands playlistCommands(plugins, invocation.value(formatOption));
    // Set only now, so that the messages about plugins above do not carry the playlist's name.
    Messages::setSubject(subjectOf(*command, invocation));
    // Uses the operands as bytes, since a name that is no valid text may be relative too. For
    // commands without a playlist operand, relocate for one, a first "-" gets no special meaning.
    if (!currentFolderServes(nativeOperands(), command->playlist != Command::Playlist::None))
        return command->failureStatus;
    // The status is kept, not returned at once, because the output still has to be flushed and may
    // fail.
    const int status = command->run(playlistCommands, invocation);
    Messages::reportRepeats();
    // Output that never arrived, on a full disk for one, is a failure too.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        // Standard output is buffered, so a failed write may show only at the flush, while
        // ferror() still tells of one that failed earlier. The subject is cleared because the
        // message is about the output and not the playlist.
        Messages::setSubject(QString());
        Messages::error(QStringLiteral("cannot write to standard output: ") + systemErrorText(errno));
        // Replaces the command's own status, even a 0, as its result did not fully reach the
        // reader.
        return command->failureStatus;
    }
    return status;
}
