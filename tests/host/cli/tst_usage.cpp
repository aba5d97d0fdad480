// SPDX-License-Identifier: MIT
// The host's command line end to end: usage errors and help, the options
// shared by every command, save as its help tells it, info, and the plugins
// it refuses to load.
#include "builtplugin.h"
#include "commandlinefixture.h"
#include "testhome.h"

#include <QtTest>

#include <unistd.h>

#include <cerrno>

class TestUsage : public CommandLineFixture
{
    Q_OBJECT

private slots:
    void usage_data();
    void usage();
    void help_data();
    void help();
    void saveDoesWhatItsHelpSays_data();
    void saveDoesWhatItsHelpSays();
    void doubleDashEndsOptions();
    void quietSilencesWarnings();
    void verboseShowsReaderDiagnostics();
    void info_data();
    void info();
    void unwritableOutputFails();
    void loaderRejects_data();
    void loaderRejects();
};

void TestUsage::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("errorLines");

    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                             << QByteArray("csvplaylist 1.0.0\n") << 0;
    QTest::newRow("no command") << QStringList() << 2 << QByteArray() << 1;
    QTest::newRow("unknown command") << QStringList{QStringLiteral("play")} << 2 << QByteArray() << 1;
    QTest::newRow("open without playlist") << QStringList{QStringLiteral("open")} << 2 << QByteArray() << 1;
    QTest::newRow("save without files")
        << QStringList{QStringLiteral("save"), QStringLiteral("list.csv")} << 2 << QByteArray() << 1;
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--shuffle"), QStringLiteral("info")} << 2
                                    << QByteArray() << 1;
    QTest::newRow("convert without OUT")
        << QStringList{QStringLiteral("convert"), QStringLiteral("in.csv")} << 2 << QByteArray() << 1;
    QTest::newRow("prune of two playlists")
        << QStringList{QStringLiteral("prune"), QStringLiteral("a.csv"), QStringLiteral("b.csv")} << 2
        << QByteArray() << 1;
    QTest::newRow("--by of another command")
        << QStringList{QStringLiteral("dedup"), QStringLiteral("--by=path"), QStringLiteral("list.csv")} << 2
        << QByteArray() << 1;
    QTest::newRow("--by without its key")
        << QStringList{QStringLiteral("sort"), QStringLiteral("list.csv"), QStringLiteral("--by")} << 2
        << QByteArray() << 1;
    QTest::newRow("--by of an unknown key")
        << QStringList{QStringLiteral("sort"), QStringLiteral("--by=colour"), QStringLiteral("list.csv")} << 2
        << QByteArray() << 1;
}

void TestUsage::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(int, errorLines);

    const ProgramRun result = run(arguments, elsewhere());
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, out);
    QCOMPARE(result.err.count(QLatin1Char('\n')), errorLines);
    QVERIFY(QDir(elsewhere()).isEmpty());
}

void TestUsage::help_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("alone") << QStringList{QStringLiteral("--help")};
    // Asked of a command, which then neither runs nor fails for its operands.
    QTest::newRow("after a command") << QStringList{QStringLiteral("save"), QStringLiteral("--help")};
}

// The usage text that every usage error points to names each command.
void TestUsage::help()
{
    QFETCH(QStringList, arguments);

    const ProgramRun result = run(arguments, elsewhere());
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, 0);
    const QString text = QString::fromUtf8(result.out);
    QVERIFY2(text.startsWith("Usage: " + hostProgram() + ' '), qPrintable(text));
    for (const char *command : {"open", "list", "check", "save", "convert", "prune", "sort", "dedup", "info"})
        QVERIFY2(text.contains("\n  " + QLatin1String(command)), command);
    QVERIFY(QDir(elsewhere()).isEmpty());
}

