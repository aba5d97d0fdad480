// The command-line host end to end: the built executable, the built plugin and
// real tags in WAV files that makesample writes.
#include "builtplugin.h"
#include "programrun.h"
#include "testhome.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// The build defines the path as a string-literal macro, which QStringLiteral needs. Every test
// here starts the host through this constant, directly or behind the wrapper commands of
// failedSaveKeepsOldPlaylist.
const QString csvplaylist = QStringLiteral(CSVPLAYLIST_PATH);
// The line that loaderRejects expects ahead of the host's own message when the plugin object was
// asked for. Its absence shows that a library was turned down on its verification text alone.
const QString instanceCalled = QStringLiteral("qt_plugin_instance called\n");

// The usual way to run the host, for cases that compare its output as text. The default folder is
// evaluated at each call, not once. Cases that need standard input, or output with NUL bytes in
// it, use runWithInput instead.
ProgramRun run(const QStringList &arguments, const QString &workingDirectory = QDir::currentPath())
{
    return runProgram(csvplaylist, arguments, workingDirectory);
}

// A run of the host with the bytes on its standard input, its output kept
// as bytes.
struct RawRun
{
    // Stays -1 when the host did not start, did not finish or crashed, so comparing it with any of
    // the statuses 0, 1 and 2 that the tests expect fails.
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// Gives the host its whole input, waits for its end and collects both outputs. Standard output
// stays a byte array, so that a test can compare NUL separators and feed one run's output to the
// next, as manyEntriesKeepTheirOrder does. Messages are decoded as UTF-8.
RawRun runWithInput(const QStringList &arguments, const QByteArray &input, const QString &workingDirectory)
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.start(csvplaylist, arguments);
    process.write(input);
    // The host sees the end of its input only once this channel closes; without it, reading "-"
    // would wait until the timeout. QProcess first writes out what it has buffered, so closing
    // right after write loses nothing, and an empty input still ends at once.
    process.closeWriteChannel();
    RawRun run;
    // The wait is Qt's default of 30 seconds. The exit status is checked as well because exitCode
    // means nothing after a crash. On a timeout the early return destroys the QProcess, which
    // kills the host.
    if (!process.waitForFinished() || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The path field of each line of a saved playlist.
QStringList storedPaths(const QByteArray &playlist)
{
    // Fields count from 0, so section 1 of "Song;/m/a.wav;2" is "/m/a.wav". A line without a
    // semicolon gives an empty path, which still takes its place in the list. A title holding a
    // semicolon would shift the fields, and the samples have none.
    QStringList paths;
    for (const QString &line : QString::fromUtf8(playlist).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        paths.append(line.section(QLatin1Char(';'), 1, 1));
    return paths;
}

// Hidden and System bring in dot files, FIFOs and dangling links, so a temporary file that a save
// leaves beside the playlist shows up when a test compares this list with the one name it expects.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// An empty list gives an empty string, not a lone line break, which is just what open prints when
// no entry names an existing file.
QString lines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QLatin1Char('\n');
    return text;
}

// A message of the host about a playlist, as it prints it.
QString said(const QString &playlist, const QString &text)
{
    // Nothing is quoted here: text that the host escapes must be passed in its escaped form, as
    // verboseShowsReaderDiagnostics does. The playlist is named as it was on the command line, not
    // by its canonical path.
    return QStringLiteral("csvplaylist: ") + playlist + QStringLiteral(": ") + text + QLatin1Char('\n');
}

// The text in units of the given size and byte order, after a byte-order mark.
QByteArray withMark(const QString &text, int unitSize, QSysInfo::Endian order)
{
    // The mark goes in as an ordinary character, U+FEFF, so it is encoded like the rest: FF FE in
    // little-endian UTF-16, 00 00 FE FF in big-endian UTF-32.
    const QString marked = QChar(QChar::ByteOrderMark) + text;
    QList<uint> units;
    if (unitSize == 2) {
        // A QString already holds UTF-16, so its code units are taken as they are, surrogate pairs
        // included. The other branch turns each pair into the one code point that UTF-32 stores.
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
        // All four bytes of the value are written in either order, and the ones that are needed
        // are picked afterwards.
        if (order == QSysInfo::BigEndian)
            qToBigEndian(unit, buffer);
        else
            qToLittleEndian(unit, buffer);
        // In big-endian order the significant bytes lie at the end of the buffer. For 'A' in units
        // of 2 the buffer is 00 00 00 41 and the copy starts at offset 2, giving 00 41. In
        // little-endian order it is 41 00 00 00 and the first two bytes, 41 00, are taken.
        bytes.append(order == QSysInfo::BigEndian ? buffer + 4 - unitSize : buffer, unitSize);
    }
    return bytes;
}

// The bytes of UTF-16 or UTF-32 units, in this machine's byte order: the
// byte-order mark in front tells it to the host.
template <typename Units> QByteArray bytesOf(const Units &units)
{
    // The size counts the units without the terminator, and zero units inside the string are kept
    // because the length is passed along. Six char16_t units give 12 bytes, six char32_t units 24.
    return QByteArray(reinterpret_cast<const char *>(units.data()), int(units.size() * sizeof(units[0])));
}

// Every entry under a folder with its kind, and a file's contents.
QStringList snapshot(const QString &folder)
{
    QStringList entries;
    // Links to folders are listed but not entered, since FollowSymlinks is not set, so a link that
    // leads back up cannot make the walk endless.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QString entry = QDir(folder).relativeFilePath(path);
        // Only regular files are read: opening a FIFO would block until a writer came. A file
        // shows as "list.csv: Old;/old.wav;1", a folder as "inside/", a FIFO or a dangling link as
        // "name (special)", so replacing one kind by another changes the snapshot even when the
        // name stays.
        if (info.isFile())
            entry += QStringLiteral(": ") + QString::fromUtf8(readFile(path));
        else
            entry += info.isDir() ? QStringLiteral("/") : QStringLiteral(" (special)");
        entries.append(entry);
    }
    // The iterator promises no order, so two snapshots of an unchanged folder could differ without
    // the sort.
    entries.sort();
    return entries;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration: initTestCase once, then for
// each test its _data function once and the test once for each row. All tests share the folders
// below, so a playlist written there stays for the later tests. Cases that list or snapshot a
// whole folder therefore mostly make a QTemporaryDir of their own.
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
    void info_data();
    void info();
    void unwritableOutputFails();
    void usage_data();
    void usage();

    void saveOperands_data();
    void saveOperands();
    void refusedSaveChangesNothing_data();
    void refusedSaveChangesNothing();
    void forceSavesWhatCanBeStored();
    void appendKeepsExistingLines_data();
    void appendKeepsExistingLines();
    void relativePaths_data();
    void relativePaths();
    void standardStreams();
    void filesFrom_data();
    void filesFrom();
    void listShowsRecords();
    void manyEntriesKeepTheirOrder();
    void check_data();
    void check();
    void controlCharactersEscaped();
    void largePlaylistRefused_data();
    void largePlaylistRefused();
    void concurrentSavesLeaveOneWholePlaylist();
    void killedSaveLeavesOldOrNew();
    void quietSilencesWarnings();
    void doubleDashEndsOptions();
    void playlistSwappedForFifo();

private:
    // Gives a path below the canonical music folder, so it is only usable once initTestCase has
    // set m_musicPath. The result can be compared directly with the absolute paths that the host
    // prints.
    QString music(const QString &name) const { return m_musicPath + QLatin1Char('/') + name; }
    // Not canonical, unlike music(): a test that compares the host's output with a path in this
    // folder has to resolve the folder first, as playlistWithoutText does.
    QString scratch(const QString &name) const { return m_scratch.filePath(name); }

    // The folders are members so that they outlive every test; each is deleted with its contents
    // when the test object is destroyed.
    QTemporaryDir m_music;
    // The canonical form of m_music's path, empty until initTestCase fills it.
    QString m_musicPath;
    QTemporaryDir m_scratch;
    // A place to run the host from that holds no music, so relative names can only resolve against
    // the playlist's folder. It must stay empty: usage and standardStreams check that nothing was
    // written to it.
    QTemporaryDir m_elsewhere;
};

void TestCommandLine::initTestCase()
{
    // A folder that could not be made is reported here. When initTestCase fails, Qt Test skips the
    // test functions, so none of them runs on paths that do not exist.
    QVERIFY(m_music.isValid() && m_scratch.isValid() && m_elsewhere.isValid());
    // Paths as the host sees them once it has entered the folder.
    m_musicPath = QDir(m_music.path()).canonicalPath();

    // Each row is the file name followed by makesample's options. The expected titles and lengths
    // elsewhere depend on these values: tagged.wav becomes "Band - Song" with length 3, while the
    // two files made without --seconds are expected to have length 2.
    const QList<QStringList> samples{
        {QStringLiteral("tagged.wav"), QStringLiteral("--title=Song"), QStringLiteral("--artist=Band"),
            QStringLiteral("--album=Album"), QStringLiteral("--genre=Rock"), QStringLiteral("--year=2001"),
            QStringLiteral("--track=7"), QStringLiteral("--seconds=3")},
        {QStringLiteral("café.wav"), QStringLiteral("--title=Crème brûlée"),
            QStringLiteral("--artist=Ensemble Ökö")},
        {QStringLiteral("tagless.wav")},
    };
    // makesample runs inside the music folder, so the bare file name in each row puts the file
    // there.
    for (const QStringList &sample : samples) {
        const ProgramRun made = runProgram(QStringLiteral(MAKESAMPLE_PATH), sample, m_musicPath);
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
    }
    // An audio name on bytes that are no audio. titles expects such a file to be saved without a
    // warning, under its file name and with length 0.
    writeFile(music(QStringLiteral("noise.wav")), "not audio at all\n");
    // 30 bytes are fewer than the 44 of a plain WAV header, so the file starts like audio and
    // breaks off before it says how long it is.
    writeFile(music(QStringLiteral("truncated.wav")), readFile(music(QStringLiteral("tagged.wav"))).left(30));
    writeFile(scratch(QStringLiteral("notalibrary.so")), "not a library\n");
    // A real sound file whose name holds an escape character, so that controlCharactersEscaped has
    // an entry that exists. The hex escape ends at the bracket, which is no hex digit; a letter
    // from a to f in its place would become part of it.
    writeFile(music(QStringLiteral("esc\x1b[2K.wav")), readFile(music(QStringLiteral("tagless.wav"))));
    // mkfifo takes a name in the file system's encoding, not a QString. No process ever writes to
    // this FIFO, so a host that opened it for plain blocking reading would hang.
    QVERIFY(mkfifo(QFile::encodeName(music(QStringLiteral("fifo.wav"))).constData(), 0600) == 0);

    // A library: audio files of several types at several depths, a file of
    // another type and a link back up, which a walk must not follow.
    const QDir library(music(QStringLiteral("library")));
    // mkpath makes the parents too, so "deep/er" gives two levels. The files below hold no audio:
    // a folder's files have to be chosen by their names, with "Upper.MP3" showing that the case of
    // the extension does not matter.
    QVERIFY(library.mkpath(QStringLiteral("a")) && library.mkpath(QStringLiteral("deep/er")));
    for (const char *name : {"Upper.MP3", "a/c.ogg", "b.wav", "deep/er/d.flac", "notes.txt"})
        writeFile(library.filePath(QLatin1String(name)), "not audio");
    // A relative target counts from the folder that holds the link, so library/loop leads to the
    // music folder. A walk that followed it would add the samples there and come back to library
    // again.
    QVERIFY(QFile::link(QStringLiteral(".."), library.filePath(QStringLiteral("loop"))));
}

// Each row gives the settings file, the sample, and the title and length that save must write. An
// empty byte array stands for no settings file, in which case the title has the form artist, dash,
// title.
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
    // Without a comma in the format no quotes are needed. For tagged.wav %g gives Rock and %f the
    // file name, hence "Rock: tagged.wav".
    QTest::newRow("genre and file name")
        << QByteArray("[PlayList]\ntitle_format=%g: %f\n") << tagged << "Rock: tagged.wav" << 3;
    QTest::newRow("whole path") << QByteArray("[PlayList]\ntitle_format=%F\n") << tagged << music(tagged)
                                << 3;
    // With metadata off the length is not taken from the file either: the same sample that gives 3
    // in the other rows gives 0 here, and its title falls back to the file name.
    QTest::newRow("tags not used") << QByteArray("[PlayList]\nload_metadata=false\n") << tagged << tagged
                                   << 0;
    QTest::newRow("non-ASCII tags and name")
        << QByteArray() << QStringLiteral("café.wav") << "Ensemble Ökö - Crème brûlée" << 2;
    // The file has no tags but is whole audio, so only the title falls back to the file name and
    // the length is still read. In the two rows after it the length is lost as well.
    QTest::newRow("tagless file") << QByteArray() << QStringLiteral("tagless.wav") << "tagless.wav" << 2;
    QTest::newRow("not audio") << QByteArray() << QStringLiteral("noise.wav") << "noise.wav" << 0;
    QTest::newRow("truncated audio") << QByteArray() << QStringLiteral("truncated.wav") << "truncated.wav"
                                     << 0;
}

