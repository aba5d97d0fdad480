// The command-line host end to end: the built executable, the built plugin and
// real tags in WAV files that makesample writes.
#include "programrun.h"
#include "testhome.h"

#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The build must define CSVPLAYLIST_PATH as a string literal, because QStringLiteral takes nothing
// else.
const QString csvplaylist = QStringLiteral(CSVPLAYLIST_PATH);
// The line expected on standard error when the host asks a fake plugin for its object.
// loaderRejects() uses it to tell a refusal before that request from one after it.
const QString instanceCalled = QStringLiteral("qt_plugin_instance called\n");

// The default folder is looked up at each call, not once at start-up.
ProgramRun run(const QStringList &arguments, const QString &workingDirectory = QDir::currentPath())
{
    return runProgram(csvplaylist, arguments, workingDirectory);
}

// The last line gets its line break too, and an empty list gives an empty text, which is what
// open() expects on standard output for an empty playlist.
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
    // The line break is part of the result, so several messages can be joined with + and compared
    // with the whole of standard error.
    return QStringLiteral("csvplaylist: ") + playlist + QStringLiteral(": ") + text + QLatin1Char('\n');
}

// The text in units of the given size and byte order, after a byte-order mark.
QByteArray withMark(const QString &text, int unitSize, QSysInfo::Endian order)
{
    // Putting the mark in front before encoding gives it the same unit size and byte order as the
    // text: FF FE for two bytes little-endian, 00 00 FE FF for four bytes big-endian.
    const QString marked = QChar(QChar::ByteOrderMark) + text;
    QList<uint> units;
    // UTF-16 takes the code units of the QString as they are, so a surrogate pair stays two units.
    // UTF-32 needs whole code points, which toUcs4() joins from such pairs.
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
        // Both conversions write four bytes, as unit is a uint. For "A" they give 00 00 00 41 or
        // 41 00 00 00.
        if (order == QSysInfo::BigEndian)
            qToBigEndian(unit, buffer);
        else
            qToLittleEndian(unit, buffer);
        // The low end is last in big-endian order and first in little-endian. With unitSize 2, "A"
        // is taken from buffer + 2 as 00 41, or from buffer as 41 00.
        bytes.append(order == QSysInfo::BigEndian ? buffer + 4 - unitSize : buffer, unitSize);
    }
    return bytes;
}

// Every entry under a folder with its kind, and a file's contents.
QStringList snapshot(const QString &folder)
{
    QStringList entries;
    // Hidden and System bring in dot files and FIFOs, so a leftover temporary file or a replaced
    // FIFO changes the snapshot.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QString entry = QDir(folder).relativeFilePath(path);
        // Only regular files are read, since reading a FIFO would block. A folder list.csv holding
        // a file gives "list.csv/" and "list.csv/inside: old", and a FIFO gives "list.csv
        // (special)".
        if (info.isFile())
            entry += QStringLiteral(": ") + QString::fromUtf8(readFile(path));
        else
            entry += info.isDir() ? QStringLiteral("/") : QStringLiteral(" (special)");
        entries.append(entry);
    }
    // QDirIterator promises no order, so two snapshots of the same folder are comparable only once
    // sorted.
    entries.sort();
    return entries;
}

} // namespace

// Qt Test runs initTestCase() first and then the other slots in the order declared. A slot with a
// partner ending in _data runs once for each row the partner adds. The tests share the folders
// below, so a file that one of them writes stays for those after it, and each playlist test uses a
// file name of its own.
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
    void failedSaveKeepsOldPlaylist_data();
    void failedSaveKeepsOldPlaylist();

    void loaderRejects_data();
    void loaderRejects();
    void info_data();
    void info();
    void unwritableOutputFails();
    void usage_data();
    void usage();