void TestUsage::saveDoesWhatItsHelpSays_data()
{
    QTest::addColumn<QString>("playlist");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("written");

    const QString force = QStringLiteral("--force");
    // A missing file fails the save; --force saves the others.
    QTest::newRow("a missing file") << QStringLiteral("list.csv") << QStringList() << 1 << false;
    QTest::newRow("a missing file, --force") << QStringLiteral("list.csv") << QStringList{force} << 0 << true;
    // An extension no plugin states fails it, also with --force; --format names one.
    QTest::newRow("an unknown extension, --force")
        << QStringLiteral("list.txt") << QStringList{force} << 1 << false;
    QTest::newRow("an unknown extension, --format, --force")
        << QStringLiteral("list.txt") << QStringList{QStringLiteral("--format=csv"), force} << 0 << true;
}

void TestUsage::saveDoesWhatItsHelpSays()
{
    QFETCH(QString, playlist);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(bool, written);

    const TestHome home;
    QTemporaryDir place;
    const QString tagless = music(QStringLiteral("tagless.wav"));
    const ProgramRun saved = run(QStringList{QStringLiteral("save")} + options
            + QStringList{playlist, tagless, music(QStringLiteral("gone.wav"))},
        place.path());
    QCOMPARE(saved.exitCode, exitCode);
    QCOMPARE(QFileInfo::exists(place.filePath(playlist)), written);
    if (written)
        QCOMPARE(readFile(place.filePath(playlist)), "tagless.wav;" + tagless.toUtf8() + ";2\n");
}

void TestUsage::doubleDashEndsOptions()
{
    const TestHome home;
    QTemporaryDir place;
    const QString tagless = music(QStringLiteral("tagless.wav"));
    const ProgramRun saved = run(
        {QStringLiteral("save"), QStringLiteral("--"), QStringLiteral("--odd.csv"), tagless}, place.path());
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);
    QCOMPARE(
        readFile(place.filePath(QStringLiteral("--odd.csv"))), "tagless.wav;" + tagless.toUtf8() + ";2\n");
    const ProgramRun opened
        = run({QStringLiteral("open"), QStringLiteral("--"), QStringLiteral("--odd.csv")}, place.path());
    QCOMPARE(opened.out, lines({tagless}));
}

void TestUsage::quietSilencesWarnings()
{
    const TestHome home;
    const QString playlist = scratch(QStringLiteral("quiet.csv"));
    const ProgramRun saved
        = run({QStringLiteral("--quiet"), QStringLiteral("save"), QStringLiteral("--force"), playlist,
            music(QStringLiteral("gone.wav")), music(QStringLiteral("tagless.wav"))});
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);
    writeFile(playlist, "A;gone.wav;0\n");
    const ProgramRun opened = run({QStringLiteral("open"), QStringLiteral("--quiet"), playlist});
    QCOMPARE(opened.err, QString());
    QCOMPARE(opened.exitCode, 0);
    // Errors still show.
    const QString gone = scratch(QStringLiteral("gone.csv"));
    const ProgramRun failed = run({QStringLiteral("--quiet"), QStringLiteral("open"), gone});
    QCOMPARE(failed.err, said(gone, "cannot read: " + qt_error_string(ENOENT)));
    QCOMPARE(failed.exitCode, 1);
}

void TestUsage::verboseShowsReaderDiagnostics()
{
    const QString playlist = music(QStringLiteral("verbose.csv"));
    writeFile(playlist, "A;gone.wav;0\nB;tagless.wav;2");
    const QString missing = said(playlist, QStringLiteral("File gone.wav does not exist"));

    const ProgramRun quiet = run({QStringLiteral("open"), playlist});
    QCOMPARE(quiet.err, missing);
    const ProgramRun verbose = run({QStringLiteral("--verbose"), QStringLiteral("open"), playlist});
    // One line per message: the line break of the text is escaped.
    QCOMPARE(verbose.err,
        said(playlist, QStringLiteral("'CONTENTS: A;gone.wav;0'$'\\n''B;tagless.wav;2'"))
            + said(playlist, QStringLiteral("SONG: A")) + missing
            + said(playlist, QStringLiteral("SONG: B")));
    QCOMPARE(verbose.out, quiet.out);
    QCOMPARE(verbose.out, lines({music(QStringLiteral("tagless.wav"))}));
}

