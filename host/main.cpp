// csvplaylist: opens and saves CSV playlists through the playlist plugin, as
// the desktop player does. This executable is the plugin's host: it exports
// its tag source and its copy of the entry record to the plugin.
#include "playlistcommands.h"
#include "pluginloader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

const QString openCommand = QStringLiteral("open");
const QString saveCommand = QStringLiteral("save");
const QString infoCommand = QStringLiteral("info");

QtMessageHandler passMessage = nullptr;
bool readerDiagnosticsShown = false;

// The reader reports the whole text and every line it reads; users ask for
// that with --verbose. Its warnings about missing files always pass.
void filterMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const bool readerDiagnostic
        = message.startsWith(QLatin1String("CONTENTS: ")) || message.startsWith(QLatin1String("SONG: "));
    if (readerDiagnosticsShown || !readerDiagnostic)
        passMessage(type, context, message);
}

// The plugin installed beside this executable, else the one it was built with.
QString defaultPlugin()
{
    const QString installed = QCoreApplication::applicationDirPath() + QLatin1Char('/')
        + QStringLiteral(CSVPLAYLIST_INSTALLED_PLUGIN);
    return QFileInfo::exists(installed) ? QDir::cleanPath(installed)
                                        : QStringLiteral(CSVPLAYLIST_BUILT_PLUGIN);
}

int fail(const QString &message)
{
    std::fprintf(stderr, "csvplaylist: %s\n", qPrintable(message));
    return EXIT_FAILURE;
}

bool fitsCommand(const QString &command, int operands)
{
    return (command == openCommand && operands == 1) || (command == saveCommand && operands >= 2)
        || (command == infoCommand && operands == 0);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("csvplaylist"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CSVPLAYLIST_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Opens and saves CSV playlists (title;path;length lines) through the CSV playlist plugin.\n"
        "\n"
        "Commands:\n"
        "  open PLAYLIST          print the absolute paths of the playlist's existing entries;\n"
        "                         relative entries name files beside the playlist\n"
        "  save PLAYLIST FILE...  write a playlist of the files, titled from their tags and\n"
        "                         the title format of ~/.zarn/zarnrc\n"
        "  info                   show the plugin's file, name, extensions and verification text"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption pluginOption(QStringLiteral("plugin"),
        QStringLiteral("Load the playlist plugin from <path>."), QStringLiteral("path"));
    const QCommandLineOption verboseOption(
        QStringLiteral("verbose"), QStringLiteral("Also show the plugin's CONTENTS and SONG diagnostics."));
    parser.addOptions({pluginOption, verboseOption});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("open, save or info."),
        QStringLiteral("command [arguments...]"));
    parser.process(app);

    const QStringList arguments = parser.positionalArguments();
    const QString command = arguments.value(0);
    const QStringList operands = arguments.mid(1);
    if (!fitsCommand(command, int(operands.size()))) {
        std::fprintf(stderr,
            "csvplaylist: usage: csvplaylist [options] open PLAYLIST | save PLAYLIST FILE... | "
            "info (see --help)\n");
        return 2;
    }

    readerDiagnosticsShown = parser.isSet(verboseOption);
    passMessage = qInstallMessageHandler(filterMessages);

    PluginLoader plugin(parser.isSet(pluginOption) ? parser.value(pluginOption) : defaultPlugin());
    if (!plugin.load())
        return fail(plugin.errorString());
    PlaylistCommands commands(plugin);
    bool done = true;
    if (command == openCommand)
        done = commands.open(operands.at(0));
    else if (command == saveCommand)
        done = commands.save(operands.at(0), operands.mid(1));
    else
        commands.info();
    if (!done)
        return fail(commands.errorString());
    // Output that never arrived, on a full disk for one, is a failure too.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return fail(QStringLiteral("cannot write to standard output"));
    return EXIT_SUCCESS;
}