private:
    // Valid only after initTestCase() has set m_musicPath. The name is appended unchecked, so it
    // may also stand for a file yet to be written.
    QString music(const QString &name) const { return m_musicPath + QLatin1Char('/') + name; }
    QString scratch(const QString &name) const { return m_scratch.filePath(name); }

    // The samples, and the playlists whose relative entries must resolve beside them. Each
    // QTemporaryDir deletes its folder when the test object goes.
    QTemporaryDir m_music;
    // The canonical path of m_music. Expected output is built from it because a temporary folder
    // reached through a symbolic link would otherwise compare unequal.
    QString m_musicPath;
    // Playlists and other files that must not lie beside the music.
    QTemporaryDir m_scratch;
    // A working folder with no music in it. Nothing may be written here, as usage() checks that it
    // is still empty.
    QTemporaryDir m_elsewhere;
};

void TestCommandLine::initTestCase()
{
    // A failure in this function makes Qt Test skip all the tests, so none runs on half-made
    // samples.
    QVERIFY(m_music.isValid() && m_scratch.isValid() && m_elsewhere.isValid());
    // Paths as the host sees them once it has entered the folder.
    m_musicPath = QDir(m_music.path()).canonicalPath();

    // Each list is one argument list for makesample, starting with the file name. The two samples
    // without --seconds are expected to last 2 seconds in titles_data().
    const QList<QStringList> samples{
        {QStringLiteral("tagged.wav"), QStringLiteral("--title=Song"), QStringLiteral("--artist=Band"),
            QStringLiteral("--album=Album"), QStringLiteral("--genre=Rock"), QStringLiteral("--year=2001"),
            QStringLiteral("--track=7"), QStringLiteral("--seconds=3")},
        {QStringLiteral("café.wav"), QStringLiteral("--title=Crème brûlée"),
            QStringLiteral("--artist=Ensemble Ökö")},
        {QStringLiteral("tagless.wav")},
    };
    for (const QStringList &sample : samples) {
        // The names are relative, so makesample has to run in the music folder for the files to
        // land there.
        const ProgramRun made = runProgram(QStringLiteral(MAKESAMPLE_PATH), sample, m_musicPath);
        QVERIFY2(made.exitCode == 0, qPrintable(made.err));
    }
    writeFile(music(QStringLiteral("noise.wav")), "not audio at all\n");
    // This must follow the loop that makes tagged.wav. Thirty bytes end inside the headers: a RIFF
    // header and a plain format chunk alone take 12 + 8 + 16 = 36.
    writeFile(music(QStringLiteral("truncated.wav")), readFile(music(QStringLiteral("tagged.wav"))).left(30));
    writeFile(scratch(QStringLiteral("notalibrary.so")), "not a library\n");
}

void TestCommandLine::titles_data()
{
    // The settings column is the text of the settings file. Title and length are the first and
    // third fields expected in the saved line.
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("length");

    const QString tagged = QStringLiteral("tagged.wav");
    // With no settings the title follows the default format, artist and then title, which
    // info_data() expects as "%p - %t".
    QTest::newRow("no settings file") << QByteArray() << tagged << "Band - Song" << 3;
    // A value with a comma is quoted, or the settings read it as a list.
    QTest::newRow("track, title, album, year") << QByteArray("[PlayList]\ntitle_format=\"%n. %t (%a, %y)\"\n")
                                               << tagged << "7. Song (Album, 2001)" << 3;
    QTest::newRow("genre and file name")
        << QByteArray("[PlayList]\ntitle_format=%g: %f\n") << tagged << "Rock: tagged.wav" << 3;
    QTest::newRow("whole path") << QByteArray("[PlayList]\ntitle_format=%F\n") << tagged << music(tagged)
                                << 3;
    // Without metadata the length is lost along with the tags: the file name becomes the title and
    // the length is 0, though the file lasts 3 seconds.
    QTest::newRow("tags not used") << QByteArray("[PlayList]\nload_metadata=false\n") << tagged << tagged
                                   << 0;
    QTest::newRow("non-ASCII tags and name")
        << QByteArray() << QStringLiteral("café.wav") << "Ensemble Ökö - Crème brûlée" << 2;
    // A file without tags still has a length. Only the two broken files below fall back to both
    // the bare name and 0.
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

    // The object is named so that it lives until the test ends. A temporary would be destroyed
    // before the host starts.
    const TestHome home(settings);
    const QString playlist = scratch(QStringLiteral("titles.csv"));
    // Every row saves to the same titles.csv, so from the second row on this also checks that
    // saving replaces the earlier contents.
    const ProgramRun saved = run({QStringLiteral("save"), playlist, music(file)});
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);
    // Comparing the whole file rules out a header or extra lines. The first row expects "Band -
    // Song;", the absolute path of tagged.wav and ";3" with a line break.
    QCOMPARE(QString::fromUtf8(readFile(playlist)),
        title + ';' + music(file) + ';' + QString::number(length) + '\n');
}