void TestUsage::info_data()
{
    QTest::addColumn<QByteArray>("settings"); // null: no settings file; "/": a folder in its place
    // Dropped: the settings file is one that no one may read.
    QTest::addColumn<Privilege>("privilege");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("useMetadata");
    QTest::addColumn<QString>("titleFormat");

    QTest::newRow("no settings file") << QByteArray() << Privilege::Any << " (missing: the defaults apply)"
                                      << "true"
                                      << "%p - %t";
    QTest::newRow("both settings") << QByteArray("[PlayList]\nload_metadata=false\ntitle_format=%n. %t\n")
                                   << Privilege::Any << QString() << "false"
                                   << "%n. %t";
    QTest::newRow("quoted comma") << QByteArray("[PlayList]\ntitle_format=\"%p, %t\"\n") << Privilege::Any
                                  << QString() << "true"
                                  << "%p, %t";
    // Unquoted, the settings read a value with a comma as a list: its parts
    // are joined again, as the user wrote them.
    QTest::newRow("unquoted comma") << QByteArray("[PlayList]\ntitle_format=%p, %t\n") << Privilege::Any
                                    << QString() << "true"
                                    << "%p, %t";
    QTest::newRow("folder in its place")
        << QByteArray("/") << Privilege::Any << " (not a regular file: the defaults apply)"
        << "true"
        << "%p - %t";
    QTest::newRow("cannot be read") << QByteArray("[PlayList]\nload_metadata=false\n") << Privilege::Dropped
                                    << " (cannot be read: the defaults apply)"
                                    << "true"
                                    << "%p - %t";
}

void TestUsage::info()
{
    QFETCH(QByteArray, settings);
    QFETCH(Privilege, privilege);
    QFETCH(QString, state);
    QFETCH(QString, useMetadata);
    QFETCH(QString, titleFormat);

    QString problem;
    const QStringList command = hostWith(privilege, &problem);
    if (command.isEmpty())
        QSKIP(qPrintable(problem));
    const TestHome home(settings == "/" ? QByteArray() : settings);
    const QString settingsFile = TestHome::settingsPath();
    if (settings == "/")
        QVERIFY(QDir().mkpath(settingsFile));
    // The unprivileged host finds the file, and cannot read it.
    if (privilege == Privilege::Dropped) {
        QVERIFY(QFile::setPermissions(settingsFile, {}));
        QVERIFY(openToOthers(home.path()) && openToOthers(QFileInfo(settingsFile).path()));
    }
    const QFileInfo plugin(QStringLiteral(PLUGIN_PATH));
    // Each plugin's lines, in the order of their files' names.
    const auto pluginLines = [&](const QString &format, const QString &name, const QString &extensions) {
        QStringList pluginLines{
            "plugin: " + plugin.absoluteDir().filePath("lib" + format + "playlistformat.so"), "name: " + name,
            "extensions: " + extensions};
        for (const QByteArray &line : builtVerificationLines())
            pluginLines.append(QString::fromLatin1(line));
        return pluginLines;
    };
    const QStringList csv = pluginLines(QStringLiteral("csv"), QStringLiteral("CSVPlaylistFormat"), "csv");
    const QStringList others
        = pluginLines(QStringLiteral("m3u"), QStringLiteral("M3UPlaylistFormat"), "m3u m3u8")
        + pluginLines(QStringLiteral("pls"), QStringLiteral("PLSPlaylistFormat"), "pls")
        + pluginLines(QStringLiteral("xspf"), QStringLiteral("XSPFPlaylistFormat"), "xspf");
    const QStringList settingsLines{
        "settings: " + settingsFile + state, "load_metadata: " + useMetadata, "title_format: " + titleFormat};
    // The version --version names, then where the host looked: the plugin
    // folder beside it, or the plugin given.
    const QString version = "version: "
        + QString::fromUtf8(run({QStringLiteral("--version")}).out).section(QLatin1Char(' '), 1).trimmed();
    const ProgramRun byDefault = runCommand(command, {QStringLiteral("info")}, plugin.absolutePath());
    QCOMPARE(byDefault.err, QString());
    QCOMPARE(byDefault.exitCode, 0);
    QCOMPARE(byDefault.out,
        lines(QStringList{version, "plugins: " + plugin.absolutePath()} + csv + others + settingsLines));

    // A relative name is a file, not a library to search for.
    const ProgramRun relative = runCommand(command,
        {QStringLiteral("--plugin"), plugin.fileName(), QStringLiteral("info")}, plugin.absolutePath());
    QCOMPARE(relative.exitCode, 0);
    QCOMPARE(relative.out,
        lines(QStringList{version, "plugins: " + plugin.absoluteFilePath()} + csv + settingsLines));
}

