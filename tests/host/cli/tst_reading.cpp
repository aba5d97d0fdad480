// SPDX-License-Identifier: MIT
// Reading playlists end to end: open, list and check, what they read and
// how they print it.
#include "commandlinefixture.h"
#include "testhome.h"

#include <QtTest>

#include <atomic>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

// Runs the host as a separate process on playlists written for the case at hand and compares its
// standard output, standard error and exit code with what is expected. A function ending in _data
// fills the table whose rows the test of the same name fetches one at a time, so column names and
// types must agree between the two. Playlists with relative entries mostly lie beside the music
// while the host starts in another folder: an entry looked for from the wrong place then shows as
// missing. What a _data function creates on disk must last until its last row has run.
class TestReading : public CommandLineFixture
{
    Q_OBJECT

private slots:
    void saveThenOpen();
    void streamKept();
    void open_data();
    void open();
    void entriesBesideTheFileRead_data();
    void entriesBesideTheFileRead();
    void unreadablePlaylist_data();
    void unreadablePlaylist();
    void playlistWithoutText_data();
    void playlistWithoutText();
    void textOfAnotherFormat_data();
    void textOfAnotherFormat();
    void standardStreams();
    void listShowsRecords();
    void check_data();
    void check();
    void controlCharactersEscaped();
    void largePlaylistRefused_data();
    void largePlaylistRefused();
    void playlistSwappedForFifo();
    void currentFolderRemoved_data();
    void currentFolderRemoved();
};

// Save and open run in different folders, so the second run finds the files only if the first
// stored names that do not depend on where it ran. tagged.wav is given twice and must come back
// twice, each in its place: neither order nor duplicates may be lost. café.wav takes a name
// outside ASCII through the arguments, the file and the output.
void TestReading::saveThenOpen()
{
    const TestHome home;
    const QString playlist = scratch(QStringLiteral("round.csv"));
    const QStringList files{QStringLiteral("tagged.wav"), QStringLiteral("tagless.wav"),
        QStringLiteral("tagged.wav"), QStringLiteral("café.wav")};
    // Files named relative to where the host runs are stored as absolute paths.
    const ProgramRun saved = run(QStringList{QStringLiteral("save"), playlist} + files, musicPath());
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);

    QStringList paths;
    for (const QString &file : files)
        paths.append(music(file));
    const ProgramRun opened = run({QStringLiteral("open"), playlist}, elsewhere());
    QCOMPARE(opened.err, QString());
    QCOMPARE(opened.exitCode, 0);
    QCOMPARE(opened.out, lines(paths));
}

// A stream is saved and read back as it stands: it is no file, so none
// is missing.
void TestReading::streamKept()
{
    const TestHome home;
    QTemporaryDir place;
    const QString playlist = place.filePath(QStringLiteral("radio.csv"));
    const QString stream = QStringLiteral("http://host:8000/s.mp3");
    const ProgramRun saved = run({QStringLiteral("save"), playlist, stream});
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);
    QCOMPARE(QString::fromUtf8(readFile(playlist)), stream + ';' + stream + ";0\n");

    const ProgramRun opened = run({QStringLiteral("open"), playlist}, elsewhere());
    QCOMPARE(opened.err, QString());
    QCOMPARE(opened.out, lines({stream}));
    const ProgramRun listed = run({QStringLiteral("list"), playlist}, elsewhere());
    QCOMPARE(listed.err, QString());
    // list prints title, length and path with tabs between them, while the file holds title, path
    // and length: the address stands at both ends here and the 0 in the middle.
    QCOMPARE(listed.out, lines({stream + "\t0\t" + stream}));
    const ProgramRun checked = run({QStringLiteral("check"), playlist}, elsewhere());
    QCOMPARE(checked.err, QString());
    QCOMPARE(checked.exitCode, 0);
    QCOMPARE(checked.out, QByteArray());
}