void TestCommandLine::saveThenOpen()
{
    const TestHome home;
    const QString playlist = scratch(QStringLiteral("round.csv"));
    // tagged.wav is listed twice on purpose: both entries must survive the round trip, in their
    // places.
    const QStringList files{QStringLiteral("tagged.wav"), QStringLiteral("tagless.wav"),
        QStringLiteral("tagged.wav"), QStringLiteral("café.wav")};
    // Files named relative to where the host runs are stored as absolute paths.
    const ProgramRun saved = run(QStringList{QStringLiteral("save"), playlist} + files, m_musicPath);
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);

    QStringList paths;
    for (const QString &file : files)
        paths.append(music(file));
    // Neither the working folder nor the playlist's own folder holds the music, so the files are
    // found only if the playlist stores absolute paths.
    const ProgramRun opened = run({QStringLiteral("open"), playlist}, m_elsewhere.path());
    QCOMPARE(opened.err, QString());
    QCOMPARE(opened.exitCode, 0);
    QCOMPARE(opened.out, lines(paths));
}

void TestCommandLine::open_data()
{
    // The raw bytes of the playlist, the music files expected on standard output and the messages
    // expected on standard error, the last two in playlist order.
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("warnings");

    const QStringList taggedAndTagless{QStringLiteral("tagged.wav"), QStringLiteral("tagless.wav")};
    // The é makes a wrong decoding visible: café.wav would then not be found and would turn into a
    // warning. The last line has no line break, so a reader must accept that too.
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
    // This mark is FF FE 00 00 and so begins with the UTF-16 little-endian mark FF FE. A reader
    // that tests for the shorter one first takes this text for UTF-16.
    QTest::newRow("UTF-32 little-endian mark")
        << withMark(text, 4, QSysInfo::LittleEndian) << textFiles << QStringList();
    QTest::newRow("UTF-32 big-endian mark")
        << withMark(text, 4, QSysInfo::BigEndian) << textFiles << QStringList();
    // Relative entries start from the playlist's folder, so ../tagged.wav points above the music
    // and is missing. A missing entry is reported as written and left out, while the rest is still
    // listed and the exit code stays 0.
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

    // Written into the music folder again for each row, so the relative entries resolve there and
    // not in the host's working folder.
    const QString playlist = music(QStringLiteral("open.csv"));
    writeFile(playlist, contents);
    QStringList paths;
    for (const QString &file : files)
        paths.append(music(file));

    const ProgramRun opened = run({QStringLiteral("open"), playlist}, m_elsewhere.path());
    QString messages;
    for (const QString &warning : warnings)
        messages += said(playlist, warning);
    // Standard error is compared whole, so a row without warnings also demands that the host
    // prints nothing there.
    QCOMPARE(opened.err, messages);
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
    // Only the verbose messages show the decoded text. A mark left in place would stand before the
    // "A" in both of them and make the comparison fail.
    const ProgramRun verbose = run({QStringLiteral("--verbose"), QStringLiteral("open"), playlist});
    QCOMPARE(verbose.err, said(playlist, QStringLiteral("CONTENTS: A;tagged.wav;3")) + said(playlist, QStringLiteral("SONG: A")));
    QCOMPARE(verbose.out, lines({music(QStringLiteral("tagged.wav"))}));
}