void TestCommandLine::titles()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, file);
    QFETCH(QString, title);
    QFETCH(int, length);

    // The home is made before the host runs, because it is the only way the row's settings reach
    // that run.
    const TestHome home(settings);
    const QString playlist = scratch(QStringLiteral("titles.csv"));
    const ProgramRun saved = run({QStringLiteral("save"), playlist, music(file)});
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);
    // The whole file is compared, so a byte-order mark, an extra line or a missing line break
    // would fail too. The first row must give "Band - Song;", the full path of tagged.wav and ";3"
    // with a line feed.
    QCOMPARE(QString::fromUtf8(readFile(playlist)),
        title + ';' + music(file) + ';' + QString::number(length) + '\n');
}

void TestCommandLine::saveThenOpen()
{
    const TestHome home;
    const QString playlist = scratch(QStringLiteral("round.csv"));
    // tagged.wav is there twice on purpose: a playlist keeps duplicates and the order given, so a
    // save that merged equal files would fail.
    const QStringList files{QStringLiteral("tagged.wav"), QStringLiteral("tagless.wav"),
        QStringLiteral("tagged.wav"), QStringLiteral("café.wav")};
    // Files named relative to where the host runs are stored as absolute paths.
    const ProgramRun saved = run(QStringList{QStringLiteral("save"), playlist} + files, m_musicPath);
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);

    QStringList paths;
    for (const QString &file : files)
        paths.append(music(file));
    // Opening from another folder shows that the stored paths do not depend on where save ran;
    // bare names would resolve neither there nor beside the playlist in the scratch folder.
    const ProgramRun opened = run({QStringLiteral("open"), playlist}, m_elsewhere.path());
    QCOMPARE(opened.err, QString());
    QCOMPARE(opened.exitCode, 0);
    QCOMPARE(opened.out, lines(paths));
}

// The rows cover line ends, encodings and entries that are missing. The files column holds names
// in the music folder that open must print as full paths; the warnings column holds the texts that
// go to standard error.
void TestCommandLine::open_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("warnings");

    const QStringList taggedAndTagless{QStringLiteral("tagged.wav"), QStringLiteral("tagless.wav")};
    // The text has a non-ASCII name in its first entry and no final line break. A wrong guess of
    // the encoding or byte order would turn café.wav into a name that does not exist, and the file
    // would drop out of the output.
    const QString text = QStringLiteral("C;café.wav;2\nA;tagged.wav;3");
    const QStringList textFiles{QStringLiteral("café.wav"), QStringLiteral("tagged.wav")};

    QTest::newRow("relative entries")
        << QByteArray("A;tagged.wav;3\nB;tagless.wav;2") << taggedAndTagless << QStringList();
    QTest::newRow("absolute entry") << ("A;" + music(QStringLiteral("tagged.wav")).toUtf8() + ";3")
                                    << QStringList{QStringLiteral("tagged.wav")} << QStringList();
    QTest::newRow("CR LF") << QByteArray("A;tagged.wav;3\r\nB;tagless.wav;2\r\n") << taggedAndTagless
                           << QStringList();
    QTest::newRow("UTF-8 without a mark") << text.toUtf8() << textFiles << QStringList();
    QTest::newRow("UTF-8 mark") << "\xEF\xBB\xBF" + text.toUtf8() << textFiles << QStringList();
    QTest::newRow("UTF-16 little-endian mark")
        << withMark(text, 2, QSysInfo::LittleEndian) << textFiles << QStringList();
    QTest::newRow("UTF-16 big-endian mark")
        << withMark(text, 2, QSysInfo::BigEndian) << textFiles << QStringList();
    QTest::newRow("UTF-32 little-endian mark")
        << withMark(text, 4, QSysInfo::LittleEndian) << textFiles << QStringList();
    QTest::newRow("UTF-32 big-endian mark")
        << withMark(text, 4, QSysInfo::BigEndian) << textFiles << QStringList();
    // The playlist lies in the music folder, so "../tagged.wav" points one level above it, where
    // there is no such file. The warnings name each entry as it is written in the playlist, not as
    // a resolved path.
    QTest::newRow("missing entries") << QByteArray("A;gone.wav;0\nB;tagless.wav;2\nC;../tagged.wav;3")
                                     << QStringList{QStringLiteral("tagless.wav")}
                                     << QStringList{QStringLiteral("File gone.wav does not exist"),
                                            QStringLiteral("File ../tagged.wav does not exist")};
    QTest::newRow("empty playlist") << QByteArray() << QStringList() << QStringList();
}

