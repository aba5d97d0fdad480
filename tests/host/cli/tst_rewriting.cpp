// SPDX-License-Identifier: MIT
// Rewriting playlists end to end: convert, prune, sort and dedup, what each
// keeps of the playlist, and what a refused rewrite leaves.
#include "commandlinefixture.h"
#include "testhome.h"

#include <QDateTime>
#include <QtTest>

#include <cerrno>

#include <sys/stat.h>

namespace {

// The entry that is no file. Prune keeps it without looking for a file, an absolute rewrite leaves
// the address alone, and a retitled one is titled by the address itself, as it has no tag to read.
const QString stream = QStringLiteral("http://host:8000/s.mp3");

// Whether every line of the text ends in CR LF.
bool allLinesEndInCrLf(const QString &text)
{
    // The two counts agree only if no LF stands without a CR: "a\nb\r\n" ends rightly but counts 1
    // against 2 and fails. An empty text fails too, as does one whose last line has no end. A
    // false result therefore means that some line ends otherwise, not that all of them do.
    return text.endsWith(QLatin1String("\r\n")) && text.count(QLatin1String("\r\n")) == text.count('\n');
}

// An entry of a playlist to write: its location and its title, none when
// null.
struct Titled
{
    // Written out as given, but for the XML escaping in XSPF. It may be relative to the playlist's
    // folder, absolute, or a stream's address.
    QString location;
    // Null and empty differ here: null leaves the title line or element out, while an empty but
    // non-null title would still be written, as "#EXTINF:-1," in M3U.
    QString title;
};

// The text of a playlist of the format (csv, m3u, pls or xspf) that names
// the entries as given, with their titles where they have one.
QString titledText(const QString &extension, const QList<Titled> &entries)
{
    // Gathers the text line by line without line ends; the join at the end puts a LF between the
    // lines and one after the last.
    QStringList lines;
    // A record is title, location and length, parted by semicolons. CSV has no way to leave the
    // title out, so a null one becomes an empty first field, as in ";/x/tagless.wav;0". Nothing is
    // quoted, so neither field may hold a semicolon.
    if (extension == QLatin1String("csv")) {
        for (const Titled &entry : entries)
            lines << entry.title + ';' + entry.location + ";0";
    } else if (extension == QLatin1String("m3u")) {
        lines << QStringLiteral("#EXTM3U");
        // An entry with a title takes two lines, the title line directly before its location; an
        // entry without one is its location line alone.
        for (const Titled &entry : entries) {
            if (!entry.title.isNull())
                lines << "#EXTINF:-1," + entry.title;
            lines << entry.location;
        }
    } else if (extension == QLatin1String("pls")) {
        lines << QStringLiteral("[playlist]");
        // Keys are numbered from 1, and a title shares the number of its file: an untitled third
        // entry gives File3 and no Title3. The location and title are filled in by the last arg()
        // call, so a percent sign in them is not taken for a place marker.
        for (int index = 0; index < entries.size(); ++index) {
            lines << QStringLiteral("File%1=%2").arg(index + 1).arg(entries[index].location);
            if (!entries[index].title.isNull())
                lines << QStringLiteral("Title%1=%2").arg(index + 1).arg(entries[index].title);
        }
        // The count is of entries, not of lines written: five entries of which one is untitled
        // still give NumberOfEntries=5.
        lines << QStringLiteral("NumberOfEntries=%1").arg(entries.size()) << QStringLiteral("Version=2");
    } else {
        // The last branch takes whatever is not csv, m3u or pls, so a mistyped extension, or m3u8,
        // yields XSPF text here.
        lines << QStringLiteral("<?xml version=\"1.0\"?>")
              << QStringLiteral("<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>");
        for (const Titled &entry : entries) {
            // Escaping turns characters such as & and < into entities, so the XML stays well
            // formed. It does not percent-encode, so a location with a space has to be handed in
            // as a URI reference already.
            QString track = "<track><location>" + entry.location.toHtmlEscaped() + "</location>";
            if (!entry.title.isNull())
                track += "<title>" + entry.title.toHtmlEscaped() + "</title>";
            lines << track + "</track>";
        }
        lines << QStringLiteral("</trackList></playlist>");
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

// End-to-end tests that run the program on playlists in a temporary folder and compare its
// standard error, its exit code and the files it leaves. A test sets up its home and folder,
// writes its playlists, runs one rewrite, and reads the result back as bytes or through the open
// command. No state is shared between tests or rows: the folder lives as long as the test
// function, so the slots may run in any order. The helpers below fill a fresh folder and must run
// before the command under test.
class TestRewriting : public CommandLineFixture
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its data slot by name, runs the data slot first and then the test
    // once for each row it added. Renaming one of the two without the other leaves the QFETCH
    // calls with nothing to fetch.
    void convertKeepsEntries_data();
    void convertKeepsEntries();
    void convertReadsTagsWhereFilesAre();
    void pruneDropsMissingEntries_data();
    void pruneDropsMissingEntries();
    void sortInNaturalOrder_data();
    void sortInNaturalOrder();
    void dedupKeepsFirstOfEachPath();
    void forceLeavesOutWhatCannotBeKept_data();
    void forceLeavesOutWhatCannotBeKept();
    void refusedRewriteChangesNothing_data();
    void refusedRewriteChangesNothing();
    void rewriteOfNoChangeLeavesFile_data();
    void rewriteOfNoChangeLeavesFile();
    void pruneRefusesWhenNoFileExists_data();
    void pruneRefusesWhenNoFileExists();
    void sortByTitleTakesTheTag();
    void relocateMovesEntries_data();
    void relocateMovesEntries();
    void relocateKeepsMissingEntriesInPlace();
    void rewritesKeepTitlesAndForms_data();
    void rewritesKeepTitlesAndForms();
    void rewritesKeepWhatIsBeyondEntries_data();
    void rewritesKeepWhatIsBeyondEntries();
    void withoutEntryInterface();
    void sortByPathTakesWhereEntriesPoint();

private:
    // A folder of its own holding song.wav, a file whose name the CSV format
    // cannot store, and playlists: good.csv, missing.csv (song.wav, then the
    // missing gone.wav), semi.m3u (the unstorable name, then song.wav),
    // bad.xspf (no well-formed XML, line 4), bad.pls (no [playlist] section),
    // keep.m3u, a FIFO fifo.csv, cut.csv (UTF-16 cut short) and list.txt.
    void makeRewriteFolder(const QDir &folder) const;
    // In the root: lib/ and moved/, each holding tagged.wav and tagless.wav,
    // as a library before and after a move, and lists/ for its playlists.
    void makeLibraryFolder(const QDir &root) const;
};

// Returns nothing because QVERIFY leaves the enclosing function with a plain return. A failed
// check ends this helper, not the test that called it, though the test is marked as failed.
void TestRewriting::makeLibraryFolder(const QDir &root) const
{
    // Copying a file does not create its folder, so the folders come first. The root has to be
    // fresh: mkdir fails for a folder that is already there.
    QVERIFY(root.mkdir(QStringLiteral("lib")) && root.mkdir(QStringLiteral("moved"))
        && root.mkdir(QStringLiteral("lists")));
    // The names carry their slash, so folder and file name join directly, as in "lib/" +
    // "tagged.wav". Both folders get the same two file names, which lets an entry moved from lib/
    // to moved/ find its file.
    for (const QString &folder : {QStringLiteral("lib/"), QStringLiteral("moved/")}) {
        for (const QString &song : {QStringLiteral("tagged.wav"), QStringLiteral("tagless.wav")})
            QVERIFY(QFile::copy(music(song), root.filePath(folder + song)));
    }
}

// The rows of two tests name these files in their arguments and count on their exact contents: the
// line number in an error, or "1 of 2 entries" in another, changes with the text written here.
void TestRewriting::makeRewriteFolder(const QDir &folder) const
{
    // Real audio, a copy of tagless.wav, and the entry that is to survive where a rewrite is
    // forced.
    writeFile(folder.filePath(QStringLiteral("song.wav")), readFile(music(QStringLiteral("tagless.wav"))));
    // The file exists, though it is no audio. A refusal of this entry is then due to the semicolon
    // in its name, which parts the fields of a CSV record, and not to a missing file.
    writeFile(folder.filePath(QStringLiteral("semi;colon.wav")), "not audio");
    writeFile(folder.filePath(QStringLiteral("good.csv")), "A;song.wav;2\n");
    // The same text as good.csv, so that the extension alone is the reason why a rewrite refuses
    // it.
    writeFile(folder.filePath(QStringLiteral("list.txt")), "A;song.wav;2\n");
    writeFile(folder.filePath(QStringLiteral("missing.csv")), "A;song.wav;2\nB;gone.wav;0\n");
    // The entry that CSV cannot store comes first, so a forced convert has to go on past it to
    // reach song.wav.
    writeFile(folder.filePath(QStringLiteral("semi.m3u")), "#EXTM3U\nsemi;colon.wav\nsong.wav\n");
    // Stands as the output that a refused convert must not overwrite; its one entry differs from
    // those of the inputs, so a change would show in the snapshot.
    writeFile(folder.filePath(QStringLiteral("keep.m3u")), "#EXTM3U\n/old/a.wav\n");
    writeFile(folder.filePath(QStringLiteral("bad.xspf")),
        "<?xml version=\"1.0\"?>\n<playlist xmlns=\"http://xspf.org/ns/0/\" version=\"1\">\n<trackList>\n"
        "<track><location>song.wav</location></trak>\n</trackList></playlist>\n");
    // The keys are those of a PLS, but no section line stands before them.
    writeFile(folder.filePath(QStringLiteral("bad.pls")), "File1=song.wav\nNumberOfEntries=1\nVersion=2\n");
    // The text has 13 characters, so 26 bytes in UTF-16, and 28 with the mark. Taking off one
    // leaves 27, and the last character is half there, which no valid UTF-16 text allows.
    writeFile(folder.filePath(QStringLiteral("cut.csv")),
        withMark(QStringLiteral("A;song.wav;2\n"), 2, QSysInfo::LittleEndian).chopped(1));
    // Opening a FIFO to read normally waits for a writer, and none comes here, so a command that
    // did not look at the kind of file first could hang the test. The C function wants the name in
    // the encoding of the file system, hence encodeName.
    QVERIFY(mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("fifo.csv"))).constData(), 0600) == 0);
}

