// SPDX-License-Identifier: MIT
// csvplaylist: opens and saves playlists through the playlist plugin, as the
// desktop player does. This executable is the plugin's host: it exports its
// tag source and its copy of the entry record to the plugin.
#include "commandline.h"
#include "messages.h"
#include "playlistcommands.h"
#include "pluginprobe.h"
#include "pluginset.h"
#include "readonlyfile.h"
#include "saveoperands.h"
#include "taglibmessages.h"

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

const QString pluginOption = QStringLiteral("plugin");
const QString formatOption = QStringLiteral("format");
const QString quietOption = QStringLiteral("quiet");
const QString verboseOption = QStringLiteral("verbose");
const QString nullOption = QStringLiteral("null");
const QString relativeOption = QStringLiteral("relative");
const QString appendOption = QStringLiteral("append");
const QString filesFromOption = QStringLiteral("files-from");
const QString forceOption = QStringLiteral("force");
const QString byOption = QStringLiteral("by");
// The options whose value may follow as an argument of its own.
const QStringList valueOptions = {pluginOption, formatOption, filesFromOption, byOption};

const QString summary
    = QStringLiteral("Opens, lists, checks and saves playlists through the playlist plugin, as the desktop\n"
                     "player does.");
const QString epilogue = QStringLiteral(
    "PLAYLIST - is standard input (open, list, check, convert's IN) or standard output (save,\n"
    "convert's OUT); the standard streams are CSV unless --format says otherwise. Rewrites\n"
    "(save, convert, prune, sort, dedup) are whole or not at all, one at a time. Control\n"
    "characters in printed names are escaped as a shell reads them. -- ends the options.\n"
    "\n"
    "Exit status: 0 done, 1 failed (nothing changed), 2 usage error; check: see above.");

QList<QCommandLineOption> commonOptions()
{
    return {
        {pluginOption,
            QStringLiteral("Load the playlist plugin <path>, or the plugins in the folder <path>, instead of "
                           "those in $CSVPLAYLIST_PLUGINS or installed with csvplaylist."),
            QStringLiteral("path")},
        {formatOption,
            QStringLiteral("Read and write playlists in the format <name> (a plugin's name or an extension "
                           "it states), whatever their extension."),
            QStringLiteral("name")},
        {quietOption, QStringLiteral("Show no warnings, only errors.")},
        {verboseOption, QStringLiteral("Also show the plugin's CONTENTS and SONG diagnostics.")},
    };
}

QList<QCommandLineOption> commandOptions()
{
    return {
        {nullOption,
            QStringLiteral("open: end each path with a NUL byte. save: the --files-from list is "
                           "NUL-separated (find -print0).")},
        {relativeOption, QStringLiteral("save: store each path relative to the playlist's folder.")},
        {appendOption,
            QStringLiteral(
                "save: add the entries after the existing playlist's lines, which stay as they are.")},
        {filesFromOption,
            QStringLiteral("save: also add the files named in <file>, one a line (- for standard input)."),
            QStringLiteral("file")},
        {forceOption,
            QStringLiteral("save, convert, sort, dedup: write the entries that can be stored when "
                           "some cannot, and without those whose files are missing.")},
        {byOption,
            QStringLiteral(
                "sort: the key, <key> one of title, artist, album, track, path (title by default)."),
            QStringLiteral("key")},
    };
}

