// SPDX-License-Identifier: MIT
// What other players write, end to end: .m3u and .pls in a code page,
// extensions in upper case, entries relative to a music folder (--base).
#include "commandlinefixture.h"
#include "testhome.h"

#include <QtTest>

namespace {

// Compared word for word with the host's error output, so a change to the host's wording must be
// made here too. It holds only the text after the playlist's name, which said() puts in front.
const QString guessed
    = QStringLiteral("not valid UTF-8 text: read as Windows-1252 (--encoding NAME names another)");

// A folder of empty files with the names, and the folders they need.
void makeFiles(const QTemporaryDir &folder, const QStringList &names)
{
    // The names may hold folders: for "sub/a.wav" the path part is "sub", which is made before the
    // file is written in it. For a plain name it is ".", the folder itself, and mkpath has nothing
    // to do.
    for (const QString &name : names) {
        QDir(folder.path()).mkpath(QFileInfo(name).path());
        writeFile(folder.filePath(name), QByteArray());
    }
}

} // namespace

// QtTest pairs each function with the one of the same name ending in _data and runs it once for
// each row of that table. The functions take their playlists from temporary folders of their own,
// except upperCaseExtension, which writes in the fixture's shared scratch folder.
class TestEncodings : public CommandLineFixture
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void unknownEncodingRefused();
    void savedInEncoding_data();
    void savedInEncoding();
    void rewriteKeepsCodePage();
    void upperCaseExtension_data();
    void upperCaseExtension();
    void base_data();
    void base();
    void relocateKeepsEntriesRelativeToBase();
};

void TestEncodings::read_data()
{
    QTest::addColumn<QString>("name");
    // A hex escape in C++ runs on for as long as hex digits follow, and "c", "a" and "f" are such
    // digits. An escape right before "caf" therefore needs the literal split in two, as in the row
    // with the byte-order mark.
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("entries");
    // Empty when the host must print no message; otherwise the message without the playlist's
    // name.
    QTest::addColumn<QString>("err");

    // The file names that both playlists below must decode to: byte 0xE9 gives é, and 0x92 the
    // quotation mark.
    const QStringList cp1252Entries{QStringLiteral("café.wav"), QStringLiteral("it’s.wav")};
    // é and a right single quotation mark, which Latin-1 does not hold.
    const QByteArray m3u("#EXTM3U\n#EXTINF:0,Caf\xE9 \x93live\x94\ncaf\xE9.wav\nit\x92s.wav\n");
    const QByteArray pls(
        "[playlist]\nFile1=caf\xE9.wav\nTitle1=Caf\xE9\nFile2=it\x92s.wav\nNumberOfEntries=2\n"
        "Version=2\n");
    QTest::newRow("Windows-1252 .m3u") << "cp.m3u" << m3u << QStringList() << cp1252Entries << guessed;
    QTest::newRow("Windows-1252 .pls") << "cp.pls" << pls << QStringList() << cp1252Entries << guessed;
    QTest::newRow("Windows-1252 .M3U") << "CP.M3U" << m3u << QStringList() << cp1252Entries << guessed;
    // 0xA4 is the euro sign in ISO-8859-15, the currency sign in Windows-1252.
    QTest::newRow("--encoding ISO-8859-15")
        << "euro.m3u" << QByteArray("\xA4.wav\n") << QStringList{QStringLiteral("--encoding=ISO-8859-15")}
        << QStringList{QStringLiteral("€.wav")} << QString();
    // The bytes C3 A9 are é in UTF-8 but the two characters Ã and © in Latin-1. The expected name
    // shows that the option wins over a reading that would also have worked, and no guess is
    // reported.
    QTest::newRow("--encoding over valid UTF-8")
        << "latin.m3u" << QByteArray("caf\xC3\xA9.wav\n") << QStringList{QStringLiteral("--encoding=latin1")}
        << QStringList{QStringLiteral("cafÃ©.wav")} << QString();
    QTest::newRow("UTF-8 .m3u") << "utf8.m3u" << QByteArray("caf\xC3\xA9.wav\n") << QStringList()
                                << QStringList{QStringLiteral("café.wav")} << QString();
    // A byte-order mark names the encoding, whatever --encoding says.
    QTest::newRow("UTF-8 mark with --encoding") << "mark.m3u"
                                                << QByteArray("\xEF\xBB\xBF"
                                                              "caf\xC3\xA9.wav\n")
                                                << QStringList{QStringLiteral("--encoding=ISO-8859-15")}
                                                << QStringList{QStringLiteral("café.wav")} << QString();
}