// The files column names what must be printed, in order: names in the music folder, which the test
// makes absolute, or addresses holding "://", which it leaves alone. The rows from "UTF-8 without
// a mark" to "UTF-32 big-endian mark" hold one text in different encodings and so expect the same
// result.
void TestReading::open_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("files");
    // As the reader's diagnostics name the first entry: a byte-order mark
    // kept in the text would show at its head.
    QTest::addColumn<QString>("firstTitle");
    QTest::addColumn<QStringList>("warnings");

    const QStringList taggedAndTagless{QStringLiteral("tagged.wav"), QStringLiteral("tagless.wav")};
    // The first name holds a letter that is written differently in each encoding, so a text
    // decoded wrongly would not lead to the file. There is no line break at the end: the last
    // entry must be read without one.
    const QString text = QStringLiteral("C;café.wav;2\nA;tagged.wav;3");
    const QStringList textFiles{QStringLiteral("café.wav"), QStringLiteral("tagged.wav")};

    QTest::newRow("relative entries")
        << QByteArray("A;tagged.wav;3\nB;tagless.wav;2") << taggedAndTagless << "A" << QStringList();
    QTest::newRow("absolute entry") << ("A;" + music(QStringLiteral("tagged.wav")).toUtf8() + ";3")
                                    << QStringList{QStringLiteral("tagged.wav")} << "A" << QStringList();
    QTest::newRow("CR LF") << QByteArray("A;tagged.wav;3\r\nB;tagless.wav;2\r\n") << taggedAndTagless << "A"
                           << QStringList();
    QTest::newRow("UTF-8 without a mark") << text.toUtf8() << textFiles << "C" << QStringList();
    QTest::newRow("UTF-8 mark") << "\xEF\xBB\xBF" + text.toUtf8() << textFiles << "C" << QStringList();
    QTest::newRow("UTF-16 little-endian mark")
        << withMark(text, 2, QSysInfo::LittleEndian) << textFiles << "C" << QStringList();
    QTest::newRow("UTF-16 big-endian mark")
        << withMark(text, 2, QSysInfo::BigEndian) << textFiles << "C" << QStringList();
    QTest::newRow("UTF-32 little-endian mark")
        << withMark(text, 4, QSysInfo::LittleEndian) << textFiles << "C" << QStringList();
    QTest::newRow("UTF-32 big-endian mark")
        << withMark(text, 4, QSysInfo::BigEndian) << textFiles << "C" << QStringList();
    // The names are looked for beside the playlist, so ../tagged.wav means the folder above the
    // music, where there is no such file. The warnings give the names as written and in playlist
    // order. The first title is still A, since the diagnostics show an entry whether its file
    // exists or not.
    QTest::newRow("missing entries") << QByteArray("A;gone.wav;0\nB;tagless.wav;2\nC;../tagged.wav;3")
                                     << QStringList{QStringLiteral("tagless.wav")} << "A"
                                     << QStringList{QStringLiteral("File gone.wav does not exist"),
                                            QStringLiteral("File ../tagged.wav does not exist")};
    QTest::newRow("empty playlist") << QByteArray() << QStringList() << QString() << QStringList();
    QTest::newRow("http stream as it stands")
        << QByteArray("Radio;http://host:8000/s.mp3;0\nA;tagged.wav;3")
        << QStringList{QStringLiteral("http://host:8000/s.mp3"), QStringLiteral("tagged.wav")} << "Radio"
        << QStringList();
    // Only "http://" as written names a stream: the rest is a path.
    QTest::newRow("scheme in capitals: a path")
        << QByteArray("Radio;HTTP://host:8000/s.mp3;0\nA;tagged.wav;3")
        << QStringList{QStringLiteral("tagged.wav")} << "Radio"
        << QStringList{QStringLiteral("File HTTP://host:8000/s.mp3 does not exist")};
}

// The playlist lies beside the music; the host runs somewhere else.
void TestReading::open()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, files);
    QFETCH(QString, firstTitle);
    QFETCH(QStringList, warnings);

    const QString playlist = music(QStringLiteral("open.csv"));
    writeFile(playlist, contents);
    QStringList paths;
    for (const QString &file : files)
        paths.append(file.contains(QLatin1String("://")) ? file : music(file));

    const ProgramRun opened = run({QStringLiteral("open"), playlist}, elsewhere());
    QString messages;
    for (const QString &warning : warnings)
        messages += said(playlist, warning);
    // Standard error is compared whole, with one message for each expected warning in order, so a
    // message too many fails the row just as a missing one does. Missing entries leave the exit
    // code of open at 0.
    QCOMPARE(opened.err, messages);
    QCOMPARE(opened.exitCode, 0);
    QCOMPARE(opened.out, lines(paths));

    // The second run must print the same paths as the first: the diagnostics go to standard error,
    // and scripts that read standard output see no difference.
    const ProgramRun verbose
        = run({QStringLiteral("--verbose"), QStringLiteral("open"), playlist}, elsewhere());
    // A message ends in a line break, which chopped(1) takes off to leave a prefix that a line can
    // start with. For the line "csvplaylist: PATH: SONG: Radio" the rest after the prefix is
    // Radio. Only the first such line counts; with no entry there is none, and the title stays
    // empty.
    const QString song = said(playlist, QStringLiteral("SONG: ")).chopped(1);
    QString shownFirst;
    for (const QString &line : verbose.err.split(QLatin1Char('\n'))) {
        if (line.startsWith(song)) {
            shownFirst = line.mid(song.size());
            break;
        }
    }
    QCOMPARE(shownFirst, firstTitle);
    QCOMPARE(verbose.out, opened.out);
}