void TestRewriting::convertKeepsEntries_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("head"); // what the converted text starts with

    QTest::newRow("M3U") << "m3u"
                         << "#EXTM3U\n";
    QTest::newRow("M3U8") << "m3u8"
                          << "#EXTM3U\n";
    QTest::newRow("PLS") << "pls"
                         << "[playlist]\n";
    // Only the start of the XML declaration is asked for, without a line end, so its attributes
    // may vary.
    QTest::newRow("XSPF") << "xspf"
                          << "<?xml ";
}

// CSV to another format and back: the same entries; with --retitle and
// --absolute, with the titles and lengths that the records give them,
// whatever the first playlist said, and absolute paths.
void TestRewriting::convertKeepsEntries()
{
    QFETCH(QString, extension);
    QFETCH(QString, head);

    const TestHome home;
    QTemporaryDir place;
    // Resolves symbolic links in the path of the temporary folder. The expected paths are built
    // from this one form, and a folder reached through a link would otherwise have two names.
    const QDir folder(QDir(place.path()).canonicalPath());
    for (const QString &song :
        {QStringLiteral("tagged.wav"), QStringLiteral("café.wav"), QStringLiteral("tagless.wav")})
        QVERIFY(QFile::copy(music(song), folder.filePath(song)));
    // The titles and the length 99 are wrong for these files on purpose: they show whether the
    // second convert takes the values from the tags. The last entry repeats the first, since a
    // convert, unlike dedup, has to keep duplicates.
    writeFile(folder.filePath(QStringLiteral("in.csv")),
        "Stale;tagged.wav;99\nStale;café.wav;0\nRadio;" + stream.toUtf8()
            + ";0\nStale;tagless.wav;0\nAgain;tagged.wav;0\n");
    const QString converted = "out." + extension;

    // Without --retitle or --absolute here; the file names on the command line are relative and
    // are found from the working folder.
    const ProgramRun there
        = run({QStringLiteral("convert"), QStringLiteral("in.csv"), converted}, folder.path());
    QCOMPARE(there.err, QString());
    QCOMPARE(there.exitCode, 0);
    QVERIFY2(readFile(folder.filePath(converted)).startsWith(head.toUtf8()),
        readFile(folder.filePath(converted)).constData());
    // Run from another working folder, so relative entries come out right only if they are
    // resolved beside the playlist.
    const ProgramRun opened = run({QStringLiteral("open"), folder.filePath(converted)}, elsewhere());
    QCOMPARE(opened.err, QString());
    QCOMPARE(opened.out,
        lines({folder.filePath(QStringLiteral("tagged.wav")), folder.filePath(QStringLiteral("café.wav")),
            stream, folder.filePath(QStringLiteral("tagless.wav")),
            folder.filePath(QStringLiteral("tagged.wav"))}));

    // Reads the converted playlist, not in.csv, so the entries have passed through the other
    // format before they are compared.
    const ProgramRun back = run({QStringLiteral("convert"), QStringLiteral("--retitle"),
                                    QStringLiteral("--absolute"), converted, QStringLiteral("back.csv")},
        folder.path());
    QCOMPARE(back.err, QString());
    QCOMPARE(back.exitCode, 0);
    // Compared whole, with order, titles and lengths. "Stale;tagged.wav;99" becomes "Band - Song",
    // the absolute path and 3; the untagged file gets its file name as title; the stream gets its
    // address and 0 in place of "Radio".
    QCOMPARE(QString::fromUtf8(readFile(folder.filePath(QStringLiteral("back.csv")))),
        "Band - Song;" + folder.filePath(QStringLiteral("tagged.wav")) + ";3\nEnsemble Ökö - Crème brûlée;"
            + folder.filePath(QStringLiteral("café.wav")) + ";2\n" + stream + ';' + stream
            + ";0\ntagless.wav;" + folder.filePath(QStringLiteral("tagless.wav")) + ";2\nBand - Song;"
            + folder.filePath(QStringLiteral("tagged.wav")) + ";3\n");
    // No lock file is left behind.
    QCOMPARE(entriesOf(folder.path()),
        (QStringList{QStringLiteral("back.csv"), QStringLiteral("café.wav"), QStringLiteral("in.csv"),
            converted, QStringLiteral("tagged.wav"), QStringLiteral("tagless.wav")}));
}

// The records of a convert are started while the entries are read, in the
// input's folder; an entry written relative to the output's folder, from
// neither that folder nor the current one, is still titled from its tag.
void TestRewriting::convertReadsTagsWhereFilesAre()
{
    const TestHome home;
    QTemporaryDir place;
    const QDir root(QDir(place.path()).canonicalPath());
    // The output lies two levels deep and the input one, so that a path relative to one folder
    // leads nowhere from the other.
    QVERIFY(root.mkpath(QStringLiteral("lib")) && root.mkpath(QStringLiteral("lists"))
        && root.mkpath(QStringLiteral("out/deep")));
    // Enough files that records are built while the entries are still read.
    QByteArray playlist;
    // Built alongside the input in the same loop, so the two cannot drift apart in number or
    // order.
    QByteArray expected("#EXTM3U\n");
    for (int index = 0; index < 40; ++index) {
        const QString name = QStringLiteral("lib/song%1.wav").arg(index);
        QVERIFY(QFile::copy(music(QStringLiteral("tagged.wav")), root.filePath(name)));
        playlist += "Hand title;" + root.filePath(name).toUtf8() + ";0\n";
        // From out/deep/ the first entry is ../../lib/song0.wav. Taken from lists/, the same text
        // climbs out of the root and names no file, so a tag looked up from there would not give
        // "Band - Song" and the comparison would fail.
        expected += "#EXTINF:3,Band - Song\n../../" + name.toUtf8() + '\n';
    }
    writeFile(root.filePath(QStringLiteral("lists/in.csv")), playlist);

    // The playlists are given by absolute paths, because the working folder is neither the input's
    // nor the output's.
    const ProgramRun converted = run(
        {QStringLiteral("convert"), QStringLiteral("--retitle"), QStringLiteral("--relative"),
            root.filePath(QStringLiteral("lists/in.csv")), root.filePath(QStringLiteral("out/deep/out.m3u"))},
        elsewhere());
    QCOMPARE(converted.err, QString());
    QCOMPARE(converted.exitCode, 0);
    // Comparing the whole file also checks that the forty entries keep their order, however their
    // records were built.
    QCOMPARE(readFile(root.filePath(QStringLiteral("out/deep/out.m3u"))), expected);
}

void TestRewriting::pruneDropsMissingEntries_data()
{
    // The columns are not independent: the byte order matters only for a unit size of 2, and the
    // UTF-8 mark only for a size of 1.
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("unitSize"); // 1: UTF-8, 2: UTF-16 with its mark
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<bool>("utf8Mark");
    QTest::addColumn<bool>("crLf");

    QTest::newRow("CSV") << "csv" << 1 << false << false << false;
    QTest::newRow("CSV, CR LF") << "csv" << 1 << false << false << true;
    QTest::newRow("CSV, UTF-8 mark") << "csv" << 1 << false << true << false;
    // The UTF-16 rows are CSV only. The checks for the other formats decode the result as UTF-8,
    // so a UTF-16 row for one of them would need checks of its own.
    QTest::newRow("CSV, UTF-16 little-endian, CR LF") << "csv" << 2 << false << false << true;
    QTest::newRow("CSV, UTF-16 big-endian") << "csv" << 2 << true << false << false;
    QTest::newRow("M3U") << "m3u" << 1 << false << false << false;
    QTest::newRow("M3U, CR LF") << "m3u" << 1 << false << false << true;
    QTest::newRow("PLS") << "pls" << 1 << false << false << false;
    QTest::newRow("XSPF") << "xspf" << 1 << false << false << false;
    QTest::newRow("XSPF, UTF-8 mark") << "xspf" << 1 << false << true << false;
}