void TestEncodings::read()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, options);
    QFETCH(QStringList, entries);
    QFETCH(QString, err);
    const TestHome home;
    QTemporaryDir folder;
    makeFiles(folder, entries);
    writeFile(folder.filePath(name), contents);
    QStringList paths;
    for (const QString &entry : entries)
        paths.append(folder.filePath(entry));
    // Run in the playlist's folder with its bare name, which is also how the message names it. The
    // paths printed are still absolute, and in UTF-8 whatever the playlist's encoding.
    const ProgramRun opened
        = run(QStringList{QStringLiteral("open")} + options + QStringList{name}, folder.path());
    // said() is called only for a message: with an empty text it would still give the playlist's
    // name.
    QCOMPARE(opened.err, err.isEmpty() ? QString() : said(name, err));
    QCOMPARE(opened.exitCode, 0);
    QCOMPARE(opened.out, lines(paths));
}

// An .m3u8 is UTF-8 by the convention, whatever it holds; an encoding iconv
// does not know is a usage error that names it.
void TestEncodings::unknownEncodingRefused()
{
    const TestHome home;
    QTemporaryDir folder;
    // In UTF-8 the byte E9 starts a sequence of three, and "." cannot continue it. The second line
    // is plain ASCII, yet the playlist is refused as a whole.
    writeFile(folder.filePath(QStringLiteral("cp.m3u8")), QByteArray("caf\xE9.wav\nplain.wav\n"));
    const ProgramRun utf8 = run({QStringLiteral("open"), QStringLiteral("cp.m3u8")}, folder.path());
    QCOMPARE(utf8.err,
        said(QStringLiteral("cp.m3u8"), QStringLiteral("not a playlist: it is not valid UTF-8 text")));
    QCOMPARE(utf8.exitCode, 1);

    // No cp.m3u exists in the folder. The expected message is about the encoding, not the file, so
    // the host has to check the option before it reports a missing playlist.
    const ProgramRun unknown = run({QStringLiteral("open"), QStringLiteral("--encoding"),
                                       QStringLiteral("NO-SUCH-CODE"), QStringLiteral("cp.m3u")},
        folder.path());
    QCOMPARE(unknown.err,
        QStringLiteral("csvplaylist: iconv knows no encoding named NO-SUCH-CODE (see csvplaylist --help)\n"));
    QCOMPARE(unknown.exitCode, 2);
}

void TestEncodings::savedInEncoding_data()
{
    QTest::addColumn<QString>("name");
    // The expected bytes, with %1 where savedInEncoding puts the folder and a slash. The song
    // files are empty and have no tags, so the title is the file name and the length -1.
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("m3u") << "out.m3u" << QByteArray("#EXTM3U\n#EXTINF:-1,caf\xE9.wav\n%1caf\xE9.wav\n");
    QTest::newRow("pls") << "out.pls"
                         << QByteArray("[playlist]\nFile1=%1caf\xE9.wav\nTitle1=caf\xE9.wav\nLength1=-1\n"
                                       "NumberOfEntries=1\nVersion=2\n");
}