void TestReading::entriesBesideTheFileRead_data()
{
    // Named from a folder holding real/list.csv, real/song.wav, the link
    // link -> real/sub and the link list.csv -> real/list.csv.
    QTest::addColumn<QString>("playlist");

    // link/.. is real, not the folder the link is in.
    QTest::newRow("through link/..") << "link/../list.csv";
    // The name leads to real/list.csv, and song.wav lies only in real. Taking the folder that
    // holds the link instead would look for song.wav in the root, where there is none, and warn.
    QTest::newRow("a link to the playlist") << "list.csv";
}

// Relative entries name files beside the file read, as the system finds
// it, whatever the name that led there.
void TestReading::entriesBesideTheFileRead()
{
    QFETCH(QString, playlist);

    QTemporaryDir place;
    // The expected path is built on the folder's name with its links resolved. Where the temporary
    // folder is itself reached through a link, the plain name could differ from the one the host
    // prints.
    const QDir root(QDir(place.path()).canonicalPath());
    QVERIFY(root.mkpath(QStringLiteral("real/sub")));
    writeFile(root.filePath(QStringLiteral("real/song.wav")), readFile(music(QStringLiteral("tagless.wav"))));
    writeFile(root.filePath(QStringLiteral("real/list.csv")), "A;song.wav;2\n");
    // QFile::link takes the target first and the new link's name second. The system follows link
    // to real/sub and only then goes up, so link/../list.csv is real/list.csv; shortening the name
    // as text would give list.csv in the root instead.
    QVERIFY(QFile::link(root.filePath(QStringLiteral("real/sub")), root.filePath(QStringLiteral("link"))));
    QVERIFY(QFile::link(QStringLiteral("real/list.csv"), root.filePath(QStringLiteral("list.csv"))));

    const ProgramRun opened = run({QStringLiteral("open"), playlist}, root.path());
    QCOMPARE(opened.err, QString());
    QCOMPARE(opened.exitCode, 0);
    QCOMPARE(opened.out, lines({root.filePath(QStringLiteral("real/song.wav"))}));
    const ProgramRun checked = run({QStringLiteral("check"), playlist}, root.path());
    QCOMPARE(checked.out, QByteArray());
    QCOMPARE(checked.exitCode, 0);
}

// The expected reasons come from the system's own error texts where a system call fails, and from
// the host's wording where the file opens or exists but is of the wrong kind. The FIFO and the
// looping link are made here, once, before the first row runs.
void TestReading::unreadablePlaylist_data()
{
    QTest::addColumn<QString>("playlist");
    QTest::addColumn<QString>("reason");

    const QString fifo = scratch(QStringLiteral("fifo.csv"));
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QTest::newRow("missing") << scratch(QStringLiteral("gone.csv")) << qt_error_string(ENOENT);
    QTest::newRow("folder") << musicPath() << "not a regular file";
    // Opening a FIFO would wait for a writer.
    QTest::newRow("FIFO") << fifo << "not a regular file";
    // These fail for root too: a read error after the file opened, and a
    // link that leads to itself.
    QTest::newRow("reading fails") << "/proc/self/mem" << qt_error_string(EIO);
    // A link whose target is its own name: the system follows it until it gives up with ELOOP, so
    // this is told apart from a name that does not exist, ENOENT.
    const QString loop = scratch(QStringLiteral("loop.csv"));
    QVERIFY(QFile::link(loop, loop));
    QTest::newRow("link to itself") << loop << qt_error_string(ELOOP);
}