void TestCommandLine::verboseShowsReaderDiagnostics()
{
    const QString playlist = music(QStringLiteral("verbose.csv"));
    writeFile(playlist, "A;gone.wav;0\nB;tagless.wav;2");
    // The same warning is expected with and without --verbose.
    const QString missing = said(playlist, QStringLiteral("File gone.wav does not exist"));

    const ProgramRun quiet = run({QStringLiteral("open"), playlist});
    QCOMPARE(quiet.err, missing);
    // The order is part of the check: the contents first, then each SONG line as its entry is
    // read, with the missing-file warning right after the song it belongs to.
    const ProgramRun verbose = run({QStringLiteral("--verbose"), QStringLiteral("open"), playlist});
    // One line per message: the line break of the text is escaped.
    QCOMPARE(verbose.err,
        said(playlist, QStringLiteral("'CONTENTS: A;gone.wav;0'$'\\n''B;tagless.wav;2'"))
            + said(playlist, QStringLiteral("SONG: A")) + missing + said(playlist, QStringLiteral("SONG: B")));
    // Diagnostics go to standard error only, so the list of files must not change with --verbose.
    QCOMPARE(verbose.out, quiet.out);
    QCOMPARE(verbose.out, lines({music(QStringLiteral("tagless.wav"))}));
}

void TestCommandLine::unreadablePlaylist_data()
{
    QTest::addColumn<QString>("playlist");
    QTest::addColumn<QString>("reason");

    const QString fifo = scratch(QStringLiteral("fifo.csv"));
    // The FIFO is made here because this function runs once, while the test runs once per row and
    // a second mkfifo() on the same path would fail.
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    // The expected reason is the system's own text for the error code, so the test does not depend
    // on its wording.
    QTest::newRow("missing") << scratch(QStringLiteral("gone.csv")) << qt_error_string(ENOENT);
    QTest::newRow("folder") << m_musicPath << "not a regular file";
    // Opening a FIFO would wait for a writer.
    QTest::newRow("FIFO") << fifo << "not a regular file";
}

void TestCommandLine::unreadablePlaylist()
{
    QFETCH(QString, playlist);
    QFETCH(QString, reason);

    const ProgramRun opened = run({QStringLiteral("open"), playlist});
    QCOMPARE(opened.err, said(playlist, "cannot read: " + reason));
    QCOMPARE(opened.exitCode, 1);
    QCOMPARE(opened.out, QString());
}

void TestCommandLine::failedSaveKeepsOldPlaylist_data()
{
    // An empty setup is a valid command for sh and leaves the folder empty. The target is relative
    // to that folder.
    QTest::addColumn<QString>("setup"); // shell commands run in an empty folder
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("fileSizeLimit");
    QTest::addColumn<bool>("bypassedByRoot");

    QTest::newRow("folder is a file") << "printf 'not a folder' > file"
                                      << "file/list.csv" << false << false;
    QTest::newRow("folder missing") << ""
                                    << "missing/list.csv" << false << false;
    QTest::newRow("target is a folder") << "mkdir list.csv && printf old > list.csv/inside"
                                        << "list.csv" << false << false;
    // Saved over, a FIFO or a device would become a regular file.
    QTest::newRow("target is a FIFO") << "mkfifo list.csv"
                                      << "list.csv" << false << false;
    // Writing fails after the file is opened, also for root.
    QTest::newRow("write fails") << "printf 'Old;/old.wav;1' > list.csv"
                                 << "list.csv" << true << false;
    // The playlist itself stays writable here. What the folder forbids is adding or renaming
    // entries, so the row expects failure from a save that needs a new file beside the old one.
    QTest::newRow("read-only folder") << "printf 'Old;/old.wav;1' > list.csv && chmod a-w ."
                                      << "list.csv" << false << true;
}