// An entry the encoding cannot hold fails the save, named, or is left out
// with --force; the others are written in the encoding.
void TestEncodings::savedInEncoding()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, text);
    const TestHome home;
    QTemporaryDir folder;
    // ISO-8859-15 has é, at 0xE9, but no ω, so exactly one of the two entries cannot be stored.
    makeFiles(folder, {QStringLiteral("café.wav"), QStringLiteral("ω.wav")});
    const QStringList save{QStringLiteral("save"), QStringLiteral("--encoding=ISO-8859-15"), name,
        QStringLiteral("café.wav"), QStringLiteral("ω.wav")};
    const QString refused = folder.filePath(QStringLiteral("ω.wav"))
        + QStringLiteral(": the encoding ISO-8859-15 cannot hold this path or its title");

    // Runs before the forced save, which creates the file: only now can its absence show that a
    // refused save writes nothing.
    const ProgramRun failed = run(save, folder.path());
    QCOMPARE(failed.err,
        said(name, refused)
            + said(name,
                QStringLiteral("nothing saved: 1 of 2 entries cannot be stored; --force saves the others")));
    QCOMPARE(failed.exitCode, 1);
    QVERIFY(!QFileInfo::exists(folder.filePath(name)));

    const ProgramRun forced = run(save + QStringList{QStringLiteral("--force")}, folder.path());
    QCOMPARE(forced.err, said(name, refused + QStringLiteral("; left out")));
    QCOMPARE(forced.exitCode, 0);
    // Latin-1 maps each byte to the character of the same number and back, so E9 survives the trip
    // through QString, where arg() fills in the folder. This needs a temporary path that Latin-1
    // can hold.
    const QByteArray expected = QString::fromLatin1(text).arg(folder.path() + QLatin1Char('/')).toLatin1();
    QCOMPARE(readFile(folder.filePath(name)), expected);
}

// A rewrite writes the playlist back in the code page it was read in.
void TestEncodings::rewriteKeepsCodePage()
{
    const TestHome home;
    QTemporaryDir folder;
    makeFiles(folder, {QStringLiteral("café.wav")});
    const QString playlist = folder.filePath(QStringLiteral("twice.m3u"));
    // The same entry twice gives dedup something to remove, and so a reason to write the file.
    writeFile(playlist, "caf\xE9.wav\ncaf\xE9.wav\n");
    const ProgramRun deduped = run({QStringLiteral("dedup"), playlist}, elsewhere());
    QCOMPARE(deduped.err, said(playlist, guessed));
    QCOMPARE(deduped.exitCode, 0);
    // The name is still the single byte E9, not C3 A9, and the entry stays relative although the
    // host ran in another folder.
    QCOMPARE(readFile(playlist), QByteArray("#EXTM3U\n#EXTINF:-1,caf\xE9.wav\ncaf\xE9.wav\n"));
}

void TestEncodings::upperCaseExtension_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("head");

    QTest::newRow("M3U") << "M3U"
                         << "#EXTM3U";
    QTest::newRow("M3u8") << "M3u8"
                          << "#EXTM3U";
    QTest::newRow("PLS") << "PLS"
                         << "[playlist]";
    QTest::newRow("XSPF") << "XSPF"
                          << "<?xml";
    // This format has no header line to look for, so the title from the tags of tagged.wav and the
    // separator after it stand in for one.
    QTest::newRow("Csv") << "Csv"
                         << "Song;";
}

// Read and written in the format whose extension it is in another case.
void TestEncodings::upperCaseExtension()
{
    QFETCH(QString, extension);
    QFETCH(QString, head);
    const TestHome home;
    const QString playlist = scratch(QStringLiteral("UP.") + extension);
    // Makes sure that what is read below was written by this save and not left in the scratch
    // folder earlier.
    QFile::remove(playlist);
    const ProgramRun saved = run({QStringLiteral("save"), playlist, music(QStringLiteral("tagged.wav"))});
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);
    QVERIFY2(readFile(playlist).contains(head.toUtf8()), readFile(playlist));
    const ProgramRun opened = run({QStringLiteral("open"), playlist});
    QCOMPARE(opened.err, QString());
    QCOMPARE(opened.out, lines({music(QStringLiteral("tagged.wav"))}));
}