// The playlist lies beside the music; the host runs somewhere else.
void TestCommandLine::open()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, files);
    QFETCH(QStringList, warnings);

    // Writing the playlist among the samples is what makes the relative entries valid, as the host
    // itself runs in the empty folder.
    const QString playlist = music(QStringLiteral("open.csv"));
    writeFile(playlist, contents);
    QStringList paths;
    for (const QString &file : files)
        paths.append(music(file));

    const ProgramRun opened = run({QStringLiteral("open"), playlist}, m_elsewhere.path());
    QString messages;
    // One warning for each missing entry, in the order of the entries. Since standard error is
    // compared whole, an additional message fails the case too.
    for (const QString &warning : warnings)
        messages += said(playlist, warning);
    QCOMPARE(opened.err, messages);
    // Missing entries do not make open fail, whereas check ends with 1 for the same contents.
    QCOMPARE(opened.exitCode, 0);
    QCOMPARE(opened.out, lines(paths));
}

void TestCommandLine::byteOrderMarkIsRemoved_data()
{
    QTest::addColumn<QByteArray>("contents");

    // A single entry suffices: the title "A" is the first character after the mark, and the mark
    // would stick to it.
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
    // Plain open prints only paths, so a mark left in a title would go unnoticed. Verbose mode
    // prints the decoded text and each title, and an invisible U+FEFF before either "A" would
    // break the comparison.
    const ProgramRun verbose = run({QStringLiteral("--verbose"), QStringLiteral("open"), playlist});
    QCOMPARE(verbose.err,
        said(playlist, QStringLiteral("CONTENTS: A;tagged.wav;3"))
            + said(playlist, QStringLiteral("SONG: A")));
    QCOMPARE(verbose.out, lines({music(QStringLiteral("tagged.wav"))}));
}

void TestCommandLine::verboseShowsReaderDiagnostics()
{
    const QString playlist = music(QStringLiteral("verbose.csv"));
    writeFile(playlist, "A;gone.wav;0\nB;tagless.wav;2");
    // The same warning is expected in both runs. In the verbose run it sits between the titles of
    // the first and second entry, so the messages follow the entries one by one.
    const QString missing = said(playlist, QStringLiteral("File gone.wav does not exist"));

    const ProgramRun quiet = run({QStringLiteral("open"), playlist});
    QCOMPARE(quiet.err, missing);
    // The text of the playlist spans two lines, so the expected message uses the shell's quoting,
    // with the line break as $'\n' between two quoted pieces. The backslash is doubled in the
    // source only for C++.
    const ProgramRun verbose = run({QStringLiteral("--verbose"), QStringLiteral("open"), playlist});
    // One line per message: the line break of the text is escaped.
    QCOMPARE(verbose.err,
        said(playlist, QStringLiteral("'CONTENTS: A;gone.wav;0'$'\\n''B;tagless.wav;2'"))
            + said(playlist, QStringLiteral("SONG: A")) + missing
            + said(playlist, QStringLiteral("SONG: B")));
    // The diagnostics go to standard error alone; what a script reads from standard output is the
    // same with and without --verbose.
    QCOMPARE(verbose.out, quiet.out);
    QCOMPARE(verbose.out, lines({music(QStringLiteral("tagless.wav"))}));
}

void TestCommandLine::unreadablePlaylist_data()
{
    QTest::addColumn<QString>("playlist");
    QTest::addColumn<QString>("reason");

    // The FIFO and the looping link are made here and not in the test, because a data function
    // runs once while the test runs for every row and could not make them a second time.
    const QString fifo = scratch(QStringLiteral("fifo.csv"));
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    // The expected reason is built from errno through Qt, so it is the system's own wording and
    // not a text fixed in the test.
    QTest::newRow("missing") << scratch(QStringLiteral("gone.csv")) << qt_error_string(ENOENT);
    QTest::newRow("folder") << m_musicPath << "not a regular file";
    // Opening a FIFO would wait for a writer.
    QTest::newRow("FIFO") << fifo << "not a regular file";
    // These fail for root too: a read error after the file opened, and a
    // link that leads to itself.
    QTest::newRow("reading fails") << "/proc/self/mem" << qt_error_string(EIO);
    const QString loop = scratch(QStringLiteral("loop.csv"));
    // The link's target is its own path, so resolving it never ends at a file and the system gives
    // up with ELOOP.
    QVERIFY(QFile::link(loop, loop));
    QTest::newRow("link to itself") << loop << qt_error_string(ELOOP);
}

void TestCommandLine::unreadablePlaylist()
{
    QFETCH(QString, playlist);
    QFETCH(QString, reason);

    const ProgramRun opened = run({QStringLiteral("open"), playlist});
    QCOMPARE(opened.err, said(playlist, "cannot read: " + reason));
    // Status 1 means that the work failed; a command line that makes no sense gives 2, as
    // usage_data shows.
    QCOMPARE(opened.exitCode, 1);
    QCOMPARE(opened.out, QString());
}

void TestCommandLine::playlistWithoutText_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // Each ends with an entry for the playlist itself, which must come out.
    QByteArray everyByte;
    // Going round four times matters. Each round holds one line feed (byte 10) and one semicolon
    // (byte 59), so the line after the first line feed has bytes 11 to 58 as its title and a path
    // that runs from byte 60 through 255 and on to byte 9 of the next round, NUL included.
    for (int round = 0; round < 4; ++round) {
        for (int byte = 0; byte < 256; ++byte)
            everyByte.append(char(byte));
    }
    // The bytes added at the end are invalid UTF-8 of three kinds: a lead byte without its
    // continuation, an encoded surrogate, and a five-byte sequence. The last line is sound and
    // must still be read after all of them.
    QTest::newRow("every byte value") << everyByte + "\xc3(;\xed\xa0\x80;\xf8\x88\x80\x80\x80\nE;binary.csv";
    // After the mark come a high surrogate without its partner, a NUL and a low surrogate on its
    // own. The one byte added behind the text then leaves half a unit at the end.
    const std::u16string utf16 = {0xfeff, 0xd800, ';', 0, 0xdc00, ';', '\n'};
    QTest::newRow("UTF-16 mark, odd length") << bytesOf(utf16 + u"E;binary.csv") + '\x01';
    // 0x110000 is the first value beyond the last code point, 0x10FFFF; with it stand two
    // surrogates, which UTF-32 does not allow, the largest 32-bit value and a zero.
    const std::u32string utf32 = {0xfeff, 0x110000, ';', 0xd800, ';', 0xffffffff, '\n', 0xdfff, ';', 0, '\n'};
    QTest::newRow("UTF-32 mark, invalid code points") << bytesOf(utf32 + U"E;binary.csv");
}

// Bytes that are no text read as text with replacement characters: only the
// last entry names a file, and each other line with a path field is
// reported (Qt adds its own warning for a path that holds a NUL).
void TestCommandLine::playlistWithoutText()
{
    QFETCH(QByteArray, bytes);

    // The file must be called binary.csv and be written in this folder, because the last entry of
    // every row names it relative to the playlist.
    const QString playlist = scratch(QStringLiteral("binary.csv"));
    writeFile(playlist, bytes);
    const ProgramRun opened = run({QStringLiteral("open"), playlist});
    QVERIFY2(opened.finished, describe(opened));
    QCOMPARE(opened.exitCode, 0);
    // The host prints the entry below the canonical folder, while the messages name the playlist
    // as it was given, so only this comparison resolves the scratch path.
    QCOMPARE(opened.out, QDir(m_scratch.path()).canonicalPath() + QStringLiteral("/binary.csv\n"));
    // Checked before the loop, which removes the last character of the text and needs at least
    // one.
    QVERIFY(!opened.err.isEmpty());
    // The playlist's path is escaped so that its dots match only dots. A message may come quoted
    // or bare, depending on the characters in the name, and the dot has to match line-break
    // characters too, since garbled names may hold them.
    const QRegularExpression reported(QStringLiteral("^csvplaylist: ") + QRegularExpression::escape(playlist)
            + QStringLiteral(
                ": (File .* does not exist|'File .* does not exist'|Broken filename passed to function)$"),
        QRegularExpression::DotMatchesEverythingOption);
    // Dropping the final line break keeps split from giving an empty last line, which would not
    // match the pattern.
    for (const QString &line : opened.err.chopped(1).split(QLatin1Char('\n')))
        QVERIFY2(reported.match(line).hasMatch(), qPrintable(line));
}

