// The command-line host end to end: the built executable, the built plugin and
// real tags in WAV files that makesample writes.
#include "builtplugin.h"
#include "programrun.h"
#include "testhome.h"

#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

const QString csvplaylist = QStringLiteral(CSVPLAYLIST_PATH);
const QString instanceCalled = QStringLiteral("qt_plugin_instance called\n");

ProgramRun run(const QStringList &arguments, const QString &workingDirectory = QDir::currentPath())
{
    return runProgram(csvplaylist, arguments, workingDirectory);
}

QString lines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QLatin1Char('\n');
    return text;
}

// The text in units of the given size and byte order, after a byte-order mark.
QByteArray withMark(const QString &text, int unitSize, QSysInfo::Endian order)
{
    const QString marked = QChar(QChar::ByteOrderMark) + text;
    QList<uint> units;
    if (unitSize == 2) {
        for (const QChar unit : marked)
            units.append(unit.unicode());
    } else {
        for (const uint unit : marked.toUcs4())
            units.append(unit);
    }
    QByteArray bytes;
    for (const uint unit : units) {
        // Each unit fits in unitSize bytes: the low end of four.
        char buffer[4];
        if (order == QSysInfo::BigEndian)
            qToBigEndian(unit, buffer);
        else
            qToLittleEndian(unit, buffer);
        bytes.append(order == QSysInfo::BigEndian ? buffer + 4 - unitSize : buffer, unitSize);
    }
    return bytes;
}

// The bytes of UTF-16 or UTF-32 units, in this machine's byte order: the
// byte-order mark in front tells it to the host.
template <typename Units> QByteArray bytesOf(const Units &units)
{
    return QByteArray(reinterpret_cast<const char *>(units.data()), int(units.size() * sizeof(units[0])));
}

// Every entry under a folder with its kind, and a file's contents.
QStringList snapshot(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QString entry = QDir(folder).relativeFilePath(path);
        if (info.isFile())
            entry += QStringLiteral(": ") + QString::fromUtf8(readFile(path));
        else
            entry += info.isDir() ? QStringLiteral("/") : QStringLiteral(" (special)");
        entries.append(entry);
    }
    entries.sort();
    return entries;
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void titles_data();
    void titles();
    void saveThenOpen();
    void open_data();
    void open();
    void byteOrderMarkIsRemoved_data();
    void byteOrderMarkIsRemoved();
    void verboseShowsReaderDiagnostics();
    void unreadablePlaylist_data();
    void unreadablePlaylist();
    void playlistWithoutText_data();
    void playlistWithoutText();
    void failedSaveKeepsOldPlaylist_data();
    void failedSaveKeepsOldPlaylist();

    void loaderRejects_data();
    void loaderRejects();
    void info();
    void unwritableOutputFails();
    void usage_data();
    void usage();

private:
    QString music(const QString &name) const { return m_musicPath + QLatin1Char('/') + name; }
    QString scratch(const QString &name) const { return m_scratch.filePath(name); }

    QTemporaryDir m_music;
    QString m_musicPath;
    QTemporaryDir m_scratch;
    QTemporaryDir m_elsewhere;
};

void TestCommandLine::initTestCase()
{
    QVERIFY(m_music.isValid() && m_scratch.isValid() && m_elsewhere.isValid());
    // Paths as the host sees them once it has entered the folder.
    m_musicPath = QDir(m_music.path()).canonicalPath();

    const QList<QStringList> samples{
        {QStringLiteral("tagged.wav"), QStringLiteral("--title=Song"), QStringLiteral("--artist=Band"),
            QStringLiteral("--album=Album"), QStringLiteral("--genre=Rock"), QStringLiteral("--year=2001"),
            QStringLiteral("--track=7"), QStringLiteral("--seconds=3")},
        {QStringLiteral("café.wav"), QStringLiteral("--title=Crème brûlée"),
            QStringLiteral("--artist=Ensemble Ökö")},
        {QStringLiteral("tagless.wav")},
    };
    for (const QStringList &sample : samples) {
        const ProgramRun made = runProgram(QStringLiteral(MAKESAMPLE_PATH), sample, m_musicPath);
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
    }
    writeFile(music(QStringLiteral("noise.wav")), "not audio at all\n");
    writeFile(music(QStringLiteral("truncated.wav")), readFile(music(QStringLiteral("tagged.wav"))).left(30));
    writeFile(scratch(QStringLiteral("notalibrary.so")), "not a library\n");
}