void TestReading::unreadablePlaylist()
{
    QFETCH(QString, playlist);
    QFETCH(QString, reason);

    const ProgramRun opened = run({QStringLiteral("open"), playlist});
    QCOMPARE(opened.err, said(playlist, "cannot read: " + reason));
    // open exits with 1 when it cannot read the playlist. check uses 2 for the same failure, since
    // its 1 means that an entry is missing.
    QCOMPARE(opened.exitCode, 1);
    QCOMPARE(opened.out, QByteArray());
}

void TestReading::playlistWithoutText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");

    // Each ends with an entry for the playlist itself, which must not come out.
    QByteArray everyByte;
    // One round is 255 bytes, one less than a multiple of four, so each round shifts a value by
    // one place within a group of four bytes. After four rounds, 1020 bytes in all, each value has
    // stood at all four places.
    for (int round = 0; round < 4; ++round) {
        for (int byte = 1; byte < 256; ++byte)
            everyByte.append(char(byte));
    }
    // Sequences that UTF-8 does not allow stand between field separators, and a line of valid text
    // follows them. A reader that dropped or replaced the bad bytes and went on would reach that
    // line and print its entry.
    const QByteArray invalidUtf8("\xc3(;\xed\xa0\x80;\xf8\x88\x80\x80\x80\nE;binary.csv");
    const QString nul = QStringLiteral("it holds NUL characters");
    // The NUL is added as an array of one byte, because a string literal handed to QByteArray
    // without a length would end at it. These bytes are invalid UTF-8 as well: the NUL is the
    // reason that must be given.
    QTest::newRow("every byte value") << QByteArray(1, '\0') + everyByte + invalidUtf8 << nul;
    QTest::newRow("every byte value but NUL") << everyByte + invalidUtf8 << "it is not valid UTF-8 text";
    // 0xd800 and 0xdc00 are the two halves of a surrogate pair, but a separator parts them, so
    // neither stands for a character. The mark is written in the same units as the text and so
    // tells their byte order. The single byte added at the end leaves half a unit.
    const std::u16string utf16 = {0xfeff, 0xd800, ';', 0xdc00, ';', '\n'};
    QTest::newRow("UTF-16 mark, odd length")
        << bytesOf(utf16 + u"E;binary.csv") + '\x01' << "it is not valid UTF-16 text";
    // 0x110000 is one past the last code point, 0x10ffff; 0xd800 and 0xdfff are the ends of the
    // surrogate range, which no text may hold; 0xffffffff is the largest value a unit can take.
    const std::u32string utf32 = {0xfeff, 0x110000, ';', 0xd800, ';', 0xffffffff, '\n', 0xdfff, ';', '\n'};
    QTest::newRow("UTF-32 mark, invalid code points")
        << bytesOf(utf32 + U"E;binary.csv") << "it is not valid UTF-32 text";
    // A zero among the units is a NUL character, but every ASCII character in UTF-32 has zero
    // bytes too. The row before this one has such bytes and expects another reason, so NUL must be
    // looked for in characters and not in bytes.
    const std::u32string utf32Nul = {0xfeff, 'A', ';', 0, '\n'};
    QTest::newRow("UTF-32 mark, a NUL") << bytesOf(utf32Nul + U"E;binary.csv") << nul;
    QTest::newRow("the built host's executable") << readFile(hostProgram()) << nul;
}

// Bytes that are no text of the format are no playlist: refused whole,
// with no entry read.
void TestReading::playlistWithoutText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);

    // The name must stay the one in the rows' last entry, E;binary.csv: the file then exists
    // beside the playlist, and an entry read by mistake would be printed rather than reported
    // missing.
    const QString playlist = scratch(QStringLiteral("binary.csv"));
    writeFile(playlist, bytes);
    const ProgramRun opened = run({QStringLiteral("open"), playlist});
    QCOMPARE(opened.err, said(playlist, "not a playlist: " + reason));
    QCOMPARE(opened.exitCode, 1);
    QCOMPARE(opened.out, QByteArray());
}