// Prune drops the entries whose files are missing, wherever they are in
// the playlist, and keeps the rest in order, streams too, in the file's
// format, encoding and line ends.
void TestRewriting::pruneDropsMissingEntries()
{
    QFETCH(QString, extension);
    QFETCH(int, unitSize);
    QFETCH(bool, bigEndian);
    QFETCH(bool, utf8Mark);
    QFETCH(bool, crLf);
    const QSysInfo::Endian order = bigEndian ? QSysInfo::BigEndian : QSysInfo::LittleEndian;
    // Used for the playlist written and again for the CSV text expected, so both have the same
    // form. The text is taken by value because line ends are replaced in it, and that comes before
    // encoding: with CR LF and little-endian UTF-16, "a\n" becomes the mark, then 61 00 0D 00 0A
    // 00.
    const auto encoded = [&](QString text) {
        if (crLf)
            text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        if (unitSize == 2)
            return withMark(text, 2, order);
        return (utf8Mark ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.toUtf8();
    };

    const TestHome home;
    QTemporaryDir place;
    const QDir folder(QDir(place.path()).canonicalPath());
    const QString tagged = folder.filePath(QStringLiteral("tagged.wav"));
    const QString tagless = folder.filePath(QStringLiteral("tagless.wav"));
    QVERIFY(QFile::copy(music(QStringLiteral("tagged.wav")), tagged));
    QVERIFY(QFile::copy(music(QStringLiteral("tagless.wav")), tagless));
    const QString playlist = folder.filePath("list." + extension);
    // Of the five entries, the first and the fourth are missing, the latter named outside the
    // folder. Three are left, with the stream between the two files.
    writeFile(playlist,
        encoded(playlistText(extension,
            {QStringLiteral("gone.wav"), QStringLiteral("tagged.wav"), stream, QStringLiteral("../gone.wav"),
                QStringLiteral("tagless.wav")})));

    // Relative entries name files beside the playlist, not where prune runs;
    // written here absolute and titled from the tags.
    const ProgramRun pruned
        = run({QStringLiteral("prune"), QStringLiteral("--absolute"), QStringLiteral("--retitle"), playlist},
            elsewhere());
    // The number dropped is told on standard error though the command succeeds, so a quiet run is
    // not to be expected where prune changes something.
    QCOMPARE(pruned.err, said(playlist, QStringLiteral("2 missing entries dropped")));
    QCOMPARE(pruned.exitCode, 0);
    const QByteArray bytes = readFile(playlist);
    // Only CSV is compared byte for byte. For the other formats the form is checked, that is mark,
    // first line and line ends, and the entries are left to the open command below.
    if (extension == QLatin1String("csv")) {
        QCOMPARE(bytes,
            encoded("Band - Song;" + tagged + ";3\n" + stream + ';' + stream + ";0\ntagless.wav;" + tagless
                + ";2\n"));
    } else {
        // Looked for in the bytes, since QString::fromUtf8 drops a leading mark and the decoded
        // text no longer shows it.
        QCOMPARE(bytes.startsWith("\xEF\xBB\xBF"), utf8Mark);
        const QString text = QString::fromUtf8(bytes);
        // The first line of a playlist without entries serves as the head that the rewritten file
        // has to start with.
        const QString head = playlistText(extension, {}).section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(text.startsWith(head), qPrintable(text));
        // Compared with the flag rather than just verified, so a file that had LF alone must not
        // come back with CR LF throughout.
        QCOMPARE(allLinesEndInCrLf(text), crLf);
    }
    const ProgramRun opened = run({QStringLiteral("open"), playlist}, elsewhere());
    QCOMPARE(opened.err, QString());
    QCOMPARE(opened.out, lines({tagged, stream, tagless}));
    // Nothing but the playlist and the two songs may be left, which rules out a forgotten lock or
    // temporary file.
    QCOMPARE(entriesOf(folder.path()),
        (QStringList{"list." + extension, QStringLiteral("tagged.wav"), QStringLiteral("tagless.wav")}));
}

void TestRewriting::sortInNaturalOrder_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("order"); // of the playlist's entries, named as written

    // The playlist holds, in this order (file: title, artist, album, track):
    // 05.wav: Song 10, beta, vol 10, 10; 4.wav: c, alpha, Vol 2, 2;
    // g.wav: same, -, -, -; 10.wav: Song 2, Beta, vol 1, 1;
    // D.wav: a, Gamma, Vol 2, -; the stream; e.wav: B, BETA, Vol 10, 3;
    // f.wav: Same, -, -, -. Keys equal but for their case keep their order,
    // the small letters first where the playlist has them first.
    const QString by = QStringLiteral("--by");
    // By title the keys run a, B, c, the stream's address, same, Same, Song 2, Song 10. Case does
    // not count, so B stands between a and c, and numbers go by value, so 2 comes before 10. The
    // stream has no title tag and is sorted by its address.
    QTest::newRow("title, by default")
        << QStringList()
        << QStringList{"D.wav", "e.wav", "4.wav", stream, "g.wav", "f.wav", "10.wav", "05.wav"};
    // The same order as without options, which pins title as the default key.
    QTest::newRow("title") << QStringList{by, QStringLiteral("title")}
                           << QStringList{
                                  "D.wav", "e.wav", "4.wav", stream, "g.wav", "f.wav", "10.wav", "05.wav"};
    // No artist, as a stream has none, comes first.
    QTest::newRow("artist") << QStringList{by, QStringLiteral("artist")}
                            << QStringList{
                                   "g.wav", stream, "f.wav", "4.wav", "05.wav", "10.wav", "e.wav", "D.wav"};
    // Those without an album come first in playlist order, then vol 1, the two of Vol 2, and the
    // two of vol 10, "vol 10" before "Vol 10" as in the playlist. This row also gives the option
    // and its value as one argument, where the others use two.
    QTest::newRow("album") << QStringList{QStringLiteral("--by=album")}
                           << QStringList{
                                  "g.wav", stream, "f.wav", "10.wav", "4.wav", "D.wav", "05.wav", "e.wav"};
    // A file without a track number is track 0; a stream has none at all.
    QTest::newRow("track") << QStringList{by, QStringLiteral("track")}
                           << QStringList{
                                  stream, "g.wav", "D.wav", "f.wav", "10.wav", "4.wav", "e.wav", "05.wav"};
    // Leading zeros do not count, so 05 stands between 4 and 10, and D comes before e whatever the
    // case. The stream goes after all files.
    QTest::newRow("path") << QStringList{by, QStringLiteral("path")}
                          << QStringList{
                                 "4.wav", "05.wav", "10.wav", "D.wav", "e.wav", "f.wav", "g.wav", stream};
}

void TestRewriting::sortInNaturalOrder()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, order);

    // With this format the title shown is the title tag alone, so the two cannot disagree in this
    // test. The case where they differ has a test of its own, sortByTitleTakesTheTag.
    const TestHome home("[PlayList]\ntitle_format=%t\n");
    QTemporaryDir place;
    const QDir folder(QDir(place.path()).canonicalPath());
    // The first string is the file name and the rest are options for making the sample. A tag left
    // out here is a missing tag in the file, which some of the expected orders depend on.
    const QList<QStringList> samples{
        {"05.wav", "--title=Song 10", "--artist=beta", "--album=vol 10", "--track=10"},
        {"4.wav", "--title=c", "--artist=alpha", "--album=Vol 2", "--track=2"},
        {"g.wav", "--title=same"},
        {"10.wav", "--title=Song 2", "--artist=Beta", "--album=vol 1", "--track=1"},
        {"D.wav", "--title=a", "--artist=Gamma", "--album=Vol 2"},
        {"e.wav", "--title=B", "--artist=BETA", "--album=Vol 10", "--track=3"},
        {"f.wav", "--title=Same"},
    };
    QStringList entries;
    for (const QStringList &sample : samples) {
        const ProgramRun made = makeSample(folder.filePath(sample.first()), sample.mid(1));
        // Checked at once, since a sample that was not made would turn up later as a missing entry
        // and hide the real cause.
        QVERIFY2(made.exitCode == 0, describe(made));
        entries.append(sample.first());
    }
    // Index 5 puts the stream after the first five files, between D.wav and e.wav. Orders with
    // equal keys depend on this place: by artist it comes out between g.wav and f.wav.
    entries.insert(5, stream);
    const QString playlist = folder.filePath(QStringLiteral("list.csv"));
    writeFile(playlist, playlistText(QStringLiteral("csv"), entries).toUtf8());

    // The options of the row go before the playlist, and --absolute makes the stored paths
    // comparable with full ones.
    const ProgramRun sorted = run(
        QStringList{QStringLiteral("sort"), QStringLiteral("--absolute")} + options + QStringList{playlist},
        elsewhere());
    QCOMPARE(sorted.err, QString());
    QCOMPARE(sorted.exitCode, 0);
    // The rows name files as the playlist does, so each is completed to its path in the folder;
    // the stream has none and is compared as it is.
    QStringList paths;
    for (const QString &entry : order)
        paths.append(entry == stream ? entry : folder.filePath(entry));
    // Reads the paths from the file itself, in stored order, rather than asking the open command.
    QCOMPARE(storedPaths(readFile(playlist)), paths);
}

// The same file, however the playlist names it, is one entry: the first.
void TestRewriting::dedupKeepsFirstOfEachPath()
{
    const TestHome home;
    QTemporaryDir place;
    const QDir folder(QDir(place.path()).canonicalPath());
    const QString song = folder.filePath(QStringLiteral("song.wav"));
    const QString other = folder.filePath(QStringLiteral("other.wav"));
    QVERIFY(QFile::copy(music(QStringLiteral("tagless.wav")), song));
    // Both files hold the same audio. They must still count as two entries, because dedup goes by
    // the path and not by the content.
    QVERIFY(QFile::copy(music(QStringLiteral("tagless.wav")), other));
    // The folder has to exist for sub/../song.wav to name a file, as the system looks up sub
    // before it goes back up.
    QVERIFY(folder.mkdir(QStringLiteral("sub")));
    const QString playlist = folder.filePath(QStringLiteral("list.m3u"));
    // Differs from the first stream by a single letter, so that dropping it would show an address
    // compared only in part.
    const QString secondStream = QStringLiteral("http://host:8000/t.mp3");
    // Eight entries name four things: other.wav and the first stream twice, song.wav three times,
    // the second stream once. What stays is other.wav, the stream, song.wav and the second stream,
    // in the order of their first mention.
    writeFile(playlist,
        playlistText(QStringLiteral("m3u"),
            {QStringLiteral("other.wav"), stream, QStringLiteral("song.wav"), QStringLiteral("./other.wav"),
                secondStream, song, stream, QStringLiteral("sub/../song.wav")})
            .toUtf8());

    const ProgramRun deduplicated = run({QStringLiteral("dedup"), playlist}, elsewhere());
    // Nothing is said about the entries dropped, unlike prune, which gives their number.
    QCOMPARE(deduplicated.err, QString());
    QCOMPARE(deduplicated.exitCode, 0);
    QVERIFY(readFile(playlist).startsWith("#EXTM3U\n"));
    const ProgramRun opened = run({QStringLiteral("open"), playlist}, elsewhere());
    // The open command gives full paths, so this shows which entries are left, not how they are
    // written.
    QCOMPARE(opened.out, lines({other, stream, song, secondStream}));
}

void TestRewriting::forceLeavesOutWhatCannotBeKept_data()
{
    QTest::addColumn<QStringList>("arguments"); // run with --force in the folder of makeRewriteFolder
    QTest::addColumn<QString>("warning"); // %1 the folder
    QTest::addColumn<QString>("written"); // the playlist that then holds song.wav alone

    const QString force = QStringLiteral("--force");
    const QString missing = QStringLiteral("gone.wav: missing, so a rewrite cannot keep it; left out");
    // The warning names the input, as the missing file is a matter of the entry read. In the next
    // row it names the output, since it is the format written that cannot take the path.
    QTest::newRow("convert: a missing entry") << QStringList{QStringLiteral("convert"), force,
        QStringLiteral("missing.csv"), QStringLiteral("out.pls")}
                                              << said(QStringLiteral("missing.csv"), missing) << "out.pls";
    QTest::newRow("convert: a path the format cannot store")
        << QStringList{QStringLiteral("convert"), force, QStringLiteral("semi.m3u"),
               QStringLiteral("out.csv")}
        << said(QStringLiteral("out.csv"),
               QStringLiteral("semi;colon.wav: the playlist format cannot store this path; left out"))
        << "out.csv";
    // In a rewrite in place the playlist is both input and output, so the same file is warned
    // about and then checked.
    QTest::newRow("sort: a missing entry")
        << QStringList{QStringLiteral("sort"), force, QStringLiteral("missing.csv")}
        << said(QStringLiteral("missing.csv"), missing) << "missing.csv";
    QTest::newRow("dedup: a missing entry")
        << QStringList{QStringLiteral("dedup"), force, QStringLiteral("missing.csv")}
        << said(QStringLiteral("missing.csv"), missing) << "missing.csv";
}