void TestCommandLine::titles_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("length");

    const QString tagged = QStringLiteral("tagged.wav");
    QTest::newRow("no settings file") << QByteArray() << tagged << "Band - Song" << 3;
    // A value with a comma is quoted, or the settings read it as a list.
    QTest::newRow("track, title, album, year") << QByteArray("[PlayList]\ntitle_format=\"%n. %t (%a, %y)\"\n")
                                               << tagged << "7. Song (Album, 2001)" << 3;
    QTest::newRow("genre and file name")
        << QByteArray("[PlayList]\ntitle_format=%g: %f\n") << tagged << "Rock: tagged.wav" << 3;
    QTest::newRow("whole path") << QByteArray("[PlayList]\ntitle_format=%F\n") << tagged << music(tagged)
                                << 3;
    QTest::newRow("tags not used") << QByteArray("[PlayList]\nload_metadata=false\n") << tagged << tagged
                                   << 0;
    QTest::newRow("non-ASCII tags and name")
        << QByteArray() << QStringLiteral("café.wav") << "Ensemble Ökö - Crème brûlée" << 2;
    QTest::newRow("tagless file") << QByteArray() << QStringLiteral("tagless.wav") << "tagless.wav" << 2;
    QTest::newRow("not audio") << QByteArray() << QStringLiteral("noise.wav") << "noise.wav" << 0;
    QTest::newRow("truncated audio") << QByteArray() << QStringLiteral("truncated.wav") << "truncated.wav"
                                     << 0;
    QTest::newRow("missing file") << QByteArray() << QStringLiteral("gone.wav") << "gone.wav" << 0;
}

void TestCommandLine::titles()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, file);
    QFETCH(QString, title);
    QFETCH(int, length);

    const TestHome home(settings);
    const QString playlist = scratch(QStringLiteral("titles.csv"));
    const ProgramRun saved = run({QStringLiteral("save"), playlist, music(file)});
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);
    QCOMPARE(
        QString::fromUtf8(readFile(playlist)), title + ';' + music(file) + ';' + QString::number(length));
}

void TestCommandLine::saveThenOpen()
{
    const TestHome home;
    const QString playlist = scratch(QStringLiteral("round.csv"));
    const QStringList files{QStringLiteral("tagged.wav"), QStringLiteral("tagless.wav"),
        QStringLiteral("tagged.wav"), QStringLiteral("café.wav")};
    // Files named relative to where the host runs are stored as absolute paths.
    const ProgramRun saved = run(QStringList{QStringLiteral("save"), playlist} + files, m_musicPath);
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);

    QStringList paths;
    for (const QString &file : files)
        paths.append(music(file));
    const ProgramRun opened = run({QStringLiteral("open"), playlist}, m_elsewhere.path());
    QCOMPARE(opened.err, QString());
    QCOMPARE(opened.exitCode, 0);
    QCOMPARE(opened.out, lines(paths));
}