// Each row describes a target that cannot be written. The setup builds it in an empty folder, and
// the test then requires that folder to be unchanged after the failed save.
void TestCommandLine::failedSaveKeepsOldPlaylist_data()
{
    QTest::addColumn<QString>("setup"); // shell commands run in an empty folder
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("fileSizeLimit"); // in blocks of the shell's ulimit; -1: none
    QTest::addColumn<bool>("unprivileged"); // run as nobody when the test runs as root

    QTest::newRow("folder is a file") << "printf 'not a folder' > file"
                                      << "file/list.csv" << -1 << false;
    QTest::newRow("folder missing") << ""
                                    << "missing/list.csv" << -1 << false;
    // The folder is not empty, so it cannot be removed or replaced by a rename without loss, and
    // the snapshot would show it if the file inside were gone.
    QTest::newRow("target is a folder") << "mkdir list.csv && printf old > list.csv/inside"
                                        << "list.csv" << -1 << false;
    // Saved over, a FIFO or a device would become a regular file.
    QTest::newRow("target is a FIFO") << "mkfifo list.csv"
                                      << "list.csv" << -1 << false;
    // An absolute target lies outside the case's folder, where the snapshot cannot see it; the
    // test therefore compares the target's own kind as well.
    QTest::newRow("target is a device") << ""
                                        << "/dev/full" << -1 << false;
    // Writing fails after the file is opened, also for root.
    QTest::newRow("write fails") << "printf 'Old;/old.wav;1' > list.csv"
                                 << "list.csv" << 0 << false;
    // The first write is cut short without a reason; the next one gives it.
    QTest::newRow("write cut short") << "printf 'Old;/old.wav;1' > list.csv"
                                     << "list.csv" << 2 << false;
    // With no write permission on the folder, a new file cannot be made in it. Root would pass
    // that check, so this row alone asks for the run as nobody.
    QTest::newRow("read-only folder") << "printf 'Old;/old.wav;1' > list.csv && chmod a-w ."
                                      << "list.csv" << -1 << true;
}

void TestCommandLine::failedSaveKeepsOldPlaylist()
{
    QFETCH(QString, setup);
    QFETCH(QString, target);
    QFETCH(int, fileSizeLimit);
    QFETCH(bool, unprivileged);

    const TestHome home;
    QTemporaryDir place;
    // The command is kept as a list with the program first, so wrappers can be put in front of it.
    // With both of them the order would be sh, then setpriv, then the host.
    QStringList command{csvplaylist};
    // Permission bits do not stop root: as root, the host runs as nobody.
    if (unprivileged && geteuid() == 0) {
        // The final "--" ends setpriv's own options, so what follows is taken as the program and
        // its arguments.
        command
            = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                  QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"), QStringLiteral("--")}
            + command;
        // A harmless run shows whether nobody can reach the executable, which may lie in a folder
        // closed to others. That is a property of the machine, so the case is skipped and not
        // failed.
        const ProgramRun probe = runProgram(command.first(), command.mid(1) + QStringList{"--version"});
        if (probe.exitCode != 0)
            QSKIP(qPrintable("the user nobody cannot run the built host: " + describe(probe)));
        // nobody reads the music, enters the folder, and may not write in it.
        const QFile::Permissions open
            = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
        // A QTemporaryDir is open only to its owner, so nobody could neither read the samples nor
        // enter the case's folder. Others get read and enter but not write, and the missing write
        // permission is what the row tests.
        QVERIFY(QFile::setPermissions(m_musicPath, open));
        QVERIFY(QFile::setPermissions(place.path(), open));
    }
    // Writing past the limit fails; ignoring SIGXFSZ turns it into an error.
    if (fileSizeLimit >= 0) {
        // sh takes the first argument after the script as $0 and the rest as "$@", so exec runs
        // the original command with its arguments intact and its exit status is what the test
        // sees. Both the ignored signal and the limit carry over through exec.
        command = QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("trap '' XFSZ; ulimit -f %1; exec \"$0\" \"$@\"").arg(fileSizeLimit)}
            + command;
    }
    // The setup has to follow the permission changes above: done earlier, its "chmod a-w ." would
    // be undone for the owner. It runs as the test's own user, without the size limit.
    QCOMPARE(runProgram(QStringLiteral("sh"), {QStringLiteral("-c"), setup}, place.path()).exitCode, 0);
    // Taken after the setup and before the host, so it holds exactly the state that the failed
    // save must leave behind.
    const QStringList before = snapshot(place.path());
    // filePath leaves an absolute name as it is, so /dev/full stays itself while "list.csv" is
    // looked up in the case's folder.
    const QFileInfo targetInfo(QDir(place.path()).filePath(target));
    const bool targetWasFile = targetInfo.isFile();

    // --force: the device's name is no playlist name.
    QStringList save{QStringLiteral("save"), QStringLiteral("--force"), target};
    // The entries must outgrow the limit of the "write cut short" row. Even without the folder's
    // path a line such as "Band - Song;/tagged.wav;3" with its line break takes 26 bytes, so 100
    // of them give at least 2600, more than two blocks of 512 or of 1024 bytes.
    for (int entry = 0; entry < 100; ++entry)
        save.append(music(QStringLiteral("tagged.wav")));
    const ProgramRun saved = runProgram(command.first(), command.mid(1) + save, place.path());
    // Done before the first comparison, since a failing QCOMPARE leaves the function at once.
    // Without write permission the temporary folder could not be emptied and removed.
    QFile::setPermissions(place.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QCOMPARE(saved.exitCode, 1);
    // Only the start is compared, as the reason after it differs from row to row.
    QVERIFY2(saved.err.startsWith("csvplaylist: " + target + ": cannot write: "), qPrintable(saved.err));
    // A write that stops short sets no error by itself; reporting at that point would give a
    // meaningless reason. This makes sure the message names the real one.
    QVERIFY2(!saved.err.contains(QLatin1String("Unknown error")), qPrintable(saved.err));
    QCOMPARE(saved.err.count(QLatin1Char('\n')), 1);
    QCOMPARE(snapshot(place.path()), before);
    // The path is looked at afresh, because a QFileInfo may keep what it found the first time. It
    // catches a device, FIFO or folder that was replaced by a regular file.
    QCOMPARE(QFileInfo(targetInfo.absoluteFilePath()).isFile(), targetWasFile);
}

// The rows go from libraries refused before the plugin object is asked for to ones that pass the
// check and turn out to be no playlist plugin. instanceAsked tells the two apart.
void TestCommandLine::loaderRejects_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("instanceAsked");

    // The name picks one of the small plugins built for these tests: fake("noinstance") is
    // libfakeplugin_noinstance.so in their folder.
    const auto fake = [](const char *name) {
        return QStringLiteral(FAKE_PLUGIN_DIR "/libfakeplugin_%1.so").arg(QLatin1String(name));
    };
    // The version of Qt at run time, as the message is expected to name the one the host runs with
    // and not a fixed number.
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
    // An older minor version, another patch level and a debug build are all acceptable, so these
    // libraries get as far as being asked for their object and are refused only because it lacks
    // the interface.
    QTest::newRow("older minor version") << fake("olderminor") << notAFormat << true;
    QTest::newRow("newer patch level") << fake("newerpatch") << notAFormat << true;
    QTest::newRow("debug build") << fake("debugbuild") << notAFormat << true;

    // The remaining rows damage a real plugin, so each cut file starts with a genuine header.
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
    // The mark is split into two literals because E is a hex digit: written together, the escape
    // would swallow it. The 4 bytes of the mark and 60 zeros make 64, the size of a whole 64-bit
    // ELF header with nothing usable in it.
    QTest::newRow("ELF mark only") << file("elfmark.so",
        QByteArray("\x7f"
                   "ELF")
            + QByteArray(60, '\0')) << notLoadable
                                   << false;
    // 32 bytes cover the mark and some fields but not the whole header, which takes 52 bytes in
    // 32-bit and 64 in 64-bit files.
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
    // The line printed by the plugin comes first, because its object is asked for before the host
    // can judge it. The reason is only the start of the message in the "not a loadable library"
    // rows, where more text may follow.
    const QString expected = (instanceAsked ? instanceCalled : QString())
        + QStringLiteral("csvplaylist: cannot load plugin ") + plugin + QStringLiteral(": ") + reason;
    QVERIFY2(result.err.startsWith(expected), qPrintable(result.err));
    // Counting line breaks makes sure nothing else is reported: one message, and the plugin's own
    // line when it was asked for its object.
    QCOMPARE(result.err.count(QLatin1Char('\n')), instanceAsked ? 2 : 1);
}

// The state column is what follows the path of the settings file in the output, and is empty when
// a regular file was read. The other two columns are the values in effect.
void TestCommandLine::info_data()
{
    QTest::addColumn<QByteArray>("settings"); // null: no settings file; "/": a folder in its place
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("useMetadata");
    QTest::addColumn<QString>("titleFormat");

    QTest::newRow("no settings file") << QByteArray() << " (missing: the defaults apply)"
                                      << "true"
                                      << "%p - %t";
    QTest::newRow("both settings") << QByteArray("[PlayList]\nload_metadata=false\ntitle_format=%n. %t\n")
                                   << QString() << "false"
                                   << "%n. %t";
    // Unquoted, a comma makes a list, which gives the entries no format at all.
    QTest::newRow("unquoted comma") << QByteArray("[PlayList]\ntitle_format=%p, %t\n") << QString() << "true"
                                    << QString();
    QTest::newRow("folder in its place") << QByteArray("/") << " (not a regular file: the defaults apply)"
                                         << "true"
                                         << "%p - %t";
}