// Output that never arrived is a failure: standard output on a full device,
// the test's own, never one of the machine's.
void TestUsage::unwritableOutputFails()
{
    if (geteuid() != 0)
        QSKIP("only root can make a device node");
    const QString full = scratch(QStringLiteral("full"));
    QCOMPARE(runProgram(QStringLiteral("mknod"),
                 {full, QStringLiteral("c"), QStringLiteral("1"), QStringLiteral("7")})
                 .exitCode,
        0);
    QProcess process;
    process.setStandardOutputFile(full);
    process.start(hostProgram(), {QStringLiteral("info")});
    QVERIFY(process.waitForFinished());
    QVERIFY(QFile::remove(full));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()),
        "csvplaylist: cannot write to standard output: " + qt_error_string(ENOSPC) + '\n');
}

// What the command line shows of a plugin it refuses: the file and the
// reason on standard error, exit status 1, and none of the plugin's code run
// unless it passed the checks. The checks themselves are the loader's tests.
void TestUsage::loaderRejects_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("runs"); // whether any of the library's code ran

    const auto fake = [](const char *name) {
        return QStringLiteral(FAKE_PLUGIN_DIR "/libfakeplugin_%1.so").arg(QLatin1String(name));
    };
    QTest::newRow("no such file") << scratch(QStringLiteral("gone.so")) << "no such file" << false;
    // A library that would load, refused for its verification text.
    QTest::newRow("other build key")
        << fake("otherbuildkey")
        << "build key \"i686 Linux g++-4 full-config\" is not this host's \"" PLAYLIST_BUILD_KEY "\""
        << false;
    // This one passes the checks: it is loaded, and its object refused.
    QTest::newRow("no playlist format")
        << fake("olderminor") << "not a PlaylistFormat plugin (PlaylistFormatInterface/1.0)" << true;
}

void TestUsage::loaderRejects()
{
    QFETCH(QString, plugin);
    QFETCH(QString, reason);
    QFETCH(bool, runs);

    // The library logs there what of its code ran.
    const QString log = scratch(QStringLiteral("plugin.log"));
    QFile::remove(log);
    qputenv("FAKE_PLUGIN_LOG", QFile::encodeName(log));
    const ProgramRun result = run({QStringLiteral("--plugin"), plugin, QStringLiteral("info")});
    qunsetenv("FAKE_PLUGIN_LOG");
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QByteArray());
    const QString refusal = QStringLiteral("csvplaylist: cannot load plugin ") + plugin + QStringLiteral(": ")
        + reason + QLatin1Char('\n');
    // What a library that ran prints of its own comes first.
    if (runs)
        QVERIFY2(result.err.endsWith(refusal), qPrintable(result.err));
    else
        QCOMPARE(result.err, refusal);
    QCOMPARE(QFile::exists(log), runs);
}

QTEST_GUILESS_MAIN(TestUsage)
#include "tst_usage.moc"