void TestCommandLine::failedSaveKeepsOldPlaylist()
{
    QFETCH(QString, setup);
    QFETCH(QString, target);
    QFETCH(bool, fileSizeLimit);
    QFETCH(bool, bypassedByRoot);

    if (bypassedByRoot && geteuid() == 0)
        QSKIP("permission bits do not stop root");
    const TestHome home;
    QTemporaryDir place;
    // A setup that fails has to stop the row, or the test would compare a folder without the
    // obstacle it is meant to have.
    QCOMPARE(runProgram(QStringLiteral("sh"), {QStringLiteral("-c"), setup}, place.path()).exitCode, 0);
    // Taken after the setup and before the save, so any later difference comes from the host.
    const QStringList before = snapshot(place.path());

    // In the limited case the shell receives the host's path as $0 and these arguments as $@. The
    // limit and the ignored signal both survive exec, which replaces the shell, so the exit code
    // and messages are the host's own.
    const QStringList save{QStringLiteral("save"), target, music(QStringLiteral("tagged.wav"))};
    // The limit makes every write fail; ignoring SIGXFSZ turns it into an error.
    const ProgramRun saved = fileSizeLimit
        ? runProgram(QStringLiteral("sh"),
            QStringList{QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\""),
                csvplaylist}
                + save,
            place.path())
        : run(save, place.path());
    // Write permission comes back before the checks, because a failed check returns at once and
    // the temporary folder could then not be emptied and removed.
    QFile::setPermissions(place.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QCOMPARE(saved.exitCode, 1);
    // Only the start is fixed, since the reason after it differs from row to row.
    QVERIFY2(saved.err.startsWith("csvplaylist: " + target + ": cannot write: "), qPrintable(saved.err));
    // Qt gives "Unknown error" when no cause was recorded, so this demands that the real one
    // reaches the user.
    QVERIFY2(!saved.err.contains(QLatin1String("Unknown error")), qPrintable(saved.err));
    QCOMPARE(saved.err.count(QLatin1Char('\n')), 1);
    // The snapshot includes file contents, so both a damaged playlist and a leftover temporary
    // file are caught.
    QCOMPARE(snapshot(place.path()), before);
}

void TestCommandLine::loaderRejects_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("instanceAsked");

    const auto fake = [](const char *name) {
        return QStringLiteral(FAKE_PLUGIN_DIR "/libfakeplugin_%1.so").arg(QLatin1String(name));
    };
    // The version of the Qt library loaded at run time, which the host's messages must name as its
    // own. The test and the host therefore need to run with the same Qt.
    const QString host = QLatin1String(qVersion());
    const QString notAFormat = QStringLiteral("not a PlaylistFormat plugin (PlaylistFormatInterface/1.0)");

    QTest::newRow("no such file") << scratch(QStringLiteral("gone.so")) << "no such file" << false;
    // The reason ends at the colon because the loader's own error text follows. This works since
    // loaderRejects() compares only the start of the message.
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
    // An older minor version, a newer patch level and a debug build are no grounds for refusal.
    // These plugins fail one step later, when the object they return turns out not to offer the
    // interface.
    QTest::newRow("older minor version") << fake("olderminor") << notAFormat << true;
    QTest::newRow("newer patch level") << fake("newerpatch") << notAFormat << true;
    QTest::newRow("debug build") << fake("debugbuild") << notAFormat << true;
}

void TestCommandLine::loaderRejects()
{
    QFETCH(QString, plugin);
    QFETCH(QString, reason);
    QFETCH(bool, instanceAsked);

    const ProgramRun result = run({QStringLiteral("--plugin"), plugin, QStringLiteral("info")});
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QString());
    // With instanceAsked the plugin's own line has to come first. Without it the host's message
    // must open the output, which shows that the object was not requested.
    const QString expected = (instanceAsked ? instanceCalled : QString())
        + QStringLiteral("csvplaylist: cannot load plugin ") + plugin + QStringLiteral(": ") + reason;
    QVERIFY2(result.err.startsWith(expected), qPrintable(result.err));
    // Counting the lines covers what startsWith() leaves open: nothing may follow the one message.
    QCOMPARE(result.err.count(QLatin1Char('\n')), instanceAsked ? 2 : 1);
}

void TestCommandLine::info_data()
{
    QTest::addColumn<QByteArray>("settings"); // null: no settings file; "/": a folder in its place
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("useMetadata");
    QTest::addColumn<QString>("titleFormat");

    QTest::newRow("no settings file") << QByteArray() << " (missing: the defaults apply)"
                                      << "true" << "%p - %t";
    // No quotes are needed here, as the format has no comma.
    QTest::newRow("both settings") << QByteArray("[PlayList]\nload_metadata=false\ntitle_format=%n. %t\n")
                                   << QString() << "false" << "%n. %t";
    // Unquoted, a comma makes a list, which gives the entries no format at all.
    QTest::newRow("unquoted comma") << QByteArray("[PlayList]\ntitle_format=%p, %t\n") << QString() << "true"
                                    << QString();
    QTest::newRow("folder in its place") << QByteArray("/") << " (not a regular file: the defaults apply)"
                                         << "true" << "%p - %t";
}