// Text without a single semicolon is refused with exit code 1; text with some entries is read with
// exit code 0 and one warning that counts the rest. In the last row two of five lines are entries,
// so the count is 3. Only a part of the message is given, which leaves its wording free.
void TestReading::textOfAnotherFormat_data()
{
    QTest::addColumn<QByteArray>("contents"); // of a playlist beside the music
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("files"); // the entries read
    QTest::addColumn<QString>("errorHolds"); // the one line on standard error holds this

    const QString notCsv = QStringLiteral("not a CSV playlist");
    // No line holds a field separator: text, but no playlist of the format.
    QTest::newRow("a list of paths") << QByteArray("tagged.wav\ntagless.wav\n") << 1 << QStringList()
                                     << notCsv;
    QTest::newRow("an M3U text") << QByteArray("#EXTM3U\n#EXTINF:3,Band - Song\ntagged.wav\n") << 1
                                 << QStringList() << notCsv;
    QTest::newRow("comma-separated") << QByteArray("A,tagged.wav,3\nB,tagless.wav,2\n") << 1 << QStringList()
                                     << notCsv;
    // Where some lines hold entries, the others are counted.
    QTest::newRow("three lines of no entry among two")
        << QByteArray("A;tagged.wav;3\nstray text\nB;tagless.wav;2\nmore text\nthe end\n") << 0
        << QStringList{QStringLiteral("tagged.wav"), QStringLiteral("tagless.wav")} << "3";
}

void TestReading::textOfAnotherFormat()
{
    QFETCH(QByteArray, contents);
    QFETCH(int, exitCode);
    QFETCH(QStringList, files);
    QFETCH(QString, errorHolds);

    const QString playlist = music(QStringLiteral("other.csv"));
    writeFile(playlist, contents);
    QStringList paths;
    for (const QString &file : files)
        paths.append(music(file));
    const ProgramRun opened = run({QStringLiteral("open"), playlist}, elsewhere());
    QVERIFY2(opened.err.startsWith(said(playlist, QString()).chopped(1)), qPrintable(opened.err));
    QVERIFY2(opened.err.contains(errorHolds), qPrintable(opened.err));
    // One line break means one message: the lines that hold no entry are summed up, not reported
    // one by one.
    QCOMPARE(opened.err.count(QLatin1Char('\n')), 1);
    QCOMPARE(opened.exitCode, exitCode);
    QCOMPARE(opened.out, lines(paths));
}

void TestReading::standardStreams()
{
    const TestHome home;
    const QString tagless = music(QStringLiteral("tagless.wav"));
    const ProgramRun saved = run({QStringLiteral("save"), QStringLiteral("-"), tagless}, elsewhere());
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);
    QCOMPARE(saved.out, "tagless.wav;" + tagless.toUtf8() + ";2\n");
    // "-" means standard output for save. Were it taken as a file name, a file called "-" would
    // now lie in the folder the host ran in. The check needs that folder to be empty before the
    // run as well.
    QVERIFY(QDir(elsewhere()).isEmpty());

    // Relative entries of standard input name files from the current folder.
    const QByteArray playlist("A;tagless.wav;2\n");
    const ProgramRun here = run({QStringLiteral("open"), QStringLiteral("-")}, musicPath(), playlist);
    QCOMPARE(here.err, QString());
    QCOMPARE(here.exitCode, 0);
    QCOMPARE(here.out, tagless.toUtf8() + '\n');
    // The same bytes read from another folder find no file: with standard input there is no
    // playlist's folder to go by, so the result depends on where the host runs.
    const ProgramRun there = run({QStringLiteral("open"), QStringLiteral("-")}, elsewhere(), playlist);
    QCOMPARE(
        there.err, said(QStringLiteral("standard input"), QStringLiteral("File tagless.wav does not exist")));
    QCOMPARE(there.out, QByteArray());
}

void TestReading::listShowsRecords()
{
    // The format asks for track number and title, so tagged.wav becomes "7. Song". tagless.wav has
    // neither and is shown by its file name. The titles A and C and the lengths 0 in the playlist
    // do not appear: list shows what the files say, 3 and 2 seconds.
    const TestHome home("[PlayList]\ntitle_format=%n. %t\n");
    const QString playlist = music(QStringLiteral("list.csv"));
    writeFile(playlist, "A;tagged.wav;0\nB;gone.wav;0\nC;tagless.wav;0\n");
    const ProgramRun listed = run({QStringLiteral("list"), playlist}, elsewhere());
    QCOMPARE(listed.err, said(playlist, QStringLiteral("File gone.wav does not exist")));
    QCOMPARE(listed.exitCode, 0);
    QCOMPARE(listed.out,
        lines({"7. Song\t3\t" + music(QStringLiteral("tagged.wav")),
            "tagless.wav\t2\t" + music(QStringLiteral("tagless.wav"))}));
}