void TestCommandLine::info()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, state);
    QFETCH(QString, useMetadata);
    QFETCH(QString, titleFormat);

    // For "/" the home is made without a settings file, so that the folder created next can take
    // its place.
    const TestHome home(settings == "/" ? QByteArray() : settings);
    const QString settingsFile = TestHome::settingsPath();
    if (settings == "/")
        QVERIFY(QDir().mkpath(settingsFile));
    const QFileInfo plugin(QStringLiteral(PLUGIN_PATH));
    // The expected lines stand in the order in which the host must print them: the plugin, what it
    // says of itself, its verification text, then the settings in effect.
    QStringList expected{"plugin: " + plugin.absoluteFilePath(), QStringLiteral("name: CSVPlaylistFormat"),
        QStringLiteral("extensions: csv")};
    // These lines are produced by builtVerificationLines and not written out here, as they depend
    // on how the plugin was built.
    for (const QByteArray &line : builtVerificationLines())
        expected.append(QString::fromLatin1(line));
    expected += QStringList{
        "settings: " + settingsFile + state, "load_metadata: " + useMetadata, "title_format: " + titleFormat};
    // No --plugin is given, so this run also shows that the host finds the built plugin by
    // default. The second run names the same file explicitly and must print the same lines.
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
    // Every write to /dev/full fails with ENOSPC. QProcess is used directly because standard
    // output has to go to that device and not into a pipe.
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(csvplaylist, {QStringLiteral("info")});
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // The command itself has nothing to complain about, so the status can only come from noticing
    // that its output was lost. Scripts depend on it to tell a full disk from success.
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()),
        "csvplaylist: cannot write to standard output: " + qt_error_string(ENOSPC) + '\n');
}

// Status 2 is kept for command lines that cannot be understood, with one line on standard error
// and nothing on standard output.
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
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--shuffle"), QStringLiteral("info")} << 2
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
    // Only the number of lines is compared here; the wording of several such messages is checked
    // in refusedSaveChangesNothing.
    QCOMPARE(result.err.count(QLatin1Char('\n')), errorLines);
    // "save list.csv" without files must not leave an empty playlist behind.
    QVERIFY(QDir(m_elsewhere.path()).isEmpty());
}

void TestCommandLine::saveOperands_data()
{
    QTest::addColumn<QStringList>("operands"); // named from the music folder
    QTest::addColumn<QStringList>("entries"); // the same, or a URL
    QTest::addColumn<QStringList>("warnings");

    const QString stream = QStringLiteral("http://radio.example.com:8000/stream.mp3");
    const QString tagless = QStringLiteral("tagless.wav");
    // The order is that of the character codes over the whole path: "Upper.MP3" comes before
    // "a/c.ogg" because capitals precede small letters. The sorting stays within the folder, as
    // tagless.wav, the next operand, follows after all of them. notes.txt and whatever the link
    // leads to are absent.
    QTest::newRow("folder: audio files at any depth, sorted")
        << QStringList{QStringLiteral("library"), tagless}
        << QStringList{QStringLiteral("library/Upper.MP3"), QStringLiteral("library/a/c.ogg"),
               QStringLiteral("library/b.wav"), QStringLiteral("library/deep/er/d.flac"), tagless}
        << QStringList();
    QTest::newRow("missing path left out")
        << QStringList{QStringLiteral("gone.wav"), tagless} << QStringList{tagless}
        << QStringList{"gone.wav: " + qt_error_string(ENOENT) + "; left out"};
    // A URL is not looked up as a file: it is stored unchanged and gives no warning, whether or
    // not anything answers at that address.
    QTest::newRow("URL kept as a stream")
        << QStringList{stream, tagless} << QStringList{stream, tagless} << QStringList();
    // The operand names the file that is being written. Without the exception a playlist would end
    // up listing itself.
    QTest::newRow("the playlist itself left out")
        << QStringList{QStringLiteral("self.csv"), tagless} << QStringList{tagless}
        << QStringList{QStringLiteral("self.csv: the playlist itself; left out")};
    QTest::newRow("FIFO left out") << QStringList{QStringLiteral("fifo.wav"), tagless} << QStringList{tagless}
                                   << QStringList{QStringLiteral("fifo.wav: not a file or folder; left out")};
}

void TestCommandLine::saveOperands()
{
    QFETCH(QStringList, operands);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, warnings);

    const TestHome home;
    const QString playlist = music(QStringLiteral("self.csv"));
    // The playlist has to exist already, or the row that names self.csv as an operand would only
    // test a missing file. Its old entry must be gone afterwards, as save without --append
    // replaces the contents.
    writeFile(playlist, "Old;/old.wav;1\n");
    const ProgramRun saved = run(QStringList{QStringLiteral("save"), playlist} + operands, m_musicPath);
    QString messages;
    for (const QString &warning : warnings)
        messages += said(playlist, warning);
    QCOMPARE(saved.err, messages);
    QCOMPARE(saved.exitCode, 0);
    QStringList paths;
    // Files are expected as absolute paths below the music folder, a stream exactly as it was
    // given.
    for (const QString &entry : entries)
        paths.append(entry.startsWith(QLatin1String("http://")) ? entry : music(entry));
    QCOMPARE(storedPaths(readFile(playlist)), paths);
}

// Each row is a complete command line, the status and the exact messages. In the messages %1
// stands for the folder of the case, which is new for every row.
void TestCommandLine::refusedSaveChangesNothing_data()
{
    QTest::addColumn<QStringList>("arguments"); // run in a folder holding keep.csv, song.wav, etc.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err"); // %1 the folder

    const QString save = QStringLiteral("save");
    const QString keep = QStringLiteral("keep.csv");
    const QString song = QStringLiteral("song.wav");
    const QString see = QStringLiteral(" (see csvplaylist --help)\n");
    // This is what happens when the playlist's name is forgotten: the first song would be taken as
    // the target and overwritten. The name is checked first, so the song survives.
    QTest::newRow("target named like audio")
        << QStringList{save, song, QStringLiteral("other.wav")} << 1
        << "csvplaylist: song.wav: not saved: the name does not end in .csv; --force saves it anyway\n";
    // The semicolon separates the fields of a line, so this path would be read back as "semi"
    // only. One bad entry out of two stops the whole save, and --force is the way to save the
    // rest.
    QTest::newRow("path the format cannot store")
        << QStringList{save, keep, QStringLiteral("semi;colon.wav"), song} << 1
        << "csvplaylist: keep.csv: %1/semi;colon.wav: the playlist format cannot store this path\n"
           "csvplaylist: keep.csv: nothing saved: 1 of 2 entries cannot be stored; --force saves the "
           "others\n";
    QTest::newRow("no file left") << QStringList{save, keep, QStringLiteral("gone.wav")} << 1
                                  << "csvplaylist: keep.csv: gone.wav: " + qt_error_string(ENOENT)
            + "; left out\ncsvplaylist: keep.csv: nothing saved: no files to add\n";
    QTest::newRow("appending to a FIFO")
        << QStringList{save, QStringLiteral("--append"), QStringLiteral("fifo.csv"), song} << 1
        << "csvplaylist: fifo.csv: cannot read: not a regular file\n";
    QTest::newRow("list file missing")
        << QStringList{save, QStringLiteral("--files-from=gone.txt"), keep} << 1
        << "csvplaylist: keep.csv: cannot read the list gone.txt: " + qt_error_string(ENOENT) + '\n';
    QTest::newRow("unknown option") << QStringList{save, QStringLiteral("--shuffle"), keep, song} << 2
                                    << "csvplaylist: Unknown option 'shuffle'." + see;
    QTest::newRow("option of another command")
        << QStringList{QStringLiteral("open"), QStringLiteral("--relative"), keep} << 2
        << "csvplaylist: --relative is an option of save" + see;
    QTest::newRow("--null without a list") << QStringList{save, QStringLiteral("--null"), keep, song} << 2
                                           << "csvplaylist: --null is an option of open, and of save with "
                                              "--files-from"
            + see;
}

// Every bad input gets its message and a failing status, and every file
// stays as it was.
void TestCommandLine::refusedSaveChangesNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, err);

    const TestHome home;
    QTemporaryDir place;
    // The host names files by their canonical path, so the folder is resolved before it goes into
    // the expected message.
    const QString folder = QDir(place.path()).canonicalPath();
    writeFile(place.filePath(QStringLiteral("keep.csv")), "A;/old/a.wav;1\nB;/old/b.wav;2\n");
    writeFile(place.filePath(QStringLiteral("song.wav")), readFile(music(QStringLiteral("tagless.wav"))));
    writeFile(place.filePath(QStringLiteral("semi;colon.wav")), "not audio");
    // Made in every row, not just in the one that appends to it, so that the snapshot compares the
    // same set of files throughout.
    QVERIFY(mkfifo(QFile::encodeName(place.filePath(QStringLiteral("fifo.csv"))).constData(), 0600) == 0);
    const QStringList before = snapshot(place.path());

    const ProgramRun result = run(arguments, place.path());
    // A host stuck on the FIFO would not finish. Checking this first gives a description of the
    // run and not a puzzling difference in the messages.
    QVERIFY2(result.finished, describe(result));
    QCOMPARE(result.err, err.arg(folder));
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, QString());
    QCOMPARE(snapshot(place.path()), before);
}