// With --force a rewrite writes the entries it can keep, and names each one
// it leaves out.
void TestRewriting::forceLeavesOutWhatCannotBeKept()
{
    // These are copies of the row's values, which the test may change, as it does when it fills in
    // the folder.
    QFETCH(QStringList, arguments);
    QFETCH(QString, warning);
    QFETCH(QString, written);

    const TestHome home;
    QTemporaryDir place;
    const QDir folder(QDir(place.path()).canonicalPath());
    makeRewriteFolder(folder);
    const ProgramRun forced = run(arguments, folder.path());
    QCOMPARE(forced.err, warning.replace(QLatin1String("%1"), folder.path()));
    // Leaving entries out under --force counts as success; the warning is the one sign of it.
    QCOMPARE(forced.exitCode, 0);
    // Opened without a complaint, the playlist can hold no entry whose file is missing, so the one
    // left out is really gone from it.
    const ProgramRun opened = run({QStringLiteral("open"), folder.filePath(written)}, elsewhere());
    QCOMPARE(opened.err, QString());
    QCOMPARE(opened.out, lines({folder.filePath(QStringLiteral("song.wav"))}));
    // The names are joined into one text, so a single search finds a lock file of whatever
    // playlist.
    QVERIFY(!entriesOf(folder.path()).join(QLatin1Char(' ')).contains(QLatin1String(".lock")));
}

void TestRewriting::refusedRewriteChangesNothing_data()
{
    QTest::addColumn<QStringList>("arguments"); // run in the folder of makeRewriteFolder
    QTest::addColumn<QString>("err"); // %1 the folder
    // Dropped marks the rows that expect a refused write for lack of permission. The system does
    // not hold root to the permission bits of a folder, so under root these rows would not fail as
    // expected without giving up that privilege.
    QTest::addColumn<Privilege>("privilege");

    const QString convert = QStringLiteral("convert");
    const QString prune = QStringLiteral("prune");
    const QString sort = QStringLiteral("sort");
    const QString dedup = QStringLiteral("dedup");
    const QString force = QStringLiteral("--force");
    const QString notXml = said(QStringLiteral("bad.xspf"), QStringLiteral("line 4: mismatched tag"));
    const QString brokenLine = said(QStringLiteral("bad.pls"), QStringLiteral("no [playlist] section"));
    // Two messages in a fixed order: one for the entry, then the summary that nothing was saved
    // and what to do.
    const QString missing = said(QStringLiteral("missing.csv"),
                                QStringLiteral("gone.wav: missing, so a rewrite cannot keep it"))
        + said(QStringLiteral("missing.csv"),
            QStringLiteral(
                "nothing saved: 1 entry is missing; prune drops such entries, --force drops them here"));
    // The system's own wording is asked for rather than spelled out, so the expected text follows
    // the platform.
    const QString noSuchPlaylist = "cannot read: " + qt_error_string(ENOENT);

    // What the input is decides before the output is touched.
    QTest::newRow("convert: an XSPF that is no well-formed XML")
        << QStringList{convert, QStringLiteral("bad.xspf"), QStringLiteral("out.csv")} << notXml
        << Privilege::Any;
    // The output exists already with contents of its own, and the snapshot shows whether a failed
    // read left them alone.
    QTest::newRow("convert: a PLS with no section, over another playlist")
        << QStringList{convert, QStringLiteral("bad.pls"), QStringLiteral("keep.m3u")} << brokenLine
        << Privilege::Any;
    // Forcing lets a rewrite leave entries out; it does not make a playlist of an input that
    // cannot be read as one.
    QTest::newRow("convert: no section, --force") << QStringList{convert, force, QStringLiteral("bad.pls"),
        QStringLiteral("keep.m3u")} << brokenLine << Privilege::Any;
    // The output does not exist before and must not afterwards, not even empty.
    QTest::newRow("convert: a missing entry") << QStringList{convert, QStringLiteral("missing.csv"),
        QStringLiteral("out.m3u")} << missing << Privilege::Any;
    // The count in the summary is of all entries read: one of the two in semi.m3u has a semicolon
    // in its name.
    QTest::newRow("convert: a path the format cannot store")
        << QStringList{convert, QStringLiteral("semi.m3u"), QStringLiteral("out.csv")}
        << said(QStringLiteral("out.csv"),
               QStringLiteral("semi;colon.wav: the playlist format cannot store this path"))
            + said(QStringLiteral("out.csv"),
                QStringLiteral("nothing saved: 1 of 2 entries cannot be stored; --force saves the others"))
        << Privilege::Any;
    QTest::newRow("convert: no such input")
        << QStringList{convert, QStringLiteral("gone.csv"), QStringLiteral("out.m3u")}
        << said(QStringLiteral("gone.csv"), noSuchPlaylist) << Privilege::Any;
    // Even under --force the format has to come from the extension or from --format, so this fails
    // with a good input.
    QTest::newRow("convert: an output of no format")
        << QStringList{convert, force, QStringLiteral("good.csv"), QStringLiteral("out.txt")}
        << said(QStringLiteral("out.txt"),
               QStringLiteral("no playlist format states the extension \"txt\"; --format NAME names one of "
                              "csv, m3u, pls, xspf"))
        << Privilege::Any;
    // The failure shows first at the lock file, which lies beside the output, so the message names
    // it. The %1 in its path stays here and is replaced by the folder when the test runs.
    QTest::newRow("convert: into a missing folder")
        << QStringList{convert, QStringLiteral("good.csv"), QStringLiteral("nofolder/out.m3u")}
        << said(QStringLiteral("nofolder/out.m3u"),
               "cannot write: " + qt_error_string(ENOENT) + " (its lock file %1/nofolder/out.m3u.lock)")
        << Privilege::Any;

    // An existing file that no format's extension names is no playlist,
    // whatever format is asked for.
    const QString notPlaylist = QStringLiteral(
        "an existing file whose extension \"%1\" no playlist format states is not overwritten");
    // Naming a format settles how to write, not whether the file may be replaced. The extension is
    // filled in here, because a %1 still left in the text would later be replaced by the folder.
    QTest::newRow("convert: over an audio file, a format named")
        << QStringList{convert, QStringLiteral("--format=csv"), QStringLiteral("good.csv"),
               QStringLiteral("song.wav")}
        << said(QStringLiteral("song.wav"), notPlaylist.arg(QLatin1String("wav")) + " without --force")
        << Privilege::Any;
    QTest::newRow("convert: into a read-only folder")
        << QStringList{convert, QStringLiteral("good.csv"), QStringLiteral("out.m3u")}
        << said(QStringLiteral("out.m3u"),
               "cannot write: " + qt_error_string(EACCES) + " (its lock file %1/out.m3u.lock)")
        << Privilege::Dropped;
    // Here song.wav is a regular file used as a folder, which the system reports differently from
    // a folder that is missing.
    QTest::newRow("convert: under a regular file")
        << QStringList{convert, QStringLiteral("good.csv"), QStringLiteral("song.wav/out.m3u")}
        << said(QStringLiteral("song.wav/out.m3u"),
               "cannot write: " + qt_error_string(ENOTDIR) + " (its lock file %1/song.wav/out.m3u.lock)")
        << Privilege::Any;

    QTest::newRow("prune: no such playlist")
        << QStringList{prune, QStringLiteral("gone.csv")} << said(QStringLiteral("gone.csv"), noSuchPlaylist)
        << Privilege::Any;
    // Refused by the kind of file, before any read that could wait on it.
    QTest::newRow("prune: a FIFO") << QStringList{prune, QStringLiteral("fifo.csv")}
                                   << said(QStringLiteral("fifo.csv"),
                                          QStringLiteral("cannot read: not a regular file"))
                                   << Privilege::Any;
    QTest::newRow("prune: no valid text")
        << QStringList{prune, QStringLiteral("cut.csv")}
        << said(QStringLiteral("cut.csv"), QStringLiteral("not a playlist: it is not valid UTF-16 text"))
        << Privilege::Any;
    // The content would do as CSV, but without --format the extension alone decides.
    QTest::newRow("prune: a name of no format")
        << QStringList{prune, QStringLiteral("list.txt")}
        << said(QStringLiteral("list.txt"),
               QStringLiteral("no playlist format states the extension \"txt\"; --format NAME names one of "
                              "csv, m3u, pls, xspf"))
        << Privilege::Any;
    // This playlist has an entry to drop, so prune would have to write; it stops at the lock file.
    QTest::newRow("prune: a read-only folder")
        << QStringList{prune, QStringLiteral("missing.csv")}
        << said(QStringLiteral("missing.csv"),
               "cannot write: " + qt_error_string(EACCES) + " (its lock file %1/missing.csv.lock)")
        << Privilege::Dropped;
    QTest::newRow("prune: a text file, a format named")
        << QStringList{prune, QStringLiteral("--format=m3u"), QStringLiteral("list.txt")}
        << said(QStringLiteral("list.txt"), notPlaylist.arg(QLatin1String("txt")) + " without --force")
        << Privilege::Any;
    QTest::newRow("sort: a text file, a format named")
        << QStringList{sort, QStringLiteral("--format=csv"), QStringLiteral("list.txt")}
        << said(QStringLiteral("list.txt"), notPlaylist.arg(QLatin1String("txt")) + " without --force")
        << Privilege::Any;
    // With its single entry, good.csv is sorted already. The refusal comes all the same, so the
    // lock is needed before it is known whether anything changes.
    QTest::newRow("sort: a read-only folder")
        << QStringList{sort, QStringLiteral("good.csv")}
        << said(QStringLiteral("good.csv"),
               "cannot write: " + qt_error_string(EACCES) + " (its lock file %1/good.csv.lock)")
        << Privilege::Dropped;
    QTest::newRow("dedup: a read-only folder")
        << QStringList{dedup, QStringLiteral("good.csv")}
        << said(QStringLiteral("good.csv"),
               "cannot write: " + qt_error_string(EACCES) + " (its lock file %1/good.csv.lock)")
        << Privilege::Dropped;
    // A dash stands for standard input, which has no file to put the result back into; the message
    // gives it that name instead of the dash.
    QTest::newRow("sort: standard input")
        << QStringList{sort, QStringLiteral("-")}
        << said(QStringLiteral("standard input"),
               QStringLiteral("a standard stream cannot be rewritten in place"))
        << Privilege::Any;
    QTest::newRow("sort: a missing entry")
        << QStringList{sort, QStringLiteral("missing.csv")} << missing << Privilege::Any;
    // As with convert, --force does not get past broken XML.
    QTest::newRow("sort: an XSPF that is no well-formed XML")
        << QStringList{sort, force, QStringLiteral("bad.xspf")} << notXml << Privilege::Any;
    QTest::newRow("dedup: a missing entry")
        << QStringList{dedup, QStringLiteral("missing.csv")} << missing << Privilege::Any;
    QTest::newRow("dedup: a PLS with no section")
        << QStringList{dedup, QStringLiteral("bad.pls")} << brokenLine << Privilege::Any;
}