void TestReading::check_data()
{
    QTest::addColumn<QString>("playlist"); // in the music folder
    QTest::addColumn<QByteArray>("contents"); // null: the playlist is not written
    QTest::addColumn<QStringList>("options"); // before the command
    QTest::addColumn<Privilege>("privilege");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QString>("err"); // %1 the playlist's path

    const QString playlist = QStringLiteral("check.csv");
    const QStringList none;
    const QString cannotRead = QStringLiteral("csvplaylist: %1: cannot read: ");
    QTest::newRow("all entries exist") << playlist << QByteArray("A;tagged.wav;3\nB;tagless.wav;2\n") << none
                                       << Privilege::Any << 0 << QByteArray() << QString();
    // QByteArray("") is empty but not null, so the test still writes the file, with no bytes in
    // it. A default QByteArray() is null and means that nothing is written.
    QTest::newRow("empty playlist") << playlist << QByteArray("") << none << Privilege::Any << 0
                                    << QByteArray() << QString();
    QTest::newRow("a stream is no missing file")
        << playlist << QByteArray("Radio;http://host:8000/s.mp3;0\nA;tagged.wav;3\n") << none
        << Privilege::Any << 0 << QByteArray() << QString();
    QTest::newRow("missing entries, as named")
        << playlist << QByteArray("A;gone.wav;0\nB;tagless.wav;2\nC;../tagged.wav;3\n") << none
        << Privilege::Any << 1 << QByteArray("gone.wav\n../tagged.wav\n") << QString();
    // "check party.csv || echo some entries are missing" must not say so of
    // a name mistyped.
    QTest::newRow("no such playlist: 2, not 1")
        << QStringLiteral("chekc.csv") << QByteArray() << none << Privilege::Any << 2 << QByteArray()
        << cannotRead + qt_error_string(ENOENT) + '\n';
    // Permissions do not stop root, so this row runs the host with its privileges dropped;
    // otherwise a test run as root would read the file and see no error.
    QTest::newRow("unreadable playlist")
        << playlist << QByteArray("A;tagged.wav;3\n") << none << Privilege::Dropped << 2 << QByteArray()
        << cannotRead + qt_error_string(EACCES) + '\n';
    QTest::newRow("a folder") << QStringLiteral("empty") << QByteArray() << none << Privilege::Any << 2
                              << QByteArray() << cannotRead + "not a regular file\n";
    // The length is given because the array would otherwise end at the NUL and leave a valid
    // playlist: 15 bytes up to and including the line break, and 3 after it, make 18.
    QTest::newRow("not a playlist") << playlist << QByteArray("A;tagged.wav;3\n\0\x01\x02", 18) << none
                                    << Privilege::Any << 2 << QByteArray()
                                    << "csvplaylist: %1: not a playlist: it holds NUL characters\n";
    const QString gonePlugin = scratch(QStringLiteral("gone.so"));
    QTest::newRow("no plugin") << playlist << QByteArray("A;tagged.wav;3\n")
                               << QStringList{QStringLiteral("--plugin"), gonePlugin} << Privilege::Any << 2
                               << QByteArray()
                               << "csvplaylist: cannot load plugin " + gonePlugin + ": no such file\n";
}

// The exit status tells all there, an entry missing, and a playlist that
// cannot be checked apart.
void TestReading::check()
{
    QFETCH(QString, playlist);
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, options);
    QFETCH(Privilege, privilege);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QString, err);

    QString problem;
    // An empty command means that the host cannot be run with the privilege the row asks for; the
    // row is then skipped with the reason put in problem, not failed.
    const QStringList command = hostWith(privilege, &problem);
    if (command.isEmpty())
        QSKIP(qPrintable(problem));
    const QString path = music(playlist);
    if (!contents.isNull())
        writeFile(path, contents);
    // No one may read it; the unprivileged host is stopped by that.
    if (privilege == Privilege::Dropped)
        QVERIFY(QFile::setPermissions(path, {}) && openToOthers(elsewhere()));
    const ProgramRun checked
        = runCommand(command, options + QStringList{QStringLiteral("check"), path}, elsewhere());
    // The permissions come back before anything is compared, as a failed QCOMPARE returns at once.
    // Later rows write the same check.csv again, which they could not do as an ordinary user while
    // the file allowed nothing.
    if (privilege == Privilege::Dropped)
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(checked.err, err.replace(QLatin1String("%1"), path));
    QCOMPARE(checked.exitCode, exitCode);
    QCOMPARE(checked.out, out);
}