void TestCommandLine::forceSavesWhatCanBeStored()
{
    const TestHome home;
    QTemporaryDir place;
    const QString folder = QDir(place.path()).canonicalPath();
    writeFile(place.filePath(QStringLiteral("song.wav")), readFile(music(QStringLiteral("tagless.wav"))));
    writeFile(place.filePath(QStringLiteral("semi;colon.wav")), "not audio");

    // --force drops the entry that cannot be stored, says so, and still ends with 0. Without it,
    // refusedSaveChangesNothing expects status 1 and no file for the same kind of input.
    const ProgramRun kept
        = run({QStringLiteral("save"), QStringLiteral("--force"), QStringLiteral("keep.csv"),
                  QStringLiteral("semi;colon.wav"), QStringLiteral("song.wav")},
            place.path());
    QCOMPARE(kept.err,
        said(QStringLiteral("keep.csv"),
            folder
                + QStringLiteral("/semi;colon.wav: the playlist format cannot store this path; left out")));
    QCOMPARE(kept.exitCode, 0);
    // The song is a copy of a file without tags, so its title is the new file name, and its length
    // of 2 seconds is kept.
    QCOMPARE(readFile(place.filePath(QStringLiteral("keep.csv"))),
        "song.wav;" + folder.toUtf8() + "/song.wav;2\n");

    // The same option also lifts the rule that a playlist's name ends in .csv. Nothing is left out
    // in this run, so there is no message.
    const ProgramRun anyName = run({QStringLiteral("save"), QStringLiteral("--force"),
                                       QStringLiteral("list.txt"), QStringLiteral("song.wav")},
        place.path());
    QCOMPARE(anyName.err, QString());
    QCOMPARE(anyName.exitCode, 0);
    QCOMPARE(readFile(place.filePath(QStringLiteral("list.txt"))),
        "song.wav;" + folder.toUtf8() + "/song.wav;2\n");
}

// What exists is given as raw bytes, and the rows differ in encoding, line ends and whether the
// last line is complete. An append must leave those bytes alone and write the new line in the same
// encoding.
void TestCommandLine::appendKeepsExistingLines_data()
{
    QTest::addColumn<QByteArray>("existing"); // null: no playlist yet
    QTest::addColumn<QByteArray>("separator"); // what the host puts between
    QTest::addColumn<int>("unitSize"); // 1: UTF-8
    QTest::addColumn<bool>("bigEndian");

    const QString old = QStringLiteral("Gone;/share/offline.wav;1");
    // The byte order has no meaning for UTF-8; the name only makes the last column of those rows
    // readable.
    const bool utf8 = false;
    QTest::newRow("no playlist yet") << QByteArray() << QByteArray() << 1 << utf8;
    QTest::newRow("missing entries kept") << (old + '\n').toUtf8() << QByteArray() << 1 << utf8;
    QTest::newRow("no final line break") << old.toUtf8() << QByteArray("\n") << 1 << utf8;
    QTest::newRow("CR LF") << (old + "\r\n").toUtf8() << QByteArray() << 1 << utf8;
    QTest::newRow("UTF-8 mark") << "\xEF\xBB\xBF" + (old + '\n').toUtf8() << QByteArray() << 1 << utf8;
    // The existing text has no final line break, so one has to be added as a whole unit, the bytes
    // 0A 00. The length 2 is passed because the array would otherwise end at the NUL.
    QTest::newRow("UTF-16 little-endian")
        << withMark(old, 2, QSysInfo::LittleEndian) << QByteArray("\n\0", 2) << 2 << false;
    QTest::newRow("UTF-32 big-endian")
        << withMark(old + '\n', 4, QSysInfo::BigEndian) << QByteArray() << 4 << true;
}

void TestCommandLine::appendKeepsExistingLines()
{
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, separator);
    QFETCH(int, unitSize);
    QFETCH(bool, bigEndian);
    const QSysInfo::Endian order = bigEndian ? QSysInfo::BigEndian : QSysInfo::LittleEndian;

    const TestHome home;
    const QString playlist = scratch(QStringLiteral("append.csv"));
    // The rows share one file name, and the first of them needs the playlist to be absent.
    QFile::remove(playlist);
    // isNull and not isEmpty: a null array means that there is no playlist, while an empty one
    // would mean an empty file.
    if (!existing.isNull())
        writeFile(playlist, existing);
    const QString tagless = music(QStringLiteral("tagless.wav"));
    const ProgramRun saved = run({QStringLiteral("save"), QStringLiteral("--append"), playlist, tagless});
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);

    const QString added = "tagless.wav;" + tagless + ";2\n";
    // withMark puts a mark in front, but only the start of a file may have one. The mark is one
    // unit, so skipping unitSize bytes, 2 or 4, removes exactly it.
    const QByteArray addedBytes
        = unitSize == 1 ? added.toUtf8() : withMark(added, unitSize, order).mid(unitSize);
    // The old bytes must come through unchanged, with the mark and any CR LF. The new line itself
    // ends in a line feed alone, also after CR LF lines.
    QCOMPARE(readFile(playlist), existing + separator + addedBytes);
    const ProgramRun opened = run({QStringLiteral("open"), playlist});
    // The old entry names a file that is not there, so only the new one is printed. That it comes
    // out right shows that the joined file still decodes as one text.
    QCOMPARE(opened.out, lines({tagless}));
}

// The song is always lib/x/song.wav in the tree; each row moves the playlist and gives the path
// that leads from the playlist's folder to the song.
void TestCommandLine::relativePaths_data()
{
    QTest::addColumn<QString>("playlist"); // in the tree of the case
    QTest::addColumn<QString>("stored");

    QTest::newRow("beside the music") << "lib/list.csv"
                                      << "x/song.wav";
    QTest::newRow("in the music's folder") << "lib/x/list.csv"
                                           << "song.wav";
    // From lists/deep two steps up reach the root of the tree, hence "../../lib/x/song.wav".
    QTest::newRow("in another branch") << "lists/deep/list.csv"
                                       << "../../lib/x/song.wav";
    // ".." goes where the system takes it: out of the linked folder.
    QTest::newRow("through a linked folder") << "linked/list.csv"
                                             << "../../lib/x/song.wav";
    QTest::newRow("standard output: from the current folder") << "-"
                                                              << "../lib/x/song.wav";
}

void TestCommandLine::relativePaths()
{
    QFETCH(QString, playlist);
    QFETCH(QString, stored);

    const TestHome home;
    QTemporaryDir tree;
    const QDir root(QDir(tree.path()).canonicalPath());
    QVERIFY(root.mkpath(QStringLiteral("lib/x")) && root.mkpath(QStringLiteral("lists/deep")));
    // "linked" lies directly in the root but leads to lists/deep. Counting only the names in the
    // path would suggest one step up, yet the system takes ".." from lists/deep, so two are
    // needed. A path worked out from the names alone would miss the song.
    QVERIFY(
        QFile::link(root.filePath(QStringLiteral("lists/deep")), root.filePath(QStringLiteral("linked"))));
    const QString song = root.filePath(QStringLiteral("lib/x/song.wav"));
    writeFile(song, readFile(music(QStringLiteral("tagless.wav"))));
    const QString stream = QStringLiteral("http://radio.example.com/stream.ogg");

    // "-" must reach the host as it is; joined with the root it would name a file.
    const QString target = playlist == QLatin1String("-") ? playlist : root.filePath(playlist);
    // The song is given with a "./" inside, which must not appear in the stored path. The host
    // runs in lists, the folder from which paths are counted when the playlist goes to standard
    // output.
    const RawRun saved = runWithInput({QStringLiteral("save"), QStringLiteral("--relative"), target,
                                          root.filePath(QStringLiteral("lib/./x/song.wav")), stream},
        QByteArray(), root.filePath(QStringLiteral("lists")));
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);
    const QByteArray text = playlist == QLatin1String("-") ? saved.out : readFile(root.filePath(playlist));
    // The stream is stored unchanged despite --relative, as its own title and with length 0.
    QCOMPARE(text, "song.wav;" + stored.toUtf8() + ";2\n" + stream.toUtf8() + ';' + stream.toUtf8() + ";0\n");
    if (playlist == QLatin1String("-"))
        return;
    // Read back against the playlist's folder, from anywhere.
    const ProgramRun opened = run({QStringLiteral("open"), root.filePath(playlist)}, m_elsewhere.path());
    QCOMPARE(opened.out, lines({song}));
}