// Every refused rewrite says why, fails, and leaves every file as it was,
// no lock file behind either.
void TestRewriting::refusedRewriteChangesNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);
    QFETCH(Privilege, privilege);

    QString problem;
    // An empty command means that the wanted privilege cannot be had here. The row is then skipped
    // with the reason, since running with more rights would let the write succeed.
    const QStringList command = hostWith(privilege, &problem);
    if (command.isEmpty())
        QSKIP(qPrintable(problem));
    const TestHome home;
    QTemporaryDir place;
    const QDir folder(QDir(place.path()).canonicalPath());
    makeRewriteFolder(folder);
    // The host enters the folder and reads it, and may not write in it.
    if (privilege == Privilege::Dropped)
        QVERIFY(openToOthers(folder.path()));
    // Taken after the folder is filled and its access is set, and directly before the run, so a
    // difference can only come from the command.
    const QStringList before = snapshot(folder.path());

    const ProgramRun result = runCommand(command, arguments, folder.path());
    // Done before the comparisons because a failed one returns at once, and the temporary folder
    // can be deleted only while its owner may write in it.
    QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Compared whole, so a further message, even a harmless one, fails the row.
    QCOMPARE(result.err, err.replace(QLatin1String("%1"), folder.path()));
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QByteArray());
    // The last check covers the inputs, the outputs that existed and files newly made, a lock file
    // among them.
    QCOMPARE(snapshot(folder.path()), before);
}

namespace {

// Has to be called from a data slot, as columns and rows belong to the test about to run. The
// extension doubles as the name of its row.
void addFormatRows()
{
    QTest::addColumn<QString>("extension");
    for (const char *extension : {"csv", "m3u", "pls", "xspf"})
        QTest::newRow(extension) << QString::fromLatin1(extension);
}

// A time long past, which a rewrite would change.
const QDateTime longAgo = QDateTime::fromSecsSinceEpoch(1000000000);

// A new QFileInfo is made at each call because an existing one may answer from its cache and miss
// a later change.
QDateTime modified(const QString &file)
{
    return QFileInfo(file).fileTime(QFileDevice::FileModificationTime);
}

} // namespace

void TestRewriting::rewriteOfNoChangeLeavesFile_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QStringList>("command"); // the playlist follows; %1 its name

    // Eight commands, each of which leaves the playlist's order and entries alone: convert writes
    // the playlist onto itself, the first relocate names a folder that no entry is under, and the
    // second moves entries to where they are.
    const QStringList commands[] = {
        {QStringLiteral("prune")},
        {QStringLiteral("dedup")},
        {QStringLiteral("sort"), QStringLiteral("--by=path")},
        {QStringLiteral("sort"), QStringLiteral("--by=title")},
        {QStringLiteral("sort"), QStringLiteral("--by=artist")},
        {QStringLiteral("convert"), QStringLiteral("%1")},
        {QStringLiteral("relocate"), QStringLiteral("/nowhere"), QStringLiteral("/elsewhere")},
        {QStringLiteral("relocate"), QStringLiteral("."), QStringLiteral(".")},
    };
    for (const char *extension : {"csv", "m3u", "pls", "xspf"}) {
        for (const QStringList &command : commands) {
            // Formats and commands are crossed, giving 32 rows with names such as "csv, sort
            // --by=path".
            QTest::addRow("%s, %s", extension, qPrintable(command.join(QLatin1Char(' '))))
                << QString::fromLatin1(extension) << command;
        }
    }
}

// A rewrite in place that would write the entries the playlist holds, in
// their order, leaves its bytes and its time as they were (a rewrite would
// retitle them and write their absolute paths), and says so with --verbose.
void TestRewriting::rewriteOfNoChangeLeavesFile()
{
    QFETCH(QString, extension);
    QFETCH(QStringList, command);

    const TestHome home;
    QTemporaryDir place;
    const QDir folder(QDir(place.path()).canonicalPath());
    // Which file has tags matters for the order below: a.wav has none, and b.wav has both artist
    // and title.
    QVERIFY(QFile::copy(music(QStringLiteral("tagless.wav")), folder.filePath(QStringLiteral("a.wav"))));
    QVERIFY(QFile::copy(music(QStringLiteral("tagged.wav")), folder.filePath(QStringLiteral("b.wav"))));
    const QString playlist = "list." + extension;
    // In the order of every key: by path the stream stands last; by artist
    // it stands with tagless a.wav, as neither has one; by title "a.wav"
    // comes before the stream's address and "Song".
    const bool byPath = command.contains(QLatin1String("--by=path"));
    writeFile(folder.filePath(playlist),
        playlistText(extension,
            byPath ? QStringList{QStringLiteral("a.wav"), QStringLiteral("b.wav"), stream}
                   : QStringList{QStringLiteral("a.wav"), stream, QStringLiteral("b.wav")})
            .toUtf8());
    // The time is set after writing, as writing would renew it. setFileTime needs an open file,
    // and ReadWrite opens this one without emptying it, which WriteOnly would do. It is closed
    // before the program runs.
    QFile file(folder.filePath(playlist));
    QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(longAgo, QFileDevice::FileModificationTime));
    file.close();
    const QStringList before = snapshot(folder.path());
    // Only convert has the marker; there it becomes the input, while the same name appended after
    // the command is the output.
    command.replaceInStrings(QStringLiteral("%1"), playlist);

    const ProgramRun result
        = run(QStringList{QStringLiteral("--verbose")} + command + QStringList{playlist}, folder.path());
    // Searched for rather than compared, because --verbose may say other things as well.
    QVERIFY2(result.err.contains(
                 said(playlist, QStringLiteral("no entry changes: the playlist is left as it is"))),
        qPrintable(result.err));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(snapshot(folder.path()), before);
    // The same bytes written again would pass the snapshot's content check, so the time is what
    // shows that the file was not touched.
    QCOMPARE(modified(folder.filePath(playlist)), longAgo);

    // The second run leaves out --verbose and must be silent: not changing the file is no warning.
    const ProgramRun quiet = run(command + QStringList{playlist}, folder.path());
    QCOMPARE(quiet.err, QString());
    QCOMPARE(quiet.exitCode, 0);
    QCOMPARE(modified(folder.filePath(playlist)), longAgo);
}

void TestRewriting::pruneRefusesWhenNoFileExists_data()
{
    addFormatRows();
}

// A playlist of whose files none exists, its library's disk not mounted,
// keeps its entries: prune refuses, unless --force; streams do not count.
void TestRewriting::pruneRefusesWhenNoFileExists()
{
    QFETCH(QString, extension);

    const TestHome home;
    QTemporaryDir place;
    const QDir folder(QDir(place.path()).canonicalPath());
    const QString playlist = "list." + extension;
    // Neither file exists at this point, as lib/ is made only further down. The stream is there to
    // show that it does not count as a file found.
    writeFile(folder.filePath(playlist),
        playlistText(extension, {QStringLiteral("/unmounted/a.wav"), stream, QStringLiteral("lib/b.wav")})
            .toUtf8());
    const QStringList before = snapshot(folder.path());

    const ProgramRun refused = run({QStringLiteral("prune"), playlist}, folder.path());
    // Two files, not three entries: the stream is left out of the number.
    QCOMPARE(refused.err,
        said(playlist,
            QStringLiteral("none of its 2 files exist: is the folder mounted? --force prunes anyway")));
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(snapshot(folder.path()), before);

    const ProgramRun forced
        = run({QStringLiteral("prune"), QStringLiteral("--force"), playlist}, folder.path());
    // Forced, the same playlist loses both files and is left with the stream.
    QCOMPARE(forced.err, said(playlist, QStringLiteral("2 missing entries dropped")));
    QCOMPARE(forced.exitCode, 0);
    const ProgramRun opened = run({QStringLiteral("open"), playlist}, folder.path());
    QCOMPARE(opened.err, QString());
    QCOMPARE(opened.out, lines({stream}));

    // One file there is enough for prune to drop the others.
    QVERIFY(folder.mkdir(QStringLiteral("lib")));
    // Now lib/b.wav exists. The playlist has to be written again, as the forced prune has dropped
    // both files from it.
    QVERIFY(QFile::copy(music(QStringLiteral("tagless.wav")), folder.filePath(QStringLiteral("lib/b.wav"))));
    writeFile(folder.filePath(playlist),
        playlistText(extension, {QStringLiteral("/unmounted/a.wav"), QStringLiteral("lib/b.wav")}).toUtf8());
    const ProgramRun pruned = run({QStringLiteral("prune"), playlist}, folder.path());
    // With one file of two there, no --force is needed. The message uses the singular for one
    // entry.
    QCOMPARE(pruned.err, said(playlist, QStringLiteral("1 missing entry dropped")));
    QCOMPARE(pruned.exitCode, 0);
}