void TestEncodings::base_data()
{
    QTest::addColumn<QStringList>("command");
    // %1 stands for the library folder, known only once the test has made it.
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<int>("exitCode");

    QTest::newRow("open") << QStringList{QStringLiteral("open")} << QByteArray("%1/sub/a.wav\n") << 0;
    // Prints the missing entry as it is stored, not as a full path, and reports it with exit code
    // 1.
    QTest::newRow("check") << QStringList{QStringLiteral("check")} << QByteArray("sub/gone.wav\n") << 1;
    QTest::newRow("prune") << QStringList{QStringLiteral("prune")} << QByteArray() << 0;
    QTest::newRow("convert") << QStringList{QStringLiteral("convert"), QStringLiteral("--force")}
                             << QByteArray() << 0;
}

// Relative entries name files under the base, not beside the playlist, and
// what a rewrite or a conversion writes of them stays relative to the base.
void TestEncodings::base()
{
    QFETCH(QStringList, command);
    QFETCH(QByteArray, out);
    QFETCH(int, exitCode);
    const TestHome home;
    QTemporaryDir library;
    makeFiles(library, {QStringLiteral("sub/a.wav")});
    // Apart from the library, and the host runs in a third, empty folder: sub/a.wav can be found
    // through --base alone.
    QTemporaryDir lists;
    const QString playlist = lists.filePath(QStringLiteral("stored.m3u8"));
    writeFile(playlist, "sub/a.wav\nsub/gone.wav\n");
    QStringList arguments = command + QStringList{QStringLiteral("--base"), library.path(), playlist};
    const QString converted = lists.filePath(QStringLiteral("out.csv"));
    // Only convert takes a second file, the one to write; its .csv extension chooses the format.
    if (command.constFirst() == QLatin1String("convert"))
        arguments.append(converted);
    const ProgramRun ran = run(arguments, elsewhere());
    QCOMPARE(ran.exitCode, exitCode);
    QCOMPARE(ran.out, QByteArray(out).replace("%1", library.path().toUtf8()));
    if (command.constFirst() == QLatin1String("prune"))
        QCOMPARE(readFile(playlist), QByteArray("#EXTM3U\n#EXTINF:-1,a.wav\nsub/a.wav\n"));
    if (command.constFirst() == QLatin1String("convert"))
        QCOMPARE(storedPaths(readFile(converted)), QStringList{QStringLiteral("sub/a.wav")});
}

// A playlist of missing entries relative to the base, relocated under it,
// keeps them relative to the base.
void TestEncodings::relocateKeepsEntriesRelativeToBase()
{
    const TestHome home;
    QTemporaryDir library;
    makeFiles(library, {QStringLiteral("new/a.wav")});
    QTemporaryDir lists;
    const QString playlist = lists.filePath(QStringLiteral("stored.m3u8"));
    // Only new/a.wav exists. The folders are given as absolute paths and the entry is relative, so
    // it must be resolved against the base to match: library/old/a.wav becomes library/new/a.wav,
    // stored as new/a.wav.
    writeFile(playlist, "old/a.wav\n");
    const ProgramRun relocated
        = run({QStringLiteral("relocate"), QStringLiteral("--base"), library.path(),
                  library.filePath(QStringLiteral("old")), library.filePath(QStringLiteral("new")), playlist},
            elsewhere());
    QCOMPARE(relocated.err, said(playlist, QStringLiteral("1 entry relocated")));
    QCOMPARE(relocated.exitCode, 0);
    QCOMPARE(readFile(playlist), QByteArray("#EXTM3U\n#EXTINF:-1,a.wav\nnew/a.wav\n"));
}

QTEST_GUILESS_MAIN(TestEncodings)
#include "tst_encodings.moc"