void TestCommandLine::standardStreams()
{
    const TestHome home;
    const QString tagless = music(QStringLiteral("tagless.wav"));
    // "-" as the playlist writes it to standard output, and the exact comparison below shows that
    // nothing else is mixed into it. The run takes place in the empty folder, which also shows
    // that no file called "-" is made.
    const RawRun saved
        = runWithInput({QStringLiteral("save"), QStringLiteral("-"), tagless}, {}, m_elsewhere.path());
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);
    QCOMPARE(saved.out, "tagless.wav;" + tagless.toUtf8() + ";2\n");
    QVERIFY(QDir(m_elsewhere.path()).isEmpty());

    // Relative entries of standard input name files from the current folder.
    const QByteArray playlist("A;tagless.wav;2\n");
    const RawRun here = runWithInput({QStringLiteral("open"), QStringLiteral("-")}, playlist, m_musicPath);
    QCOMPARE(here.err, QString());
    QCOMPARE(here.exitCode, 0);
    QCOMPARE(here.out, tagless.toUtf8() + '\n');
    // The same input from a folder without the file gives a warning instead, and the playlist is
    // then called "standard input" because it has no name.
    const RawRun elsewhere
        = runWithInput({QStringLiteral("open"), QStringLiteral("-")}, playlist, m_elsewhere.path());
    QCOMPARE(elsewhere.err,
        said(QStringLiteral("standard input"), QStringLiteral("File tagless.wav does not exist")));
    QCOMPARE(elsewhere.out, QByteArray());
}

void TestCommandLine::filesFrom_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("nullSeparated");
    QTest::addColumn<bool>("fromStandardInput");

    // The blank line at the end must be skipped: taken as a name, it would lead to a warning or an
    // additional entry, and the test allows neither.
    const QByteArray names = QStringLiteral("tagless.wav\ncafé.wav\n\n").toUtf8();
    QTest::newRow("lines, from a file") << names << false << false;
    QTest::newRow("lines, from standard input") << names << false << true;
    QTest::newRow("NUL-separated") << QStringLiteral("tagless.wav").toUtf8() + '\0'
            + QStringLiteral("café.wav").toUtf8()
            + '\0' << true << false;
}

// The list's files come after the operands.
void TestCommandLine::filesFrom()
{
    QFETCH(QByteArray, list);
    QFETCH(bool, nullSeparated);
    QFETCH(bool, fromStandardInput);

    const TestHome home;
    const QString playlist = scratch(QStringLiteral("fromlist.csv"));
    const QString listFile = scratch(QStringLiteral("list.txt"));
    writeFile(listFile, list);
    QStringList arguments{QStringLiteral("save"), QStringLiteral("--files-from"),
        fromStandardInput ? QStringLiteral("-") : listFile};
    if (nullSeparated)
        arguments.append(QStringLiteral("--null"));
    // The operand stands last on the command line, after the option for the list, and still has to
    // come first in the playlist.
    arguments += {playlist, QStringLiteral("tagged.wav")};
    // The names in the list count from the folder in which the host runs. The list file itself
    // lies in the scratch folder, where none of these sounds exist.
    const RawRun saved = runWithInput(arguments, fromStandardInput ? list : QByteArray(), m_musicPath);
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);
    // The extra parentheses keep the commas of the braced list from being read as separate
    // arguments of the macro.
    QCOMPARE(storedPaths(readFile(playlist)),
        (QStringList{music(QStringLiteral("tagged.wav")), music(QStringLiteral("tagless.wav")),
            music(QStringLiteral("café.wav"))}));
}

void TestCommandLine::listShowsRecords()
{
    // With this format the title must be built from the track number and the title tag, so it
    // cannot be confused with the "A" stored in the playlist.
    const TestHome home("[PlayList]\ntitle_format=%n. %t\n");
    const QString playlist = music(QStringLiteral("list.csv"));
    // The stored titles and lengths are deliberately wrong. list has to read the files again,
    // which gives "7. Song" with 3 for the first, the file name with 2 for the last, and no line
    // for the missing one.
    writeFile(playlist, "A;tagged.wav;0\nB;gone.wav;0\nC;tagless.wav;0\n");
    const ProgramRun listed = run({QStringLiteral("list"), playlist}, m_elsewhere.path());
    QCOMPARE(listed.err, said(playlist, QStringLiteral("File gone.wav does not exist")));
    QCOMPARE(listed.exitCode, 0);
    QCOMPARE(listed.out,
        "7. Song\t3\t" + music(QStringLiteral("tagged.wav")) + "\ntagless.wav\t2\t"
            + music(QStringLiteral("tagless.wav")) + '\n');
}

// Records built side by side keep the order of the files.
void TestCommandLine::manyEntriesKeepTheirOrder()
{
    const TestHome home;
    const QStringList kinds{QStringLiteral("tagged.wav"), QStringLiteral("tagless.wav"),
        QStringLiteral("café.wav"), QStringLiteral("noise.wav")};
    // One line for each kind of file, made by saving it alone. A single file leaves no order to
    // get wrong, so these lines can serve as the reference for the long run.
    QStringList lineOf;
    for (const QString &kind : kinds) {
        const RawRun one = runWithInput({QStringLiteral("save"), QStringLiteral("-"), kind}, {}, m_musicPath);
        QCOMPARE(one.exitCode, 0);
        lineOf.append(QString::fromUtf8(one.out));
    }
    QStringList files;
    QString expected;
    for (int index = 0; index < 240; ++index) {
        // Mixes the kinds so that the pattern does not simply repeat every four files: the first
        // seven are 0, 3, 2, 1, 0, 0, 3. Records that change places therefore mostly change the
        // text as well.
        const int kind = (index * 7 + index / 5) % int(kinds.size());
        files.append(kinds.at(kind));
        expected += lineOf.at(kind);
    }
    const RawRun saved
        = runWithInput(QStringList{QStringLiteral("save"), QStringLiteral("-")} + files, {}, m_musicPath);
    QCOMPARE(saved.exitCode, 0);
    QCOMPARE(QString::fromUtf8(saved.out), expected);

    const RawRun listed
        = runWithInput({QStringLiteral("list"), QStringLiteral("-")}, saved.out, m_elsewhere.path());
    QCOMPARE(listed.exitCode, 0);
    // Checked before the loop, which indexes 240 lines. The split gives one more, empty part after
    // the last line break, and the loop does not touch it.
    QCOMPARE(listed.out.count('\n'), 240);
    const QList<QByteArray> listedLines = listed.out.split('\n');
    for (int index = 0; index < 240; ++index)
        QVERIFY(listedLines.at(index).endsWith('\t' + QFile::encodeName(music(files.at(index)))));
}

// check prints the entries that are missing exactly as the playlist writes them, so the output can
// be used to find them there.
void TestCommandLine::check_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");

    QTest::newRow("all entries exist") << QByteArray("A;tagged.wav;3\nB;tagless.wav;2\n") << 0 << QString();
    QTest::newRow("empty playlist") << QByteArray() << 0 << QString();
    QTest::newRow("missing entries, as named")
        << QByteArray("A;gone.wav;0\nB;tagless.wav;2\nC;../tagged.wav;3\n") << 1
        << "gone.wav\n../tagged.wav\n";
}

void TestCommandLine::check()
{
    QFETCH(QByteArray, contents);
    QFETCH(int, exitCode);
    QFETCH(QString, out);

    const QString playlist = music(QStringLiteral("check.csv"));
    writeFile(playlist, contents);
    const ProgramRun checked = run({QStringLiteral("check"), playlist}, m_elsewhere.path());
    // The missing entries are the result of check, so they go to standard output and the warnings
    // that open would give are absent.
    QCOMPARE(checked.err, QString());
    QCOMPARE(checked.exitCode, exitCode);
    QCOMPARE(checked.out, out);
}

// A name cannot move the cursor or fake a line on the terminal; scripts get
// the names as they are with --null.
void TestCommandLine::controlCharactersEscaped()
{
    const TestHome home;
    const QString playlist = music(QStringLiteral("control.csv"));
    // The first name belongs to a file that initTestCase made, the second to none, so one goes
    // through the output and the other through a warning.
    writeFile(playlist, "A;esc\x1b[2K.wav;0\nB;bell\a.wav;0\n");
    // The tail of a quoted path, without its opening quote: the comparisons below put that in
    // front, once at the start of a line and once after a tab. The escape character is written in
    // octal as \033, the bell in the warning as \a.
    const QString escaped = music(QStringLiteral("esc")) + QStringLiteral("'$'\\033''[2K.wav'");

    const ProgramRun opened = run({QStringLiteral("open"), playlist});
    QCOMPARE(opened.err, said(playlist, QStringLiteral("'File bell'$'\\a''.wav does not exist'")));
    QCOMPARE(opened.out, "'" + escaped + '\n');
    // With --null the name has to come out byte for byte, escape character included, and end in a
    // NUL. That is why this run keeps its output as bytes.
    const RawRun raw = runWithInput(
        {QStringLiteral("--quiet"), QStringLiteral("open"), QStringLiteral("--null"), playlist}, {},
        m_elsewhere.path());
    QCOMPARE(raw.err, QString());
    QCOMPARE(raw.out, QFile::encodeName(music(QStringLiteral("esc\x1b[2K.wav"))) + '\0');
    const ProgramRun listed = run({QStringLiteral("--quiet"), QStringLiteral("list"), playlist});
    // The file has no tags, so its title is its name and holds the escape character too. Both
    // fields are therefore quoted, each on its own.
    QCOMPARE(listed.out, QStringLiteral("'esc'$'\\033''[2K.wav'\t2\t'") + escaped + '\n');
}