void TestCommandLine::open_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("warnings");

    const QStringList taggedAndTagless{QStringLiteral("tagged.wav"), QStringLiteral("tagless.wav")};
    const QString text = QStringLiteral("C;café.wav;2\nA;tagged.wav;3");
    const QStringList textFiles{QStringLiteral("café.wav"), QStringLiteral("tagged.wav")};

    QTest::newRow("relative entries")
        << QByteArray("A;tagged.wav;3\nB;tagless.wav;2") << taggedAndTagless << QString();
    QTest::newRow("absolute entry") << ("A;" + music(QStringLiteral("tagged.wav")).toUtf8() + ";3")
                                    << QStringList{QStringLiteral("tagged.wav")} << QString();
    QTest::newRow("CR LF") << QByteArray("A;tagged.wav;3\r\nB;tagless.wav;2\r\n") << taggedAndTagless
                           << QString();
    QTest::newRow("UTF-8 without a mark") << text.toUtf8() << textFiles << QString();
    QTest::newRow("UTF-8 mark") << "\xEF\xBB\xBF" + text.toUtf8() << textFiles << QString();
    QTest::newRow("UTF-16 little-endian mark")
        << withMark(text, 2, QSysInfo::LittleEndian) << textFiles << QString();
    QTest::newRow("UTF-16 big-endian mark")
        << withMark(text, 2, QSysInfo::BigEndian) << textFiles << QString();
    QTest::newRow("UTF-32 little-endian mark")
        << withMark(text, 4, QSysInfo::LittleEndian) << textFiles << QString();
    QTest::newRow("UTF-32 big-endian mark")
        << withMark(text, 4, QSysInfo::BigEndian) << textFiles << QString();
    QTest::newRow("missing entries") << QByteArray("A;gone.wav;0\nB;tagless.wav;2\nC;../tagged.wav;3")
                                     << QStringList{QStringLiteral("tagless.wav")}
                                     << "File gone.wav does not exist\nFile ../tagged.wav does not exist\n";
    QTest::newRow("empty playlist") << QByteArray() << QStringList() << QString();
}

// The playlist lies beside the music; the host runs somewhere else.
void TestCommandLine::open()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, files);
    QFETCH(QString, warnings);

    const QString playlist = music(QStringLiteral("open.csv"));
    writeFile(playlist, contents);
    QStringList paths;
    for (const QString &file : files)
        paths.append(music(file));

    const ProgramRun opened = run({QStringLiteral("open"), playlist}, m_elsewhere.path());
    QCOMPARE(opened.err, warnings);
    QCOMPARE(opened.exitCode, 0);
    QCOMPARE(opened.out, lines(paths));
}

void TestCommandLine::byteOrderMarkIsRemoved_data()
{
    QTest::addColumn<QByteArray>("contents");

    const QString text = QStringLiteral("A;tagged.wav;3");
    QTest::newRow("UTF-8") << "\xEF\xBB\xBF" + text.toUtf8();
    QTest::newRow("UTF-16 little-endian") << withMark(text, 2, QSysInfo::LittleEndian);
    QTest::newRow("UTF-16 big-endian") << withMark(text, 2, QSysInfo::BigEndian);
    QTest::newRow("UTF-32 little-endian") << withMark(text, 4, QSysInfo::LittleEndian);
    QTest::newRow("UTF-32 big-endian") << withMark(text, 4, QSysInfo::BigEndian);
}

// A mark kept in the text would only show at the head of the first title.
void TestCommandLine::byteOrderMarkIsRemoved()
{
    QFETCH(QByteArray, contents);

    const QString playlist = music(QStringLiteral("marked.csv"));
    writeFile(playlist, contents);
    const ProgramRun verbose = run({QStringLiteral("--verbose"), QStringLiteral("open"), playlist});
    QCOMPARE(verbose.err, QStringLiteral("CONTENTS: A;tagged.wav;3\nSONG: A\n"));
    QCOMPARE(verbose.out, lines({music(QStringLiteral("tagged.wav"))}));
}

void TestCommandLine::verboseShowsReaderDiagnostics()
{
    const QString playlist = music(QStringLiteral("verbose.csv"));
    writeFile(playlist, "A;gone.wav;0\nB;tagless.wav;2");
    const QString missing = QStringLiteral("File gone.wav does not exist\n");

    const ProgramRun quiet = run({QStringLiteral("open"), playlist});
    QCOMPARE(quiet.err, missing);
    const ProgramRun verbose = run({QStringLiteral("--verbose"), QStringLiteral("open"), playlist});
    QCOMPARE(verbose.err, "CONTENTS: A;gone.wav;0\nB;tagless.wav;2\nSONG: A\n" + missing + "SONG: B\n");
    QCOMPARE(verbose.out, quiet.out);
    QCOMPARE(verbose.out, lines({music(QStringLiteral("tagless.wav"))}));
}