// sort --by title sorts by the title tag, not by the title that the title
// format builds ("%p - %t" by default): by the artist, that would be; a file
// without a title tag by the title shown, its file name.
void TestRewriting::sortByTitleTakesTheTag()
{
    const TestHome home;
    QTemporaryDir place;
    const QDir folder(QDir(place.path()).canonicalPath());
    // By the tag the order is A, B, C and then "z.wav", so w, x, y, z. By the built title x.wav,
    // "A - B", would come before w.wav, "Y - A", so the two ways of sorting give different
    // results.
    const QList<QStringList> samples{
        {"x.wav", "--title=B", "--artist=A"},
        {"y.wav", "--title=C", "--artist=Z"},
        {"z.wav", "--artist=M"},
        {"w.wav", "--title=A", "--artist=Y"},
    };
    QStringList entries;
    for (const QStringList &sample : samples) {
        const ProgramRun made = makeSample(folder.filePath(sample.first()), sample.mid(1));
        QVERIFY2(made.exitCode == 0, describe(made));
        entries.append(sample.first());
    }
    const QString playlist = folder.filePath(QStringLiteral("list.csv"));
    writeFile(playlist, playlistText(QStringLiteral("csv"), entries).toUtf8());

    const ProgramRun sorted
        = run({QStringLiteral("sort"), QStringLiteral("--absolute"), QStringLiteral("--by=title"), playlist},
            elsewhere());
    QCOMPARE(sorted.err, QString());
    QCOMPARE(sorted.exitCode, 0);
    // The playlist was written in the order x, y, z, w, so the expected order cannot come from
    // leaving it alone.
    QCOMPARE(storedPaths(readFile(playlist)),
        (QStringList{folder.filePath(QStringLiteral("w.wav")), folder.filePath(QStringLiteral("x.wav")),
            folder.filePath(QStringLiteral("y.wav")), folder.filePath(QStringLiteral("z.wav"))}));
}

void TestRewriting::relocateMovesEntries_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("force");
    // Each format runs twice, giving eight rows. The force flag changes the outcome of one entry
    // only, the one whose file is nowhere.
    for (const char *extension : {"csv", "m3u", "pls", "xspf"}) {
        QTest::addRow("%s", extension) << QString::fromLatin1(extension) << false;
        QTest::addRow("%s, --force", extension) << QString::fromLatin1(extension) << true;
    }
}

// A library moved from old/ to new/, beside a folder of playlists: each
// entry under old/ whose file is under new/ moves there, relative ones
// staying relative, in their order; one whose file is not stays (--force:
// moves) and is counted; others are left as written.
void TestRewriting::relocateMovesEntries()
{
    QFETCH(QString, extension);
    QFETCH(bool, force);

    const TestHome home;
    QTemporaryDir place;
    const QDir root(QDir(place.path()).canonicalPath());
    // The old folder is never made: the move is complete, and entries under old/ are recognised by
    // their path alone.
    QVERIFY(root.mkpath(QStringLiteral("new/sub")) && root.mkdir(QStringLiteral("lists")));
    QVERIFY(QFile::copy(music(QStringLiteral("tagless.wav")), root.filePath(QStringLiteral("new/a b.wav"))));
    QVERIFY(QFile::copy(music(QStringLiteral("tagged.wav")), root.filePath(QStringLiteral("new/sub/c.wav"))));
    // XSPF names a file by a URI reference.
    const bool uris = extension == QLatin1String("xspf");
    // For XSPF the space has to be percent-encoded both in the text written and in the text looked
    // for; the file on disk keeps its space.
    const QString spaced = uris ? QStringLiteral("a%20b.wav") : QStringLiteral("a b.wav");
    const QString playlist = "lists/list." + extension;
    // The four entries are a relative one to move, an absolute one to move, one whose file is in
    // neither folder, and one outside old/ that is never to be touched.
    writeFile(root.filePath(playlist),
        playlistText(extension,
            {"../old/" + spaced, root.filePath(QStringLiteral("old/sub/c.wav")),
                QStringLiteral("../old/gone.wav"), QStringLiteral("../other/x.wav")})
            .toUtf8());

    const QStringList options = force ? QStringList{QStringLiteral("--force")} : QStringList();
    // The two folders are relative to the working folder, which is the root, whereas the entries
    // are relative to lists/. So "old" and "../old/" have to be understood as the same place.
    const ProgramRun relocated = run(QStringList{QStringLiteral("relocate")} + options
            + QStringList{QStringLiteral("old"), QStringLiteral("new"), playlist},
        root.path());
    // Forced, three entries move and nothing stays. Otherwise two move and the third is told apart
    // in a message of its own, with success all the same.
    QCOMPARE(relocated.err,
        force ? said(playlist, QStringLiteral("3 entries relocated"))
              : said(playlist, QStringLiteral("2 entries relocated"))
                + said(playlist,
                    QStringLiteral(
                        "1 entry stays, as its file is not in the new folder; --force moves it anyway")));
    QCOMPARE(relocated.exitCode, 0);
    const QString text = QString::fromUtf8(readFile(root.filePath(playlist)));
    const QString absolute = uris ? "file://" + root.filePath(QStringLiteral("new/sub/c.wav"))
                                  : root.filePath(QStringLiteral("new/sub/c.wav"));
    const QString gone = force ? QStringLiteral("../new/gone.wav") : QStringLiteral("../old/gone.wav");
    const qsizetype first = text.indexOf("../new/" + spaced);
    // The chain checks presence as well as order: a text not found gives -1, and as the first
    // place is at least 0, no later one in a rising chain can be -1.
    QVERIFY2(first >= 0 && first < text.indexOf(absolute) && text.indexOf(absolute) < text.indexOf(gone)
            && text.indexOf(gone) < text.indexOf(QLatin1String("../other/x.wav")),
        qPrintable(text));
    // The open command prints the files that exist and complains of the others as they are
    // written, so its errors show that the missing entries have kept their relative form.
    const ProgramRun opened = run({QStringLiteral("open"), playlist}, root.path());
    QCOMPARE(opened.out,
        lines(
            {root.filePath(QStringLiteral("new/a b.wav")), root.filePath(QStringLiteral("new/sub/c.wav"))}));
    QCOMPARE(opened.err,
        said(playlist, "File " + gone + " does not exist")
            + said(playlist, QStringLiteral("File ../other/x.wav does not exist")));

    // Relocated again, nothing moves: the file is left as it is.
    const QStringList before = snapshot(root.path());
    const ProgramRun again = run(QStringList{QStringLiteral("relocate")} + options
            + QStringList{QStringLiteral("old"), QStringLiteral("new"), playlist},
        root.path());
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(snapshot(root.path()), before);
}

// Where some entries are there and some missing, each stays in its place:
// the moved one moves, the missing one stays as written.
void TestRewriting::relocateKeepsMissingEntriesInPlace()
{
    const TestHome home;
    QTemporaryDir place;
    const QDir root(QDir(place.path()).canonicalPath());
    QVERIFY(root.mkdir(QStringLiteral("new")) && root.mkdir(QStringLiteral("old")));
    QVERIFY(QFile::copy(music(QStringLiteral("tagless.wav")), root.filePath(QStringLiteral("new/a.wav"))));
    // The old file is still there, so an entry moves because the new file exists, not because the
    // old one is gone.
    QVERIFY(QFile::copy(music(QStringLiteral("tagless.wav")), root.filePath(QStringLiteral("old/a.wav"))));
    // The missing entry comes first, so a rewrite that gathered found and missing entries apart
    // would change the order and fail the comparison below.
    writeFile(root.filePath(QStringLiteral("mixed.m3u")),
        "#EXTM3U\n#EXTINF:-1,Gone first\ngone.wav\n#EXTINF:2,Mine\nold/a.wav\n");
    writeFile(root.filePath(QStringLiteral("plain.pls")),
        playlistText(QStringLiteral("pls"), {QStringLiteral("old/a.wav"), stream}).toUtf8());

    // One command takes both playlists after the two folders, and each gets its own line in the
    // order given.
    const ProgramRun result = run({QStringLiteral("relocate"), QStringLiteral("old"), QStringLiteral("new"),
                                      QStringLiteral("mixed.m3u"), QStringLiteral("plain.pls")},
        root.path());
    QCOMPARE(result.err,
        said(QStringLiteral("mixed.m3u"), QStringLiteral("1 entry relocated"))
            + said(QStringLiteral("plain.pls"), QStringLiteral("1 entry relocated")));
    QCOMPARE(result.exitCode, 0);
    // Only the path differs from what was written: "Mine" and the length 2 stay with the moved
    // entry, and the missing one keeps its title and its length of -1.
    QCOMPARE(readFile(root.filePath(QStringLiteral("mixed.m3u"))),
        QByteArray("#EXTM3U\n#EXTINF:-1,Gone first\ngone.wav\n#EXTINF:2,Mine\nnew/a.wav\n"));
    const ProgramRun opened = run({QStringLiteral("open"), QStringLiteral("plain.pls")}, root.path());
    QCOMPARE(opened.out, lines({root.filePath(QStringLiteral("new/a.wav")), stream}));
}