// A name cannot move the cursor or fake a line on the terminal; scripts get
// the names as they are with --null.
void TestReading::controlCharactersEscaped()
{
    const TestHome home;
    const QString playlist = music(QStringLiteral("control.csv"));
    // U+202E, which would show the rest of the line reversed, is escaped too.
    writeFile(playlist, "A;esc\x1b[2K.wav;0\nB;bell\a.wav;0\nC;rtl\u202Egnp.wav;0\n");
    // The quoting is the shell's: the plain quotes close, $'\033' gives the escape character in
    // octal, and the quotes open again. The opening quote is missing here because it belongs
    // before the whole path; the comparisons below add it.
    const QString escaped = music(QStringLiteral("esc")) + QStringLiteral("'$'\\033''[2K.wav'");

    const ProgramRun opened = run({QStringLiteral("open"), playlist});
    // The message is quoted as a whole, not just the name in it. U+202E is shown as its three
    // bytes in UTF-8, \342\200\256. esc is not reported, as that file exists.
    QCOMPARE(opened.err,
        said(playlist, QStringLiteral("'File bell'$'\\a''.wav does not exist'"))
            + said(playlist, QStringLiteral("'File rtl'$'\\342\\200\\256''gnp.wav does not exist'")));
    QCOMPARE(opened.out, lines({"'" + escaped}));
    // --quiet keeps the warnings about the two missing files off standard error. With --null the
    // name is printed raw and ends in a NUL instead of a line break, so even a name that holds
    // line breaks can be told from the next.
    const ProgramRun raw = run(
        {QStringLiteral("--quiet"), QStringLiteral("open"), QStringLiteral("--null"), playlist}, elsewhere());
    QCOMPARE(raw.err, QString());
    QCOMPARE(raw.out, QFile::encodeName(music(QStringLiteral("esc\x1b[2K.wav"))) + '\0');
    const ProgramRun listed = run({QStringLiteral("--quiet"), QStringLiteral("list"), playlist});
    // Title and path are quoted each on its own, which leaves the tabs between the fields outside
    // the quotes, where a script can still split on them.
    QCOMPARE(listed.out, lines({"'esc'$'\\033''[2K.wav'\t2\t'" + escaped}));
}

// The size is checked before anything is read: a sparse file holds no data.
void TestReading::largePlaylistRefused_data()
{
    QTest::addColumn<QStringList>("arguments"); // the playlist follows

    QTest::newRow("open") << QStringList{QStringLiteral("open")};
    QTest::newRow("append") << QStringList{QStringLiteral("save"), QStringLiteral("--append")};
}

void TestReading::largePlaylistRefused()
{
    QFETCH(QStringList, arguments);

    const TestHome home;
    QTemporaryDir place;
    const QString playlist = place.filePath(QStringLiteral("huge.csv"));
    // 4,294,967,306 bytes. Kept in 32 bits the size would come out as 10, and the file would pass
    // for a tiny playlist.
    const qint64 size = (qint64(4) << 30) + 10; // past 2 GiB and past 4 GiB
    QFile huge(playlist);
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(size));
    huge.close();

    // save needs a file to add after the playlist's name, while open takes the playlist alone.
    const QStringList files = arguments.constFirst() == QLatin1String("save")
        ? QStringList{music(QStringLiteral("tagless.wav"))}
        : QStringList();
    const ProgramRun result = run(arguments + QStringList{playlist} + files);
    // 1 GiB; on Qt 5, whose strings hold less, a mebibyte less.
    const qint64 largest = QT_VERSION_MAJOR >= 6 ? qint64(1) << 30 : (qint64(1) << 30) - (qint64(1) << 20);
    QCOMPARE(result.err,
        said(
            playlist, QStringLiteral("cannot read: too large to hold as text (over %1 bytes)").arg(largest)));
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QByteArray());
    // A refused append must leave the old file at its full size and no other file beside it, such
    // as a half-written copy.
    QCOMPARE(QFileInfo(playlist).size(), size);
    QCOMPARE(entriesOf(place.path()), QStringList{QStringLiteral("huge.csv")});
}