// The size is checked before anything is read: a sparse file holds no data.
void TestCommandLine::largePlaylistRefused_data()
{
    QTest::addColumn<QStringList>("arguments"); // the playlist follows

    QTest::newRow("open") << QStringList{QStringLiteral("open")};
    QTest::newRow("append") << QStringList{QStringLiteral("save"), QStringLiteral("--append")};
}

void TestCommandLine::largePlaylistRefused()
{
    QFETCH(QStringList, arguments);

    const TestHome home;
    QTemporaryDir place;
    const QString playlist = place.filePath(QStringLiteral("huge.csv"));
    // 4294967306 bytes. Cut to 32 bits this would be 10, so a size kept in too small a type would
    // make the file look tiny and be read.
    const qint64 size = (qint64(4) << 30) + 10; // past 2 GiB and past 4 GiB
    QFile huge(playlist);
    // resize extends the file without writing data, so it takes hardly any room on file systems
    // that support holes.
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(size));
    huge.close();

    // save needs a file to add, or it would stop for that reason; open takes the playlist alone.
    const QStringList files = arguments.constFirst() == QLatin1String("save")
        ? QStringList{music(QStringLiteral("tagless.wav"))}
        : QStringList();
    const ProgramRun result = run(arguments + QStringList{playlist} + files);
    QCOMPARE(result.err,
        said(playlist, QStringLiteral("cannot read: too large to hold as text (over 1073741824 bytes)")));
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QString());
    QCOMPARE(QFileInfo(playlist).size(), size);
    // The refused append must not leave a partly written copy beside the playlist, and the size
    // above shows that the playlist was not touched.
    QCOMPARE(entriesOf(place.path()), QStringList{QStringLiteral("huge.csv")});
}

// Two saves of the same playlist at once: the playlist is always one of
// them, whole.
void TestCommandLine::concurrentSavesLeaveOneWholePlaylist()
{
    const TestHome home;
    QTemporaryDir place;
    const QString playlist = place.filePath(QStringLiteral("shared.csv"));
    // The two playlists differ widely in length, 1 line against 100, so a mixture or a short one
    // written over a long one would match neither.
    const QStringList first{music(QStringLiteral("tagged.wav"))};
    QStringList second;
    for (int index = 0; index < 50; ++index)
        second += {music(QStringLiteral("tagless.wav")), music(QStringLiteral("café.wav"))};
    // What each save writes on its own, taken from standard output. The paths are absolute, so the
    // text is the same as in a playlist file.
    const RawRun firstAlone
        = runWithInput(QStringList{QStringLiteral("save"), QStringLiteral("-")} + first, {}, place.path());
    const RawRun secondAlone
        = runWithInput(QStringList{QStringLiteral("save"), QStringLiteral("-")} + second, {}, place.path());
    QCOMPARE(firstAlone.exitCode, 0);
    QCOMPARE(secondAlone.exitCode, 0);

    for (int round = 0; round < 20; ++round) {
        QProcess one;
        QProcess other;
        // Both hosts are started before either is waited for, which lets their writes overlap.
        // Repeating this 20 times gives different timings a chance.
        one.start(csvplaylist, QStringList{QStringLiteral("save"), playlist} + first);
        other.start(csvplaylist, QStringList{QStringLiteral("save"), playlist} + second);
        QVERIFY(one.waitForFinished() && other.waitForFinished());
        QCOMPARE(one.exitCode(), 0);
        QCOMPARE(other.exitCode(), 0);
        const QByteArray text = readFile(playlist);
        QVERIFY2(text == firstAlone.out || text == secondAlone.out, text.constData());
        // Neither save may leave a temporary file, and neither may have tripped over that of the
        // other.
        QCOMPARE(entriesOf(place.path()), QStringList{QStringLiteral("shared.csv")});
    }
}

// A save killed at any moment leaves the old playlist or the new one, whole,
// and nothing beside it.
void TestCommandLine::killedSaveLeavesOldOrNew()
{
    const TestHome home;
    QTemporaryDir place;
    const QString playlist = place.filePath(QStringLiteral("killed.csv"));
    QStringList files;
    for (int index = 0; index < 400; ++index)
        files.append(music(index % 2 ? QStringLiteral("tagged.wav") : QStringLiteral("tagless.wav")));
    const QByteArray old("Old;/old/a.wav;1\nOld;/old/b.wav;2\n");
    QElapsedTimer timer;
    timer.start();
    // A complete save gives both the expected text and the time it takes, so that the kills below
    // fall within the span of a real save on this machine.
    const RawRun whole
        = runWithInput(QStringList{QStringLiteral("save"), QStringLiteral("-")} + files, {}, place.path());
    // Nanoseconds divided by 1000: microseconds, the unit that usleep takes.
    const qint64 saveTime = timer.nsecsElapsed() / 1000;
    QCOMPARE(whole.exitCode, 0);

    for (int round = 0; round < 20; ++round) {
        // The old playlist is put back each round, since the round before may have replaced it.
        writeFile(playlist, old);
        QProcess save;
        save.start(csvplaylist, QStringList{QStringLiteral("save"), playlist} + files);
        QVERIFY(save.waitForStarted());
        // bounded leaves out its upper limit, so the added 1 makes the whole save time a possible
        // delay. With a save of 80000 microseconds the kill comes after 0 to 80 milliseconds.
        QThread::usleep(QRandomGenerator::global()->bounded(quint32(saveTime) + 1));
        // On Unix this sends SIGKILL, which a process cannot catch, so no clean-up code of the
        // host runs. The last check of the round therefore also rules out a named temporary file
        // that such code would have had to delete.
        save.kill();
        QVERIFY(save.waitForFinished());
        const QByteArray text = readFile(playlist);
        // Both results are right, depending on when the kill came; an empty file or a part of the
        // new text is not.
        QVERIFY2(text == old || text == whole.out, text.left(200).constData());
        QCOMPARE(entriesOf(place.path()), QStringList{QStringLiteral("killed.csv")});
    }
}

void TestCommandLine::quietSilencesWarnings()
{
    const TestHome home;
    const QString playlist = scratch(QStringLiteral("quiet.csv"));
    // The missing file is left out as in saveOperands but without the message, and the status is 0
    // either way. The option stands before the command here and after it in the next run, so both
    // places are covered.
    const ProgramRun saved = run({QStringLiteral("--quiet"), QStringLiteral("save"), playlist,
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

void TestCommandLine::doubleDashEndsOptions()
{
    const TestHome home;
    QTemporaryDir place;
    const QString tagless = music(QStringLiteral("tagless.wav"));
    // After "--" a name that begins with two dashes is an operand, where it would otherwise be
    // refused as an unknown option. The name is given relative to the folder, as a full path would
    // begin with a slash and not test this.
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

// The playlist's name swapped between a file and a FIFO while it is opened:
// opened first and checked as opened, it is read or refused, never waited on.
void TestCommandLine::playlistSwappedForFifo()
{
    QTemporaryDir place;
    // Both names are encoded once, before the thread starts, and are not changed while it uses
    // them.
    const QByteArray playlist = QFile::encodeName(place.filePath(QStringLiteral("swapped.csv")));
    const QByteArray fifo = QFile::encodeName(place.filePath(QStringLiteral("fifo")));
    // The entry is an absolute path, so it stays valid whichever of the two names the file has at
    // the moment.
    writeFile(
        QFile::decodeName(playlist), "A;" + QFile::encodeName(music(QStringLiteral("tagless.wav"))) + ";2\n");
    QVERIFY(mkfifo(fifo.constData(), 0600) == 0);

    // Written by the test and read by the thread, so it has to be atomic for the loop to see the
    // change.
    std::atomic<bool> swapping{true};
    // RENAME_EXCHANGE swaps the two names in one step, so the playlist's name always leads to
    // something: the file or the FIFO, never nothing. The lambda holds references to local
    // variables and must therefore have ended before they go out of scope.
    std::thread swapper([&] {
        while (swapping)
            renameat2(AT_FDCWD, playlist.constData(), AT_FDCWD, fifo.constData(), RENAME_EXCHANGE);
    });
    for (int round = 0; round < 40; ++round) {
        QProcess process;
        process.start(csvplaylist, {QStringLiteral("open"), QFile::decodeName(playlist)});
        // Ten seconds are far more than opening a one-line playlist takes, so running out of them
        // means that the host is stuck.
        const bool finished = process.waitForFinished(10000);
        if (!finished) {
            process.kill();
            process.waitForFinished();
        }
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // The thread is stopped and joined before QFAIL, which returns from the function:
        // destroying a std::thread that is still running ends the whole program.
        if (!finished || process.exitStatus() != QProcess::NormalExit) {
            swapping = false;
            swapper.join();
            QFAIL("the host waited on the FIFO");
        }
        // Either status is right, as it depends on what the name led to when the host opened it.
        // If it was refused, the reason must be the kind of file.
        if (process.exitCode() != 0)
            QCOMPARE(
                err, said(QFile::decodeName(playlist), QStringLiteral("cannot read: not a regular file")));
    }
    swapping = false;
    swapper.join();
}

// The guiless form sets up a QCoreApplication only, so the tests run without a display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