void TestCommandLine::unreadablePlaylist_data()
{
    QTest::addColumn<QString>("playlist");
    QTest::addColumn<QString>("reason");

    const QString fifo = scratch(QStringLiteral("fifo.csv"));
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QTest::newRow("missing") << scratch(QStringLiteral("gone.csv")) << "no such file";
    QTest::newRow("folder") << m_musicPath << "not a regular file";
    // Opening a FIFO would wait for a writer.
    QTest::newRow("FIFO") << fifo << "not a regular file";
    // These fail for root too: a read error after the file opened, and a
    // link that leads to itself.
    QTest::newRow("reading fails") << "/proc/self/mem" << qt_error_string(EIO);
    const QString loop = scratch(QStringLiteral("loop.csv"));
    QVERIFY(QFile::link(loop, loop));
    QTest::newRow("link to itself") << loop << "no such file";
}

void TestCommandLine::unreadablePlaylist()
{
    QFETCH(QString, playlist);
    QFETCH(QString, reason);

    const ProgramRun opened = run({QStringLiteral("open"), playlist});
    QCOMPARE(opened.err, lines({"csvplaylist: cannot read playlist " + playlist + ": " + reason}));
    QCOMPARE(opened.exitCode, 1);
    QCOMPARE(opened.out, QString());
}

void TestCommandLine::playlistWithoutText_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // Each ends with an entry for the playlist itself, which must come out.
    QByteArray everyByte;
    for (int round = 0; round < 4; ++round) {
        for (int byte = 0; byte < 256; ++byte)
            everyByte.append(char(byte));
    }
    QTest::newRow("every byte value") << everyByte + "\xc3(;\xed\xa0\x80;\xf8\x88\x80\x80\x80\nE;binary.csv";
    const std::u16string utf16 = {0xfeff, 0xd800, ';', 0, 0xdc00, ';', '\n'};
    QTest::newRow("UTF-16 mark, odd length") << bytesOf(utf16 + u"E;binary.csv") + '\x01';
    const std::u32string utf32 = {0xfeff, 0x110000, ';', 0xd800, ';', 0xffffffff, '\n', 0xdfff, ';', 0, '\n'};
    QTest::newRow("UTF-32 mark, invalid code points") << bytesOf(utf32 + U"E;binary.csv");
}

// Bytes that are no text read as text with replacement characters: only the
// last entry names a file, and each other line with a path field is
// reported (Qt adds its own warning for a path that holds a NUL).
void TestCommandLine::playlistWithoutText()
{
    QFETCH(QByteArray, bytes);

    const QString playlist = scratch(QStringLiteral("binary.csv"));
    writeFile(playlist, bytes);
    const ProgramRun opened = run({QStringLiteral("open"), playlist});
    QVERIFY2(opened.finished, describe(opened));
    QCOMPARE(opened.exitCode, 0);
    QCOMPARE(opened.out, QDir(m_scratch.path()).canonicalPath() + QStringLiteral("/binary.csv\n"));
    QVERIFY(!opened.err.isEmpty());
    const QRegularExpression reported(
        QStringLiteral("^File .* does not exist$|^Broken filename passed to function$"),
        QRegularExpression::DotMatchesEverythingOption);
    for (const QString &line : opened.err.chopped(1).split(QLatin1Char('\n')))
        QVERIFY2(reported.match(line).hasMatch(), qPrintable(line));
}

void TestCommandLine::failedSaveKeepsOldPlaylist_data()
{
    QTest::addColumn<QString>("setup"); // shell commands run in an empty folder
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("fileSizeLimit");
    QTest::addColumn<bool>("unprivileged"); // run as nobody when the test runs as root

    QTest::newRow("folder is a file") << "printf 'not a folder' > file"
                                      << "file/list.csv" << false << false;
    QTest::newRow("folder missing") << ""
                                    << "missing/list.csv" << false << false;
    QTest::newRow("target is a folder") << "mkdir list.csv && printf old > list.csv/inside"
                                        << "list.csv" << false << false;
    // Saved over, a FIFO or a device would become a regular file.
    QTest::newRow("target is a FIFO") << "mkfifo list.csv"
                                      << "list.csv" << false << false;
    QTest::newRow("target is a device") << ""
                                        << "/dev/full" << false << false;
    // Writing fails after the file is opened, also for root.
    QTest::newRow("write fails") << "printf 'Old;/old.wav;1' > list.csv"
                                 << "list.csv" << true << false;
    QTest::newRow("read-only folder") << "printf 'Old;/old.wav;1' > list.csv && chmod a-w ."
                                      << "list.csv" << false << true;
}