void TestRewriting::rewritesKeepTitlesAndForms_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QStringList>("arguments"); // run in the root; LIST the playlist
    QTest::addColumn<QString>("written"); // the file then written, in the root
    QTest::addColumn<QStringList>("held"); // what it holds; %1 the root
    QTest::addColumn<QStringList>("notHeld"); // what it does not

    const QString force = QStringLiteral("--force");
    // Stands in for the playlist's path, which is known only inside the loop over the formats.
    const QString list = QStringLiteral("LIST");
    // As held: the hand title and the station's name stay, the entry without
    // a title takes its tag's; a relative entry stays relative, an absolute
    // one absolute.
    const QStringList kept{QStringLiteral("Hand title"), QStringLiteral("Station"), stream,
        QStringLiteral("../lib/tagged.wav"), QStringLiteral("%1/lib/tagless.wav")};
    // An absolute path to tagged.wav must not appear, since its entry was written relative. The
    // tag's title would mean that the hand title was replaced.
    const QStringList notKept{QStringLiteral("Band - Song"), QStringLiteral("%1/lib/tagged.wav")};
    for (const char *format : {"csv", "m3u", "pls", "xspf"}) {
        const QString extension = QString::fromLatin1(format);
        const QString playlist = "lists/list." + extension;
        // Each row gives the arguments, the texts to be held and the texts not to be. Dedup, sort
        // and relocate carry --force because the playlist names the missing gone.wav; prune drops
        // that entry without it.
        const QStringList rows[][3] = {
            {{QStringLiteral("prune"), list}, kept, notKept + QStringList{QStringLiteral("gone.wav")}},
            {{QStringLiteral("dedup"), force, list}, kept, notKept},
            {{QStringLiteral("sort"), QStringLiteral("--by=path"), force, list}, kept, notKept},
            {{QStringLiteral("prune"), QStringLiteral("--retitle"), list},
                {QStringLiteral("Band - Song"), QStringLiteral("../lib/tagged.wav")},
                {QStringLiteral("Hand title"), QStringLiteral("Station")}},
            {{QStringLiteral("prune"), QStringLiteral("--absolute"), list},
                {QStringLiteral("Hand title"), QStringLiteral("%1/lib/tagged.wav"), stream},
                {QStringLiteral("../lib")}},
            {{QStringLiteral("prune"), QStringLiteral("--relative"), list},
                {QStringLiteral("Hand title"), QStringLiteral("../lib/tagless.wav"), stream},
                {QStringLiteral("%1/lib")}},
            {{QStringLiteral("relocate"), force, QStringLiteral("lib"), QStringLiteral("moved"), list},
                {QStringLiteral("Hand title"), QStringLiteral("Station"),
                    QStringLiteral("../moved/tagged.wav"), QStringLiteral("%1/moved/tagless.wav"),
                    QStringLiteral("../moved/gone.wav")},
                {QStringLiteral("Band - Song"), QStringLiteral("/lib/")}},
        };
        // The row is named by the arguments before LIST is replaced, so the names stay short and
        // differ between formats only by the prefix.
        for (const auto &row : rows) {
            QStringList arguments = row[0];
            arguments.replaceInStrings(list, playlist);
            QTest::addRow("%s: %s", format, qPrintable(row[0].join(QLatin1Char(' '))))
                << extension << arguments << playlist << row[1] << row[2];
        }
        // Converted into another folder, a relative entry is relative to it.
        const QString out = "out." + extension;
        // The output lies in the root, so ../lib/tagged.wav becomes lib/tagged.wav. The held text
        // alone would also match the old form, which contains it, so "../lib" has to be among the
        // texts not held.
        QTest::addRow("%s: convert into another folder", format)
            << extension << QStringList{QStringLiteral("convert"), force, playlist, out} << out
            << QStringList{QStringLiteral("Hand title"), QStringLiteral("Station"),
                   QStringLiteral("lib/tagged.wav"), QStringLiteral("%1/lib/tagless.wav")}
            << QStringList{QStringLiteral("../lib"), QStringLiteral("Band - Song")};
        // Its records are started as the entries are read beside the old
        // playlist; titled anew, each tag is read where the file is.
        QTest::addRow("%s: convert --retitle into another folder", format)
            << extension
            << QStringList{QStringLiteral("convert"), QStringLiteral("--retitle"), force, playlist, out}
            << out << QStringList{QStringLiteral("Band - Song"), QStringLiteral("lib/tagged.wav")}
            << QStringList{QStringLiteral("../lib"), QStringLiteral("Hand title")};
        // Saved after, the old entries keep theirs.
        QTest::addRow("%s: save --append", format)
            << extension
            << QStringList{QStringLiteral("save"), QStringLiteral("--append"), force, playlist,
                   QStringLiteral("lib/tagged.wav")}
            << playlist
            << QStringList{QStringLiteral("Hand title"), QStringLiteral("Station"),
                   QStringLiteral("../lib/tagged.wav"), QStringLiteral("Band - Song")}
            << QStringList();
    }
}

// lists/list.EXT names a stream titled "Station", ../lib/tagged.wav (its tag
// says "Band - Song") titled by hand, lib/tagless.wav by its absolute path
// without a title, the missing ../lib/gone.wav and ../lib/tagged.wav again;
// moved/ holds the files of lib/ as after a move.
void TestRewriting::rewritesKeepTitlesAndForms()
{
    QFETCH(QString, extension);
    QFETCH(QStringList, arguments);
    QFETCH(QString, written);
    QFETCH(QStringList, held);
    QFETCH(QStringList, notHeld);

    const TestHome home;
    QTemporaryDir place;
    const QDir root(QDir(place.path()).canonicalPath());
    makeLibraryFolder(root);
    const QString playlist = "lists/list." + extension;
    // Entries two and five are the same file, so dedup has something to drop, and the fourth is
    // missing. The third has a null title, so no title is written for it where the format allows
    // that.
    const QByteArray before = titledText(extension,
        {{stream, QStringLiteral("Station")},
            {QStringLiteral("../lib/tagged.wav"), QStringLiteral("Hand title")},
            {root.filePath(QStringLiteral("lib/tagless.wav")), QString()},
            {QStringLiteral("../lib/gone.wav"), QStringLiteral("Gone")},
            {QStringLiteral("../lib/tagged.wav"), QStringLiteral("Hand title")}})
                                  .toUtf8();
    writeFile(root.filePath(playlist), before);

    const ProgramRun result = run(arguments, root.path());
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    const QString text = QString::fromUtf8(readFile(root.filePath(written)));
    // A command that left the playlist as it was would pass many of the checks below, so the text
    // has to differ from what was written first.
    QVERIFY2(text.toUtf8() != before, qPrintable(text));
    // The loops take copies, as filling in the root changes the text.
    for (QString part : held)
        QVERIFY2(
            text.contains(part.replace(QLatin1String("%1"), root.path())), qPrintable(part + ":\n" + text));
    for (QString part : notHeld)
        QVERIFY2(
            !text.contains(part.replace(QLatin1String("%1"), root.path())), qPrintable(part + ":\n" + text));
}

void TestRewriting::rewritesKeepWhatIsBeyondEntries_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QStringList>("arguments"); // run in the root; LIST the playlist
    QTest::addColumn<QStringList>("held"); // what the playlist then holds
    QTest::addColumn<QStringList>("notHeld"); // what it does not
    QTest::addColumn<QStringList>("opened"); // what open gives then, in the root

    const QString list = QStringLiteral("LIST");
    const QString force = QStringLiteral("--force");
    // What belongs to the playlist as a whole, as opposed to a single track. The base is searched
    // for as an attribute, so it has to be kept in its relative form.
    const QStringList document{QStringLiteral("<title>Road</title>"), QStringLiteral("<creator>Me</creator>"),
        QStringLiteral("<annotation>for the car</annotation>"), QStringLiteral("xml:base=\"../lib/\""),
        QStringLiteral("<!-- by hand -->")};
    // These belong to one track and stay as long as that track is not written anew.
    const QStringList trackExtras{
        QStringLiteral("<creator>Band</creator>"), QStringLiteral("<image>cover.jpg</image>")};
    // The order of the playlist without its missing entry; sorted by path the two change places,
    // as "tagged" comes before "tagless".
    const QStringList both{QStringLiteral("lib/tagless.wav"), QStringLiteral("lib/tagged.wav")};
    const QStringList sorted{QStringLiteral("lib/tagged.wav"), QStringLiteral("lib/tagless.wav")};
    // The location has to stay "tagless.wav", relative to the kept base and not to the playlist's
    // folder.
    QTest::newRow("XSPF: prune") << "xspf" << QStringList{QStringLiteral("prune"), list}
                                 << document + trackExtras
            + QStringList{QStringLiteral("<location>tagless.wav")}
                                 << QStringList{QStringLiteral("gone.wav")} << both;
    // No entry occurs twice here; what changes is that --force leaves out the missing one.
    QTest::newRow("XSPF: dedup") << "xspf" << QStringList{QStringLiteral("dedup"), force, list}
                                 << document + trackExtras << QStringList() << both;
    QTest::newRow("XSPF: sort") << "xspf"
                                << QStringList{QStringLiteral("sort"), QStringLiteral("--by=path"), force,
                                       list}
                                << document + trackExtras << QStringList() << sorted;
    // The marker stands twice, so input and output are the same file.
    QTest::newRow("XSPF: convert in place")
        << "xspf" << QStringList{QStringLiteral("convert"), force, list, list} << document + trackExtras
        << QStringList() << both;
    // A moved entry is written anew: only its location, title and length.
    QTest::newRow("XSPF: relocate")
        << "xspf"
        << QStringList{QStringLiteral("relocate"), QStringLiteral("lib"), QStringLiteral("moved"), list}
        << document + QStringList{QStringLiteral("<location>../moved/tagless.wav")} << trackExtras
        << QStringList{QStringLiteral("moved/tagless.wav"), QStringLiteral("moved/tagged.wav")};
    // An absolute location does not depend on the base, so the base may stay in the document
    // without leading the entry astray.
    QTest::newRow("XSPF: prune --absolute")
        << "xspf" << QStringList{QStringLiteral("prune"), QStringLiteral("--absolute"), list}
        << document + QStringList{QStringLiteral("file:///")}
        << QStringList{QStringLiteral("<location>tagless.wav")} << both;
    // Each text spans a line end, so it checks place as well as presence: the head in its order,
    // the group directly before its entry's title line, and the last comment on a line of its own.
    const QStringList m3uKept{QStringLiteral("#EXTM3U\n#PLAYLIST:Road\n# by hand\n"),
        QStringLiteral("#EXTGRP:Rock\n#EXTINF:"), QStringLiteral("\n# the end\n")};
    QTest::newRow("M3U: prune") << "m3u" << QStringList{QStringLiteral("prune"), list} << m3uKept
                                << QStringList{QStringLiteral("gone.wav")} << both;
    // Sorting moves tagless.wav to the second place, and its group line has to go along: it is
    // looked for right after the location of tagged.wav.
    QTest::newRow("M3U: sort") << "m3u"
                               << QStringList{QStringLiteral("sort"), QStringLiteral("--by=path"), force,
                                      list}
                               << m3uKept
            + QStringList{QStringLiteral("tagged\n../lib/tagged.wav\n#EXTGRP:Rock\n")}
                               << QStringList() << sorted;
    // The File1 of the other section is no entry of the playlist. It must survive, and it must not
    // appear among the opened paths.
    const QStringList plsKept{QStringLiteral("; by hand"), QStringLiteral("X-Station=mine"),
        QStringLiteral("[other]\nFile1=elsewhere.wav")};
    // The count goes from 3 to 2, so it is brought up to date while the other keys stay.
    QTest::newRow("PLS: prune") << "pls" << QStringList{QStringLiteral("prune"), list}
                                << plsKept + QStringList{QStringLiteral("NumberOfEntries=2\n")}
                                << QStringList{QStringLiteral("gone.wav")} << both;
    // What was File3 becomes File1, so the keys are numbered anew in the sorted order.
    QTest::newRow("PLS: sort") << "pls"
                               << QStringList{QStringLiteral("sort"), QStringLiteral("--by=path"), force,
                                      list}
                               << plsKept + QStringList{QStringLiteral("File1=../lib/tagged.wav")}
                               << QStringList() << sorted;
}