// The playlist's name swapped between a file and a FIFO while it is opened:
// opened first and checked as opened, it is read or refused, never waited on.
void TestReading::playlistSwappedForFifo()
{
    QTemporaryDir place;
    const QByteArray playlist = QFile::encodeName(place.filePath(QStringLiteral("swapped.csv")));
    const QByteArray fifo = QFile::encodeName(place.filePath(QStringLiteral("fifo")));
    const QString tagless = music(QStringLiteral("tagless.wav"));
    writeFile(QFile::decodeName(playlist), "A;" + QFile::encodeName(tagless) + ";2\n");
    QVERIFY(mkfifo(fifo.constData(), 0600) == 0);
    const QString refused
        = said(QFile::decodeName(playlist), QStringLiteral("cannot read: not a regular file"));

    // Read by the swapping thread and cleared by this one, hence atomic. The thread also uses the
    // two names by reference, so it must be joined before they go out of scope.
    std::atomic<bool> swapping{true};
    std::thread swapper([&] {
        // RENAME_EXCHANGE swaps the two names in one step, so the playlist's name always leads to
        // something. Two ordinary renames would leave a moment without it, and the host would
        // rightly report a missing file, which the loop does not accept.
        while (swapping)
            renameat2(AT_FDCWD, playlist.constData(), AT_FDCWD, fifo.constData(), RENAME_EXCHANGE);
    });
    // Checked once the swapper has stopped.
    QString unexpected;
    // A failure is only noted here and ends the loop. A QVERIFY would return from the test with
    // the thread still running, and destroying a std::thread that is not joined ends the whole
    // program.
    for (int round = 0; round < 40 && unexpected.isEmpty(); ++round) {
        const ProgramRun opened = run({QStringLiteral("open"), QFile::decodeName(playlist)});
        if (!opened.finished)
            unexpected = QStringLiteral("the host waited on the FIFO");
        else if (opened.exitCode == 0 ? opened.out != lines({tagless}) : opened.err != refused)
            unexpected = QString::fromUtf8(describe(opened) + ", stdout: " + opened.out);
    }
    // The flag must be cleared before the join, or the thread would never leave its loop and the
    // join would wait forever.
    swapping = false;
    swapper.join();
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected));
}

void TestReading::currentFolderRemoved_data()
{
    QTest::addColumn<QStringList>("arguments"); // %1 the music folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QString>("err");

    // The same message is expected from all three commands, but check exits with 2, as it does for
    // other playlists it cannot check.
    const QString stdinGone
        = said(QStringLiteral("standard input"), QStringLiteral("the current folder no longer exists"));
    const QString dash = QStringLiteral("-");
    QTest::newRow("open -") << QStringList{QStringLiteral("open"), dash} << 1 << QByteArray() << stdinGone;
    QTest::newRow("list -") << QStringList{QStringLiteral("list"), dash} << 1 << QByteArray() << stdinGone;
    QTest::newRow("check -") << QStringList{QStringLiteral("check"), dash} << 2 << QByteArray() << stdinGone;
    // Entries beside a playlist named by its absolute path need no current folder.
    QTest::newRow("open, absolute playlist")
        << QStringList{QStringLiteral("open"), QStringLiteral("%1/beside.csv")} << 0
        << lines({music(QStringLiteral("tagless.wav"))}) << QString();
}

// Relative entries of standard input cannot be made absolute without a
// current folder: refused, not printed relative.
void TestReading::currentFolderRemoved()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QString, err);

    writeFile(music(QStringLiteral("beside.csv")), "A;tagless.wav;0\n");
    arguments.replaceInStrings(QStringLiteral("%1"), musicPath());
    // Standard input is the same in all rows, though only those with "-" read it. Its entries
    // include "..", "./" and ".", which name folders relative to the current one. Four relative
    // entries still give a single message, and none of them is printed.
    const ProgramRun result = runInRemovedFolder(
        scratch(QStringLiteral("removed")), arguments, "A;..;0\nB;./;0\nC;.;0\nD;tagless.wav;0\n");
    QVERIFY2(result.finished, describe(result));
    QCOMPARE(result.err, err);
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, out);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestReading)
#include "tst_reading.moc"