void TestCommandLine::failedSaveKeepsOldPlaylist()
{
    QFETCH(QString, setup);
    QFETCH(QString, target);
    QFETCH(bool, fileSizeLimit);
    QFETCH(bool, unprivileged);

    const TestHome home;
    QTemporaryDir place;
    QStringList command{csvplaylist};
    // Permission bits do not stop root: as root, the host runs as nobody,
    // who may enter the folder but not write in it.
    if (unprivileged && geteuid() == 0) {
        command
            = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                  QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"), QStringLiteral("--")}
            + command;
        const ProgramRun probe = runProgram(command.first(), command.mid(1) + QStringList{"--version"});
        if (probe.exitCode != 0)
            QSKIP(qPrintable("the user nobody cannot run the built host: " + describe(probe)));
        QVERIFY(QFile::setPermissions(place.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    }
    // The limit makes every write fail; ignoring SIGXFSZ turns it into an error.
    if (fileSizeLimit) {
        command = QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\"")}
            + command;
    }
    QCOMPARE(runProgram(QStringLiteral("sh"), {QStringLiteral("-c"), setup}, place.path()).exitCode, 0);
    const QStringList before = snapshot(place.path());
    const QFileInfo targetInfo(QDir(place.path()).filePath(target));
    const bool targetWasFile = targetInfo.isFile();

    const QStringList save{QStringLiteral("save"), target, music(QStringLiteral("tagged.wav"))};
    const ProgramRun saved = runProgram(command.first(), command.mid(1) + save, place.path());
    QFile::setPermissions(place.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QCOMPARE(saved.exitCode, 1);
    QVERIFY2(
        saved.err.startsWith("csvplaylist: cannot write playlist " + target + ": "), qPrintable(saved.err));
    QCOMPARE(saved.err.count(QLatin1Char('\n')), 1);
    QCOMPARE(snapshot(place.path()), before);
    QCOMPARE(QFileInfo(targetInfo.absoluteFilePath()).isFile(), targetWasFile);
}

void TestCommandLine::loaderRejects_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("instanceAsked");

    const auto fake = [](const char *name) {
        return QStringLiteral(FAKE_PLUGIN_DIR "/libfakeplugin_%1.so").arg(QLatin1String(name));
    };
    const QString host = QLatin1String(qVersion());
    const QString notAFormat = QStringLiteral("not a PlaylistFormat plugin (PlaylistFormatInterface/1.0)");

    QTest::newRow("no such file") << scratch(QStringLiteral("gone.so")) << "no such file" << false;
    QTest::newRow("not a library") << scratch(QStringLiteral("notalibrary.so"))
                                   << "not a loadable library: " << false;
    QTest::newRow("no verification text") << fake("noverification") << "no verification text" << false;
    QTest::newRow("wrong pattern") << fake("wrongpattern")
                                   << "the verification text lacks the pattern QT_PLUGIN_VERIFICATION_DATA"
                                   << false;
    QTest::newRow("other major version")
        << fake("othermajor")
        << "built with Qt " OTHER_MAJOR_VERSION ", which this host's Qt " + host + " cannot load" << false;
    QTest::newRow("newer minor version")
        << fake("newerminor")
        << "built with Qt " NEWER_MINOR_VERSION ", which this host's Qt " + host + " cannot load" << false;
    QTest::newRow("other build key")
        << fake("otherbuildkey")
        << "build key \"i686 Linux g++-4 full-config\" is not this host's \"" PLAYLIST_BUILD_KEY "\""
        << false;
    // These pass the check: only then is the plugin object asked for.
    QTest::newRow("no plugin object") << fake("noinstance") << "no plugin object" << false;
    QTest::newRow("older minor version") << fake("olderminor") << notAFormat << true;
    QTest::newRow("newer patch level") << fake("newerpatch") << notAFormat << true;
    QTest::newRow("debug build") << fake("debugbuild") << notAFormat << true;

    QFile built(QStringLiteral(PLUGIN_PATH));
    QVERIFY(built.open(QIODevice::ReadOnly));
    const QByteArray library = built.readAll();
    const auto file = [this](const char *name, const QByteArray &bytes) {
        const QString path = scratch(QString::fromLatin1(name));
        writeFile(path, bytes);
        return path;
    };
    const QString notLoadable = QStringLiteral("not a loadable library: ");
    QTest::newRow("empty file") << file("empty.so", QByteArray()) << notLoadable << false;
    QTest::newRow("ELF mark only") << file("elfmark.so",
        QByteArray("\x7f"
                   "ELF")
            + QByteArray(60, '\0')) << notLoadable
                                   << false;
    QTest::newRow("cut inside the ELF header") << file("header.so", library.left(32)) << notLoadable << false;
    // The program headers are whole, the segments they describe are not.
    QTest::newRow("cut after 4 KiB") << file("truncated.so", library.left(4096)) << notLoadable << false;
    const QString folder = scratch(QStringLiteral("folder.so"));
    QVERIFY(QDir().mkpath(folder));
    QTest::newRow("folder") << folder << notLoadable << false;
}