// lists/list.EXT holds its own words beyond the entries: an XSPF a comment,
// the playlist's title, creator, annotation and a base for its tracks, one
// track with its creator and image; an M3U its title, a comment, an entry's
// group; a PLS a comment, a key of its own and another section. They stay in a rewrite to the same format.
void TestRewriting::rewritesKeepWhatIsBeyondEntries()
{
    QFETCH(QString, extension);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, held);
    QFETCH(QStringList, notHeld);
    QFETCH(QStringList, opened);

    const TestHome home;
    QTemporaryDir place;
    const QDir root(QDir(place.path()).canonicalPath());
    makeLibraryFolder(root);
    const QString playlist = "lists/list." + extension;
    // The lines before the first entry, those between entries and the one after the last entry
    // each have something to keep, so all three places are covered.
    const QByteArray m3u
        = "#EXTM3U\n#PLAYLIST:Road\n# by hand\n#EXTGRP:Rock\n#EXTINF:1,Hand\n../lib/tagless.wav\n"
          "../lib/gone.wav\n#EXTINF:1,tagged\n../lib/tagged.wav\n# the end\n";
    // In the XSPF text the base is relative to lists/, so "tagless.wav" stands for lib/tagless.wav
    // in the root.
    const QByteArray text = extension == QLatin1String("m3u") ? m3u
        : extension == QLatin1String("xspf")
        ? QByteArray(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- by hand -->\n"
            "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\" xml:base=\"../lib/\">\n"
            "  <title>Road</title>\n  <creator>Me</creator>\n  <annotation>for the car</annotation>\n"
            "  <trackList>\n"
            "    <track><location>tagless.wav</location><title>Hand</title>"
            "<creator>Band</creator><image>cover.jpg</image></track>\n"
            "    <track><location>gone.wav</location></track>\n"
            "    <track><location>tagged.wav</location></track>\n"
            "  </trackList>\n</playlist>\n")
        : QByteArray("; by hand\n[playlist]\nFile1=../lib/tagless.wav\nTitle1=Hand\nX-Station=mine\n"
                     "File2=../lib/gone.wav\nFile3=../lib/tagged.wav\nNumberOfEntries=3\nVersion=2\n"
                     "[other]\nFile1=elsewhere.wav\n");
    writeFile(root.filePath(playlist), text);
    arguments.replaceInStrings(QStringLiteral("LIST"), playlist);

    const ProgramRun result = run(arguments, root.path());
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    // Always the playlist itself, since each of these rows rewrites in place.
    const QString written = QString::fromUtf8(readFile(root.filePath(playlist)));
    for (const QString &part : held)
        QVERIFY2(written.contains(part), qPrintable(part + ":\n" + written));
    for (const QString &part : notHeld)
        QVERIFY2(!written.contains(part), qPrintable(part + ":\n" + written));
    const ProgramRun reopened = run({QStringLiteral("open"), playlist}, root.path());
    QCOMPARE(reopened.exitCode, 0);
    QStringList paths;
    // The rows name the files from the root, while the open command gives full paths.
    for (const QString &path : opened)
        paths << root.filePath(path);
    QCOMPARE(reopened.out, lines(paths));
}

// With a plugin that offers decode alone, a rewrite writes what decode
// gives, absolute paths titled from the tags; and as decode does not tell
// where the missing entries stand among the others, relocate refuses a
// playlist holding both where an entry would move, changing nothing. list
// shows what it shows with the plugin that streams its entries.
void TestRewriting::withoutEntryInterface()
{
    const TestHome home;
    QTemporaryDir place;
    const QDir root(QDir(place.path()).canonicalPath());
    QVERIFY(root.mkdir(QStringLiteral("new")) && root.mkdir(QStringLiteral("old")));
    QVERIFY(QFile::copy(music(QStringLiteral("tagged.wav")), root.filePath(QStringLiteral("new/a.wav"))));
    QVERIFY(QFile::copy(music(QStringLiteral("tagged.wav")), root.filePath(QStringLiteral("old/a.wav"))));
    // The macro has to be a string literal set by the build, as it is joined to the option by the
    // compiler.
    const QString plugin = QStringLiteral("--plugin=" DECODE_ONLY_PLUGIN);
    // One entry is there and one is missing, which is the mix whose order decode does not tell.
    const QByteArray mixed = "#EXTM3U\n#EXTINF:-1,Hand title\nold/a.wav\ngone.wav\n";
    // Two copies, because the first must stay untouched through the refused relocate and the two
    // list runs, while the second is changed by prune.
    writeFile(root.filePath(QStringLiteral("mixed.m3u")), mixed);
    writeFile(root.filePath(QStringLiteral("pruned.m3u")), mixed);

    const ProgramRun relocated = run({plugin, QStringLiteral("relocate"), QStringLiteral("old"),
                                         QStringLiteral("new"), QStringLiteral("mixed.m3u")},
        root.path());
    // The new file exists, so old/a.wav would move, and only then does the unknown order matter.
    QCOMPARE(relocated.err,
        said(QStringLiteral("mixed.m3u"),
            QStringLiteral("1 of its 2 entries missing: this plugin tells the order only of a playlist whose "
                           "entries are all there or all missing; nothing changed")));
    QCOMPARE(relocated.exitCode, 1);
    QCOMPARE(readFile(root.filePath(QStringLiteral("mixed.m3u"))), mixed);

    const ProgramRun decoded
        = run({plugin, QStringLiteral("list"), QStringLiteral("mixed.m3u")}, root.path());
    // The same command without the option, so the default plugin gives the answer to compare with.
    const ProgramRun streamed = run({QStringLiteral("list"), QStringLiteral("mixed.m3u")}, root.path());
    QCOMPARE(decoded.out, streamed.out);
    QCOMPARE(decoded.err, streamed.err);
    QCOMPARE(decoded.exitCode, streamed.exitCode);
    // Two empty outputs would also be equal, so this makes sure that the entry was really listed.
    QVERIFY(decoded.out.contains(root.filePath(QStringLiteral("old/a.wav")).toUtf8()));

    const ProgramRun pruned
        = run({plugin, QStringLiteral("prune"), QStringLiteral("pruned.m3u")}, root.path());
    QCOMPARE(pruned.err, said(QStringLiteral("pruned.m3u"), QStringLiteral("1 missing entry dropped")));
    // "Hand title" and the relative path are both gone: the entry is written with the tag's title,
    // the length 3 and its absolute path. With the default plugin a prune without options would
    // have kept both.
    QCOMPARE(readFile(root.filePath(QStringLiteral("pruned.m3u"))),
        "#EXTM3U\n#EXTINF:3,Band - Song\n" + root.filePath(QStringLiteral("old/a.wav")).toUtf8() + '\n');
}

// Sorted by path, entries go in the order of the files they name, however
// each is written: a relative one as the absolute path it stands for.
void TestRewriting::sortByPathTakesWhereEntriesPoint()
{
    const TestHome home;
    QTemporaryDir place;
    const QDir root(QDir(place.path()).canonicalPath());
    QVERIFY(root.mkdir(QStringLiteral("lib")) && root.mkdir(QStringLiteral("lists")));
    for (const QString &song : {QStringLiteral("lib/a.wav"), QStringLiteral("lib/b.wav")})
        QVERIFY(QFile::copy(music(QStringLiteral("tagless.wav")), root.filePath(song)));
    const QString playlist = root.filePath(QStringLiteral("lists/list.m3u"));
    // The texts and the files they name sort in opposite ways: "../lib/b.wav" comes first as text,
    // since a dot sorts before a slash, but lib/a.wav comes first as a file. Only sorting by the
    // files changes the order here.
    writeFile(
        playlist, "#EXTM3U\n../lib/b.wav\n" + root.filePath(QStringLiteral("lib/a.wav")).toUtf8() + '\n');

    const ProgramRun sorted
        = run({QStringLiteral("sort"), QStringLiteral("--by=path"), playlist}, elsewhere());
    QCOMPARE(sorted.err, QString());
    // The forms are kept, as --absolute is not given: one path stays absolute and the other
    // relative. Neither entry had a title line, so both get one with the length 2 and the file
    // name.
    QCOMPARE(readFile(playlist),
        "#EXTM3U\n#EXTINF:2,a.wav\n" + root.filePath(QStringLiteral("lib/a.wav")).toUtf8()
            + "\n#EXTINF:2,b.wav\n../lib/b.wav\n");
}

// Supplies the main function with a QCoreApplication, so no display is needed. The moc output is
// included after it because the class with Q_OBJECT is defined in a source file rather than a
// header, and that output needs the full class before it.
QTEST_GUILESS_MAIN(TestRewriting)
#include "tst_rewriting.moc"
