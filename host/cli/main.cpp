// csvplaylist: opens and saves CSV playlists through the playlist plugin, as
// the desktop player does. This executable is the plugin's host: it exports
// its tag source and its copy of the entry record to the plugin.
#include "messages.h"
#include "playlistcommands.h"
#include "pluginloader.h"
#include "printable.h"
#include "saveoperands.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

const int usageError = 2;

const QString openCommand = QStringLiteral("open");
const QString listCommand = QStringLiteral("list");
const QString checkCommand = QStringLiteral("check");
const QString saveCommand = QStringLiteral("save");
const QString infoCommand = QStringLiteral("info");

const char description[]
    = "Opens, lists, checks and saves CSV playlists (title;path;length lines) through the CSV playlist "
      "plugin.\n"
      "\n"
      "Commands:\n"
      "  open PLAYLIST   print the absolute paths of the playlist's existing entries, one a line\n"
      "                  (--null: each ended by a NUL byte, unescaped); relative entries name\n"
      "                  files beside the playlist\n"
      "  list PLAYLIST   print each existing entry as title, tab, length in seconds, tab, path\n"
      "  check PLAYLIST  print each missing entry; exit status 1 when there is one\n"
      "  save [--relative] [--append] [--files-from FILE] [--null] [--force] PLAYLIST [FILE...]\n"
      "                  write a playlist of the files, titled from their tags and the title\n"
      "                  format of ~/.zarn/zarnrc, one line each; a folder adds the audio files\n"
      "                  under it, a URL is kept as a stream, a missing file is left out with a\n"
      "                  warning; a PLAYLIST not named .csv, or an entry the format cannot store,\n"
      "                  fails the save unless --force\n"
      "  info            show the plugin, its verification text and the settings as read\n"
      "\n"
      "PLAYLIST - is standard input (open, list, check) or standard output (save). Control\n"
      "characters in printed names are escaped as a shell reads them. -- ends the options.\n"
      "\n"
      "Exit status: 0 done, 1 failed (nothing changed) or, for check, an entry missing,\n"
      "2 usage error.";

// The plugin installed with this executable, else the one built beside it:
// both found from this executable's own folder.
QString defaultPlugin()
{
    const QDir programFolder(QCoreApplication::applicationDirPath());
    const QString installed = programFolder.filePath(QStringLiteral(CSVPLAYLIST_INSTALLED_PLUGIN));
    const QString built = programFolder.filePath(QStringLiteral(CSVPLAYLIST_BUILT_PLUGIN));
    return QDir::cleanPath(QFileInfo::exists(installed) || !QFileInfo::exists(built) ? installed : built);
}

// One line, as every error.
int usageFailure(const QString &problem)
{
    std::fprintf(stderr, "csvplaylist: %s (see csvplaylist --help)\n", qPrintable(printable(problem)));
    return usageError;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("csvplaylist"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CSVPLAYLIST_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(description));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption pluginOption(QStringLiteral("plugin"),
        QStringLiteral("Load the playlist plugin from <path>."), QStringLiteral("path"));
    const QCommandLineOption quietOption(
        QStringLiteral("quiet"), QStringLiteral("Show no warnings, only errors."));
    const QCommandLineOption verboseOption(
        QStringLiteral("verbose"), QStringLiteral("Also show the plugin's CONTENTS and SONG diagnostics."));
    const QCommandLineOption nullOption(QStringLiteral("null"),
        QStringLiteral("open: end each path with a NUL byte. save: the --files-from list is "
                       "NUL-separated (find -print0)."));
    const QCommandLineOption relativeOption(QStringLiteral("relative"),
        QStringLiteral("save: store each path relative to the playlist's folder."));
    const QCommandLineOption appendOption(QStringLiteral("append"),
        QStringLiteral("save: add the entries after the existing playlist's lines, which stay as they are."));
    const QCommandLineOption filesFromOption(QStringLiteral("files-from"),
        QStringLiteral("save: also add the files named in <file>, one a line (- for standard input)."),
        QStringLiteral("file"));
    const QCommandLineOption forceOption(QStringLiteral("force"),
        QStringLiteral("save: write a target of any name, and the entries that can be stored "
                       "when some cannot."));
    parser.addOptions({pluginOption, quietOption, verboseOption, nullOption, relativeOption, appendOption,
        filesFromOption, forceOption});
    parser.addPositionalArgument(QStringLiteral("command"),
        QStringLiteral("open, list, check, save or info."), QStringLiteral("command [arguments...]"));

    if (!parser.parse(QCoreApplication::arguments()))
        return usageFailure(parser.errorText());
    if (parser.isSet(helpOption))
        parser.showHelp(EXIT_SUCCESS);
    if (parser.isSet(versionOption))
        parser.showVersion();

    const QStringList arguments = parser.positionalArguments();
    const QString command = arguments.value(0);
    const QStringList operands = arguments.mid(1);
    const bool readsPlaylist = command == openCommand || command == listCommand || command == checkCommand;
    const bool saves = command == saveCommand;
    if (!readsPlaylist && !saves && command != infoCommand)
        return usageFailure(command.isEmpty() ? QStringLiteral("no command given")
                                              : QStringLiteral("unknown command %1").arg(command));
    if ((readsPlaylist && operands.size() != 1) || (command == infoCommand && !operands.isEmpty())
        || (saves && (operands.isEmpty() || (operands.size() == 1 && !parser.isSet(filesFromOption)))))
        return usageFailure(QStringLiteral("wrong number of operands for %1").arg(command));
    for (const QCommandLineOption &option : {relativeOption, appendOption, filesFromOption, forceOption}) {
        if (!saves && parser.isSet(option))
            return usageFailure(QStringLiteral("--%1 is an option of save").arg(option.names().constFirst()));
    }
    if (parser.isSet(nullOption) && command != openCommand && !(saves && parser.isSet(filesFromOption)))
        return usageFailure(QStringLiteral("--null is an option of open, and of save with --files-from"));

    Messages::install(parser.isSet(quietOption), parser.isSet(verboseOption));
    PluginLoader plugin(parser.isSet(pluginOption) ? parser.value(pluginOption) : defaultPlugin());
    if (!plugin.load()) {
        Messages::error(plugin.errorString());
        return EXIT_FAILURE;
    }
    PlaylistCommands commands(plugin);
    int status = EXIT_SUCCESS;
    if (command == infoCommand) {
        status = commands.info();
    } else {
        const QString playlist = operands.constFirst();
        const bool standardStream = playlist == QLatin1String("-");
        Messages::setSubject(standardStream
                ? (saves ? QStringLiteral("standard output") : QStringLiteral("standard input"))
                : playlist);
        if (command == openCommand) {
            status = commands.open(playlist, parser.isSet(nullOption));
        } else if (command == listCommand) {
            status = commands.list(playlist);
        } else if (command == checkCommand) {
            status = commands.check(playlist);
        } else {
            QStringList files = operands.mid(1);
            QString errorString;
            if (parser.isSet(filesFromOption)
                && !SaveOperands::readList(
                    parser.value(filesFromOption), parser.isSet(nullOption), &files, &errorString)) {
                Messages::error(errorString);
                return EXIT_FAILURE;
            }
            SaveOptions options;
            options.relative = parser.isSet(relativeOption);
            options.append = parser.isSet(appendOption);
            options.force = parser.isSet(forceOption);
            status = commands.save(playlist, files, options);
        }
    }
    // Output that never arrived, on a full disk for one, is a failure too.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        Messages::setSubject(QString());
        Messages::error(QStringLiteral("cannot write to standard output: ") + qt_error_string(errno));
        return EXIT_FAILURE;
    }
    return status;
}