void TestCommandLine::loaderRejects()
{
    QFETCH(QString, plugin);
    QFETCH(QString, reason);
    QFETCH(bool, instanceAsked);

    const ProgramRun result = run({QStringLiteral("--plugin"), plugin, QStringLiteral("info")});
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QString());
    const QString expected = (instanceAsked ? instanceCalled : QString())
        + QStringLiteral("csvplaylist: cannot load plugin ") + plugin + QStringLiteral(": ") + reason;
    QVERIFY2(result.err.startsWith(expected), qPrintable(result.err));
    QCOMPARE(result.err.count(QLatin1Char('\n')), instanceAsked ? 2 : 1);
}

void TestCommandLine::info()
{
    const QFileInfo plugin(QStringLiteral(PLUGIN_PATH));
    QStringList expected{"plugin: " + plugin.absoluteFilePath(), QStringLiteral("name: CSVPlaylistFormat"),
        QStringLiteral("extensions: csv")};
    for (const QByteArray &line : builtVerificationLines())
        expected.append(QString::fromLatin1(line));
    const ProgramRun byDefault = run({QStringLiteral("info")});
    QCOMPARE(byDefault.err, QString());
    QCOMPARE(byDefault.exitCode, 0);
    QCOMPARE(byDefault.out, lines(expected));

    // A relative name is a file, not a library to search for.
    const ProgramRun relative
        = run({QStringLiteral("--plugin"), plugin.fileName(), QStringLiteral("info")}, plugin.absolutePath());
    QCOMPARE(relative.exitCode, 0);
    QCOMPARE(relative.out, lines(expected));
}

void TestCommandLine::unwritableOutputFails()
{
    QProcess process;
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(csvplaylist, {QStringLiteral("info")});
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(process.readAllStandardError(), QByteArray("csvplaylist: cannot write to standard output\n"));
}

void TestCommandLine::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<int>("errorLines");

    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << "csvplaylist 1.0.0\n" << 0;
    QTest::newRow("no command") << QStringList() << 2 << QString() << 1;
    QTest::newRow("unknown command") << QStringList{QStringLiteral("play")} << 2 << QString() << 1;
    QTest::newRow("open without playlist") << QStringList{QStringLiteral("open")} << 2 << QString() << 1;
    QTest::newRow("save without files")
        << QStringList{QStringLiteral("save"), QStringLiteral("list.csv")} << 2 << QString() << 1;
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--shuffle"), QStringLiteral("info")} << 1
                                    << QString() << 1;
}

void TestCommandLine::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(int, errorLines);

    const ProgramRun result = run(arguments, m_elsewhere.path());
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, out);
    QCOMPARE(result.err.count(QLatin1Char('\n')), errorLines);
    QVERIFY(QDir(m_elsewhere.path()).isEmpty());
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