void TestCommandLine::info()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, state);
    QFETCH(QString, useMetadata);
    QFETCH(QString, titleFormat);

    // "/" is a marker and not settings text, so the home is made without a settings file and the
    // path stays free for the folder created below.
    const TestHome home(settings == "/" ? QByteArray() : settings);
    const QString settingsFile = home.path() + QStringLiteral("/.zarn/zarnrc");
    if (settings == "/")
        QVERIFY(QDir().mkpath(settingsFile));
    const QFileInfo plugin(QStringLiteral(PLUGIN_PATH));
    // The lines in the order the host prints them. Version and debug mode are taken from the build
    // of this test, so it passes only when the plugin was built with the same Qt version and in
    // the same mode.
    const QStringList expected{"plugin: " + plugin.absoluteFilePath(),
        QStringLiteral("name: CSVPlaylistFormat"), QStringLiteral("extensions: csv"),
        QStringLiteral("pattern=QT_PLUGIN_VERIFICATION_DATA"), "version=" + QLatin1String(QT_VERSION_STR),
#ifdef QT_NO_DEBUG
        QStringLiteral("debug=false"),
#else
        QStringLiteral("debug=true"),
#endif
        QStringLiteral("buildkey=" PLAYLIST_BUILD_KEY), "settings: " + settingsFile + state,
        "load_metadata: " + useMetadata, "title_format: " + titleFormat};
    // Without --plugin the host must find the plugin at PLUGIN_PATH by itself.
    const ProgramRun byDefault = run({QStringLiteral("info")});
    QCOMPARE(byDefault.err, QString());
    QCOMPARE(byDefault.exitCode, 0);
    QCOMPARE(byDefault.out, lines(expected));

    // A relative name is a file, not a library to search for.
    const ProgramRun relative
        = run({QStringLiteral("--plugin"), plugin.fileName(), QStringLiteral("info")}, plugin.absolutePath());
    // The expected text is the same as before, so the host must print the absolute path even when
    // it was given a bare file name.
    QCOMPARE(relative.exitCode, 0);
    QCOMPARE(relative.out, lines(expected));
}

void TestCommandLine::unwritableOutputFails()
{
    // QProcess is used directly because standard output has to go to /dev/full, where every write
    // fails with ENOSPC.
    QProcess process;
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    process.start(csvplaylist, {QStringLiteral("info")});
    // This is also false when the program could not be started or is still running after the
    // default 30 seconds.
    QVERIFY(process.waitForFinished());
    // Checked first, because an exit code means something only if the process did not crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(QString::fromLocal8Bit(process.readAllStandardError()),
        "csvplaylist: cannot write to standard output: " + qt_error_string(ENOSPC) + '\n');
}

void TestCommandLine::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    // A wrong command line gives 2, which keeps it apart from the 1 of a command that was
    // understood but failed.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<int>("errorLines");

    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0 << "csvplaylist 1.0.0\n" << 0;
    QTest::newRow("no command") << QStringList() << 2 << QString() << 1;
    QTest::newRow("unknown command") << QStringList{QStringLiteral("play")} << 2 << QString() << 1;
    QTest::newRow("open without playlist") << QStringList{QStringLiteral("open")} << 2 << QString() << 1;
    // Were this accepted, list.csv would appear in the working folder, and the last check of
    // usage() would notice it.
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

    // Run in the folder that must stay empty, so that a relative name in the arguments cannot
    // leave a file unnoticed.
    const ProgramRun result = run(arguments, m_elsewhere.path());
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, out);
    QCOMPARE(result.err.count(QLatin1Char('\n')), errorLines);
    QVERIFY(QDir(m_elsewhere.path()).isEmpty());
}

// The guiless main creates a QCoreApplication, so no display is needed. The moc file has to be
// included after the class because Q_OBJECT is used in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