// The operands after the command as the system gave them, found in the
// arguments as the parser takes them: options with a separate value skip
// it, "--" ends the options. Names that are no text in the locale's
// encoding are known by their bytes only.
QList<QByteArray> nativeOperands()
{
    QList<QByteArray> operands;
    bool optionsEnded = false;
    for (qsizetype index = 1; index < nativeArguments.size(); ++index) {
        const QByteArray &argument = nativeArguments.at(index);
        if (optionsEnded || argument == "-" || !argument.startsWith('-')) {
            operands.append(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (!argument.contains('=')
            && valueOptions.contains(QString::fromLatin1(argument.mid(argument.startsWith("--") ? 2 : 1)))) {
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
    if (operand == "-")
        return isPlaylist;
    return !operand.startsWith('/') && (isPlaylist || !SaveOperands::isUrl(QFile::decodeName(operand)));
}

// Whether the current folder serves the operands (the playlist first when
// playlistFirst). When it has been removed the system still finds names
// relative to it, but no absolute path can be made of them, and the paths
// shown and saved would stay relative: such operands are refused.
bool currentFolderServes(const QList<QByteArray> &operands, bool playlistFirst)
{
    bool needed = false;
    for (qsizetype index = 0; index < operands.size() && !needed; ++index)
        needed = foundFromCurrentFolder(operands.at(index), playlistFirst && index == 0);
    if (!needed)
        return true;
    const std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
    if (folder)
        return true;
    const int error = errno;
    Messages::error(error == ENOENT
            ? QStringLiteral("the current folder no longer exists")
            : QStringLiteral("cannot find the current folder: ") + systemErrorText(error));
    return false;
}

int save(PlaylistCommands &commands, const Invocation &invocation)
{
    const QList<QByteArray> native = nativeOperands();
    if (QFile::encodeName(invocation.operands.constFirst()) != native.value(0)) {
        Messages::error(QStringLiteral("the playlist's name is not valid text"));
        return EXIT_FAILURE;
    }
    QList<QByteArray> files = native.mid(1);
    if (invocation.isSet(filesFromOption)) {
        QList<QByteArray> listed;
        QString errorString;
        if (!SaveOperands::readList(
                invocation.value(filesFromOption), invocation.isSet(nullOption), &listed, &errorString)) {
            Messages::error(errorString);
            return EXIT_FAILURE;
        }
        if (!currentFolderServes(listed, false))
            return EXIT_FAILURE;
        files += listed;
    }
    SaveOptions options;
    options.relative = invocation.isSet(relativeOption);
    options.append = invocation.isSet(appendOption);
    options.force = invocation.isSet(forceOption);
    return commands.save(invocation.operands.constFirst(), files, options);
}

QString saveUsageProblem(const Invocation &invocation)
{
    const bool listGiven = invocation.isSet(filesFromOption);
    if (invocation.operands.size() < 2 && !listGiven)
        return QStringLiteral("wrong number of operands for save");
    if (invocation.isSet(nullOption) && !listGiven)
        return QStringLiteral("--null is an option of open, and of save with --files-from");
    return QString();
}

std::vector<Command> commands()
{
    using Playlist = Command::Playlist;
    return {
        {QStringLiteral("open"), QStringLiteral("[--null] PLAYLIST"),
            QStringLiteral("print the absolute paths of the playlist's existing entries, one a line\n"
                           "(--null: each ended by a NUL byte, unescaped); relative entries name\n"
                           "files beside the playlist"),
            {nullOption}, 1, 1, Playlist::Read, nullptr,
            [](PlaylistCommands &commands, const Invocation &invocation) {
                return commands.open(invocation.operands.constFirst(), invocation.isSet(nullOption));
            }},
        {QStringLiteral("list"), QStringLiteral("PLAYLIST"),
            QStringLiteral("print each existing entry as title, tab, length in seconds, tab, path"), {}, 1, 1,
            Playlist::Read, nullptr,
            [](PlaylistCommands &commands, const Invocation &invocation) {
                return commands.list(invocation.operands.constFirst());
            }},
        {QStringLiteral("check"), QStringLiteral("PLAYLIST"),
            QStringLiteral("print each missing entry; exit status 0 when all are there, 1 when one is\n"
                           "missing, 2 when the playlist cannot be read"),
            {}, 1, 1, Playlist::Read, nullptr,
            [](PlaylistCommands &commands, const Invocation &invocation) {
                return commands.check(invocation.operands.constFirst());
            },
            PlaylistCommands::checkTrouble},
        {QStringLiteral("save"),
            QStringLiteral(
                "[--relative] [--append] [--files-from FILE] [--null] [--force] PLAYLIST [FILE...]"),
            QStringLiteral("write a playlist of the files, titled from their tags and the title\n"
                           "format of the settings file, one entry each; a folder adds the audio\n"
                           "files under it, a URL is kept as a stream, a missing file is left out\n"
                           "with a warning; a PLAYLIST whose extension the plugin does not state,\n"
                           "or an entry the format cannot store, fails the save unless --force"),
            {nullOption, relativeOption, appendOption, filesFromOption, forceOption}, 1, -1,
            Playlist::Written, saveUsageProblem, save},
        {QStringLiteral("convert"), QStringLiteral("[--force] IN OUT"),
            QStringLiteral("write the entries of IN as the playlist OUT, each in the format of its\n"
                           "extension, titled from their tags as save titles them"),
            {forceOption}, 2, 2, Playlist::Read, nullptr,
            [](PlaylistCommands &commands, const Invocation &invocation) {
                return commands.convert(
                    invocation.operands.at(0), invocation.operands.at(1), invocation.isSet(forceOption));
            }},
        {QStringLiteral("prune"), QStringLiteral("PLAYLIST"),
            QStringLiteral("drop the entries whose files are missing (streams stay), in place"), {}, 1, 1,
            Playlist::Read, nullptr,
            [](PlaylistCommands &commands, const Invocation &invocation) {
                return commands.prune(invocation.operands.constFirst());
            }},
        {QStringLiteral("sort"), QStringLiteral("[--by title|artist|album|track|path] [--force] PLAYLIST"),
            QStringLiteral(
                "sort the entries in natural order (\"2\" before \"10\", any case), stable, in place"),
            {byOption, forceOption}, 1, 1, Playlist::Read,
            [](const Invocation &invocation) {
                const QStringList keys = PlaylistCommands::sortKeys();
                if (!invocation.isSet(byOption) || keys.contains(invocation.value(byOption)))
                    return QString();
                return QStringLiteral("sort --by takes %1").arg(keys.join(QStringLiteral(", ")));
            },
            [](PlaylistCommands &commands, const Invocation &invocation) {
                const QString key
                    = invocation.isSet(byOption) ? invocation.value(byOption) : QStringLiteral("title");
                return commands.sort(invocation.operands.constFirst(), key, invocation.isSet(forceOption));
            }},
        {QStringLiteral("dedup"), QStringLiteral("[--force] PLAYLIST"),
            QStringLiteral("keep the first entry of each path, in place"), {forceOption}, 1, 1,
            Playlist::Read, nullptr,
            [](PlaylistCommands &commands, const Invocation &invocation) {
                return commands.dedup(invocation.operands.constFirst(), invocation.isSet(forceOption));
            }},
        {QStringLiteral("info"), QString(),
            QStringLiteral(
                "show the version, the plugins, their verification texts and the settings as read"),
            {}, 0, 0, Playlist::None, nullptr,
            [](PlaylistCommands &commands, const Invocation &) { return commands.info(); }},
    };
}

// Where the plugins are: the folder the environment names, else the one
// installed with this executable, else the one built beside it, both found
// from this executable's own folder.
QString defaultPlugins()
{
    const QString named = qEnvironmentVariable("CSVPLAYLIST_PLUGINS");
    if (!named.isEmpty())
        return named;
    const QDir programFolder(QCoreApplication::applicationDirPath());
    const QString installed = programFolder.filePath(QStringLiteral(CSVPLAYLIST_INSTALLED_PLUGINS));
    const QString built = programFolder.filePath(QStringLiteral(CSVPLAYLIST_BUILT_PLUGINS));
    return QDir::cleanPath(QFileInfo::exists(installed) || !QFileInfo::exists(built) ? installed : built);
}

// The name that messages about the command's playlist give it.
QString subjectOf(const Command &command, const Invocation &invocation)
{
    if (command.playlist == Command::Playlist::None)
        return QString();
    const QString playlist = invocation.operands.constFirst();
    if (playlist != QLatin1String("-"))
        return playlist;
    return command.playlist == Command::Playlist::Written ? QStringLiteral("standard output")
                                                          : QStringLiteral("standard input");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // This program started again to load a plugin on trial.
    if (PluginProbe::isRequested(argc, argv))
        return PluginProbe::serve(argv);
    for (int index = 0; index < argc; ++index)
        nativeArguments.append(QByteArray(argv[index]));
    QCoreApplication::setApplicationName(QStringLiteral("csvplaylist"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CSVPLAYLIST_VERSION));

    CommandLine commandLine(summary, epilogue, commonOptions(), commandOptions(), commands());
    const Command *command = commandLine.parse(QCoreApplication::arguments());
    if (!command)
        return CommandLine::usageError;
    const Invocation invocation = commandLine.invocation();

    Messages::install(invocation.isSet(quietOption), invocation.isSet(verboseOption));
    TagLibMessages::install();
    PluginSet plugins;
    const bool loaded
        = plugins.load(invocation.isSet(pluginOption) ? invocation.value(pluginOption) : defaultPlugins());
    // A plugin refused is named; the others still serve.
    for (const QString &error : plugins.errors()) {
        if (loaded)
            Messages::warning(error);
        else
            Messages::error(error);
    }
    if (!loaded)
        return command->failureStatus;
    PlaylistCommands playlistCommands(plugins, invocation.value(formatOption));
    Messages::setSubject(subjectOf(*command, invocation));
    if (!currentFolderServes(nativeOperands(), command->playlist != Command::Playlist::None))
        return command->failureStatus;
    const int status = command->run(playlistCommands, invocation);
    Messages::reportRepeats();
    // Output that never arrived, on a full disk for one, is a failure too.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Messages::setSubject(QString());
        Messages::error(QStringLiteral("cannot write to standard output: ") + systemErrorText(errno));
        return command->failureStatus;
    }
    return status;
}
