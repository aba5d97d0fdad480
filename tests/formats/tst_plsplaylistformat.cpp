// SPDX-License-Identifier: MIT
#include "entrypaths.h"
#include "fakedecoder.h"
#include "mediafile.h"
#include "messagelog.h"
#include "musicfolder.h"
#include "plsplaylistformat.h"
#include "records.h"
#include "testhome.h"

#include <QtTest>

#include <climits>

namespace {

using Entry = Records::Entry;

} // namespace

// Checks how PLS text is read into a list of paths and how media files are written back as PLS
// text. The _data functions fill tables of inputs, expected results and expected warnings, and
// QtTest runs the matching test once per row. Decoding rows name files of the shared music folder,
// which entryPaths turns into the paths to compare; encoding rows hold Entry values, which Records
// turns into MediaFile pointers. A MessageLog opened just before the call under test catches its
// warnings. Declaring the metatype lets QtTest keep Entry values in a column.
Q_DECLARE_METATYPE(Entry)

class TestPLSPlaylistFormat : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void identity();
    void hasFormat_data();
    void hasFormat();

    void decode_data();
    void decode();
    void decodeRefusesMalformedText_data();
    void decodeRefusesMalformedText();

    void encode_data();
    void encode();
    void encodePassesOverNullEntries();
    void roundTrip();

private:
    // The file: URI of a name in the music folder, as written by hand.
    QString uri(const QString &name) const;

    // The names hold what the format could stumble on: a leading "#" as in a comment, the "=" that
    // ends a key, a leading blank, a character beyond ASCII. Rows use gone.ogg for a missing file,
    // so that name must stay out of this list.
    const MusicFolder m_music{
        {"a.ogg", "b.ogg", "a b.ogg", "é.ogg", "a=b.ogg", "#hash.ogg", " lead.ogg", "sub/c.ogg"}, {"sub"}};
    // Titles come from the tag alone.
    const TestHome m_home{"[PlayList]\ntitle_format=%t\n"};
    PLSPlaylistFormat m_format;
};

void TestPLSPlaylistFormat::init()
{
    // The decoder's state is static and outlives a test, so it is reset here; QtTest calls init
    // before each test function and each data row.
    FakeDecoder::reset();
}

QString TestPLSPlaylistFormat::uri(const QString &name) const
{
    return "file://" + m_music.path() + '/' + name;
}

void TestPLSPlaylistFormat::identity()
{
    PlaylistFormat &format = m_format;
    QCOMPARE(format.name(), QStringLiteral("PLSPlaylistFormat"));
    QCOMPARE(format.getExtensions(), QStringList{"pls"});
    // qobject_cast asks the meta-object and gives null when PlaylistFormat is not known there,
    // which an ordinary C++ conversion would not show.
    QCOMPARE(qobject_cast<PlaylistFormat *>(&m_format), &format);
}

void TestPLSPlaylistFormat::hasFormat_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("handled");
    QTest::newRow("pls") << "pls" << true;
    QTest::newRow("capitals") << "PLS" << false;
    QTest::newRow("leading dot") << ".pls" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("other") << "m3u" << false;
}

void TestPLSPlaylistFormat::hasFormat()
{
    QFETCH(QString, extension);
    QFETCH(bool, handled);
    QCOMPARE(m_format.hasFormat(extension), handled);
}

void TestPLSPlaylistFormat::decode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("warnings");

    const QStringList none;
    // Text with nothing in it is an empty playlist and gives no warning, while text holding just
    // comments is refused, as decodeRefusesMalformedText_data shows.
    QTest::newRow("empty text") << "" << none << none;
    QTest::newRow("blank lines alone") << "\n \r\n\t" << none << none;
    QTest::newRow("no entries") << "[playlist]\nNumberOfEntries=0\nVersion=2" << none << none;
    QTest::newRow("version 2")
        << "[playlist]\nFile1=a.ogg\nTitle1=A\nLength1=215\nFile2=b.ogg\nTitle2=B\nLength2=-1\n"
           "NumberOfEntries=2\nVersion=2\n"
        << QStringList{"a.ogg", "b.ogg"} << none;
    QTest::newRow("entries sorted by number, gaps and repeats kept")
        << "[playlist]\nFile3=a.ogg\nFile1=b.ogg\nFile10=sub/c.ogg\nFile2=b.ogg\nNumberOfEntries=4"
        << QStringList{"b.ogg", "b.ogg", "a.ogg", "sub/c.ogg"}
        << QStringList{"Playlist line 4: no File4 before File10, the files read in their order"};
    QTest::newRow("section and keys in any case")
        << "[PlayList]\nfile1=a.ogg\nTITLE1=A\nlength1=1\nnumberofentries=1\nVERSION=2"
        << QStringList{"a.ogg"} << none;
    // Blanks are cut from both ends of a value but kept inside it, so "a b.ogg \t" gives "a
    // b.ogg".
    QTest::newRow("comments, blank lines and blanks around keys and values")
        << "; made by hand\n\n[ playlist ]\n# the one entry\n  File1 = a b.ogg \t\n\nNumberOfEntries = 1"
        << QStringList{"a b.ogg"} << none;
    QTest::newRow("unknown keys, and keys with no number, passed over")
        << "[playlist]\nX-Source=mine\nFile1=a.ogg\nFilename=x\nFile1x=y\nTitle=z\nLength=w"
        << QStringList{"a.ogg"} << none;
    // The key ends at the first "="; later ones belong to the value.
    QTest::newRow("an equals sign in the value")
        << "[playlist]\nFile1=a=b.ogg" << QStringList{"a=b.ogg"} << none;
    // Were the lone CR no line end, File2 would be read as "b.ogg\rNumberOfEntries=2".
    QTest::newRow("CR LF and lone CR") << "[playlist]\r\nFile1=a.ogg\r\nFile2=b.ogg\rNumberOfEntries=2\r\n"
                                       << QStringList{"a.ogg", "b.ogg"} << none;
    QTest::newRow("byte-order mark") << QChar(0xFEFF) + QStringLiteral("[playlist]\nFile1=a.ogg")
                                     << QStringList{"a.ogg"} << none;
    // A "#" starts a comment at the start of a line, not within a value, and a folder such as sub
    // counts as an entry.
    QTest::newRow("relative and absolute paths")
        << "[playlist]\nFile1=sub/../b.ogg\nFile2=" + m_music.filePath("#hash.ogg") + "\nFile3=sub"
        << QStringList{"b.ogg", "#hash.ogg", "sub"} << none;
    // %C3%A9 is the UTF-8 form of é, and the host localhost means the same as no host.
    QTest::newRow("file URIs percent-decoded") << "[playlist]\nFile1=" + uri("a%20b.ogg")
            + "\nFile2=" + uri("%C3%A9.ogg") + "\nFile3=file://localhost" + m_music.path() + "/a.ogg"
                                               << QStringList{"a b.ogg", "é.ogg", "a.ogg"} << none;
    QTest::newRow("streams kept in their place")
        << "[playlist]\nFile1=http://radio.example:8000/live\nLength1=-1\nFile2=a.ogg"
        << QStringList{"http://radio.example:8000/live", "a.ogg"} << none;
    // What players read past: the entries are read, and each kind of oddity
    // warned once, at its first line.
    const QString two = QStringLiteral("[playlist]\nFile1=a.ogg\nFile2=b.ogg\n");
    QTest::newRow("a key repeated, the later one read")
        << two + "Length1=5\nLength1=6\nfile2=sub/c.ogg\nNumberOfEntries=2\nNumberOfEntries=2"
        << QStringList{"a.ogg", "sub/c.ogg"}
        << QStringList{"Playlist line 5: Length1 given twice, the later one read"};
    QTest::newRow("NumberOfEntries not the count")
        << two + "NumberOfEntries=3\nVersion=2" << QStringList{"a.ogg", "b.ogg"}
        << QStringList{"Playlist line 4: NumberOfEntries is 3; files listed: 2, the files read"};
    QTest::newRow("File0 read as the first")
        << "[playlist]\nFile1=b.ogg\nFile0=a.ogg\nTitle0=A" << QStringList{"a.ogg", "b.ogg"}
        << QStringList{"Playlist line 3: File0: entries are numbered from 1, read as the first"};
    QTest::newRow("numbering that starts late")
        << "[playlist]\nFile2=a.ogg\nFile3=b.ogg" << QStringList{"a.ogg", "b.ogg"}
        << QStringList{"Playlist line 2: no File1 before File2, the files read in their order"};
    QTest::newRow("empty and odd lengths unknown")
        << two + "Length1=\nLength2=3.5" << QStringList{"a.ogg", "b.ogg"}
        << QStringList{"Playlist line 4: Length1 is no whole number, read as unknown"};
    QTest::newRow("lines before [playlist] and other sections passed over")
        << "X=1\nFile9=gone.ogg\n[playlist]\nFile1=a.ogg\n[other]\nFile2=gone.ogg\n[playlist]\nFile2=b.ogg"
        << QStringList{"a.ogg", "b.ogg"}
        << QStringList{"Playlist line 1: a line before [playlist], passed over",
               "Playlist line 5: a section other than [playlist], passed over with its lines",
               "Playlist line 7: a second [playlist] section, read with the first"};
    QTest::newRow("lines that are no key=value passed over")
        << two + "just text\n = b.ogg\n[playlist\nagain" << QStringList{"a.ogg", "b.ogg"}
        << QStringList{"Playlist line 4: neither a comment, a section nor key=value, passed over",
               "Playlist line 5: a value without a key, passed over"};
    QTest::newRow("entries without a file passed over")
        << two + "File3= \t\nTitle4=D\nLength4=1\nFile5=sub/c.ogg"
        << QStringList{"a.ogg", "b.ogg", "sub/c.ogg"}
        << QStringList{"Playlist line 4: File3 is empty, passed over",
               "Playlist line 5: Title4 without File4, passed over",
               "Playlist line 7: no File4 before File5, the files read in their order"};
    // The reader finds numbers near the count of entries directly, and
    // others through a map until the entries reach them.
    QString lateFirst = "[playlist]\nFile40=b.ogg";
    QStringList lateFirstEntries;
    for (int number = 1; number < 40; ++number) {
        lateFirst += QString("\nFile%1=a.ogg").arg(number);
        lateFirstEntries << "a.ogg";
    }
    // File40 comes first and File1 to File39 fill in below it, so the numbers have no gap in the
    // end. Title40 must still find its entry, or it would be warned of as a title without a file.
    QTest::newRow("a large number first, the rest filled in around it")
        << lateFirst + "\nFile41=sub/c.ogg\nTitle40=B" << lateFirstEntries + QStringList{"b.ogg", "sub/c.ogg"}
        << none;
    QTest::newRow("keys before their file: the file's line named, or the first key's")
        << "[playlist]\nTitle2=B\nFile2=b.ogg\nLength3=1\nTitle3=C\nLength2=2" << QStringList{"b.ogg"}
        << QStringList{"Playlist line 3: no File1 before File2, the files read in their order",
               "Playlist line 4: Length3 without File3, passed over"};
    // NumberOfEntries=-2 is dropped before any comparison with the two files listed, so it gives
    // one warning and not a second about the count.
    QTest::newRow("odd numbers, versions and counts passed over")
        << two + "Title99999999999=B\nVersion=3\nNumberOfEntries=-2" << QStringList{"a.ogg", "b.ogg"}
        << QStringList{"Playlist line 4: an entry number out of range, passed over",
               "Playlist line 5: Version is not 2, read as 2",
               "Playlist line 6: NumberOfEntries is no count, passed over"};
    QTest::newRow("Windows paths") << "[playlist]\nFile1=sub\\c.ogg\nFile2=C:\\Music\\a.ogg"
                                   << QStringList{"sub/c.ogg"}
                                   << QStringList{"File C:\\Music\\a.ogg is not a path on this system"};
    // Warnings repeat the playlist's own text, so %20 stays encoded. A file URI with another host
    // is treated as missing, not looked up as a local path.
    QTest::newRow("missing entries warned as the playlist names them")
        << "[playlist]\nFile1=gone.ogg\nFile2=b.ogg\nFile3=" + uri("gone%20too.ogg")
            + "\nFile4=file://server/a.ogg"
        << QStringList{"b.ogg"}
        << QStringList{"File gone.ogg does not exist", "File " + uri("gone%20too.ogg") + " does not exist",
               "File file://server/a.ogg does not exist"};
}

void TestPLSPlaylistFormat::decode()
{
    QFETCH(QString, text);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, warnings);

    // The log has to exist before decode runs. Comparing whole lists checks the order of the
    // warnings and that there are no others.
    const MessageLog log;
    QCOMPARE(m_format.decode(text), entryPaths(m_music, entries));
    QCOMPARE(log.messages(), MessageLog::warnings(warnings));
}

void TestPLSPlaylistFormat::decodeRefusesMalformedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");

    // Each holds an entry that exists and one that is missing, neither of
    // which may show.
    const QString entries = QStringLiteral("File1=a.ogg\nFile2=gone.ogg\n");
    QTest::newRow("comments alone") << "; nothing\n# here"
                                    << "no [playlist] section";
    QTest::newRow("an M3U text") << "#EXTM3U\na.ogg"
                                 << "no [playlist] section";
    QTest::newRow("another section alone") << "[other]\n" + entries << "no [playlist] section";
    QTest::newRow("an unclosed section") << "[playlist\n" + entries << "no [playlist] section";
    QTest::newRow("a NUL character") << "[playlist]\n" + entries + QChar(0) << "line 4: a NUL character";
}

void TestPLSPlaylistFormat::decodeRefusesMalformedText()
{
    QFETCH(QString, text);
    QFETCH(QString, reason);

    const MessageLog log;
    QCOMPARE(m_format.decode(text), QStringList());
    // One message alone is expected: a warning about gone.ogg would show that entries were checked
    // before the text was refused.
    QCOMPARE(log.messages(), MessageLog::warnings({"Not a playlist: " + reason}));
}

void TestPLSPlaylistFormat::encode_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("warnings");

    const QStringList none;
    QTest::newRow("no entries") << QList<Entry>() << "[playlist]\nNumberOfEntries=0\nVersion=2" << none;
    // An entry is title, path and seconds. Without a tag the title falls back to the file name,
    // and a length of 0 is written as -1, PLS's unknown length.
    QTest::newRow("entries, one without a tag")
        << QList<Entry>{{"Song A", "/m/a.ogg", 215}, {QString(), "/m/b.ogg", 0}}
        << "[playlist]\nFile1=/m/a.ogg\nTitle1=Song "
           "A\nLength1=215\nFile2=/m/b.ogg\nTitle2=b.ogg\nLength2=-1\n"
           "NumberOfEntries=2\nVersion=2"
        << none;
    QTest::newRow("lengths that are no length are unknown")
        << QList<Entry>{{"T", "/m/t.ogg", INT_MIN}, {"U", "/m/u.ogg", INT_MAX}}
        << "[playlist]\nFile1=/m/t.ogg\nTitle1=T\nLength1=-1\nFile2=/m/u.ogg\nTitle2=U\nLength2=2147483647\n"
           "NumberOfEntries=2\nVersion=2"
        << none;
    QTest::newRow("stream") << QList<Entry>{{QString(), "http://host/live", 0}}
                            << "[playlist]\nFile1=http://host/live\nTitle1=http://host/"
                               "live\nLength1=-1\nNumberOfEntries=1\nVersion=2"
                            << none;
    // Each break character becomes one blank, so CR LF leaves two and the LF leaves one. Left in,
    // a break would start a new line in the playlist.
    QTest::newRow("line breaks in a title mended")
        << QList<Entry>{{"A=B\r\nC\nD", "/m/a.ogg", 1}}
        << "[playlist]\nFile1=/m/a.ogg\nTitle1=A=B  C D\nLength1=1\nNumberOfEntries=1\nVersion=2" << none;
    QTest::newRow("paths as they are")
        << QList<Entry>{{"T", "sub/a b;c%20=.ogg", 1}, {"U", "#hash.ogg", 2}}
        << "[playlist]\nFile1=sub/a b;c%20=.ogg\nTitle1=T\nLength1=1\nFile2=#hash.ogg\nTitle2=U\nLength2=2\n"
           "NumberOfEntries=2\nVersion=2"
        << none;
    // The reader trims blanks around values, ends a line at CR or LF and drops an empty file, so
    // these paths would come back changed or not at all. Entries left out use up no number: the
    // third entry becomes File1 and the count is 1.
    QTest::newRow("paths that would not read back are left out")
        << QList<Entry>{{"A", " lead.ogg", 1}, {"B", "/m/trail.ogg\t", 2}, {"C", "/m/b.ogg", 3},
               {"D", "/m/a\nb.ogg", 4}, {"E", "/m/a\rb.ogg", 5}, {"F", "", 6}}
        << "[playlist]\nFile1=/m/b.ogg\nTitle1=C\nLength1=3\nNumberOfEntries=1\nVersion=2"
        << QStringList{"File  lead.ogg cannot be stored in a PLS playlist",
               "File /m/trail.ogg\t cannot be stored in a PLS playlist",
               "File /m/a\nb.ogg cannot be stored in a PLS playlist",
               "File /m/a\rb.ogg cannot be stored in a PLS playlist",
               "File  cannot be stored in a PLS playlist"};
}

void TestPLSPlaylistFormat::encode()
{
    QFETCH(QList<Entry>, entries);
    QFETCH(QString, text);
    QFETCH(QStringList, warnings);

    const Records records(entries);
    const MessageLog log;
    QCOMPARE(m_format.encode(records.list()), text);
    QCOMPARE(log.messages(), MessageLog::warnings(warnings));
}

void TestPLSPlaylistFormat::encodePassesOverNullEntries()
{
    const Records records({{"A", "/m/a.ogg", 1}, {"B", "/m/b.ogg", 2}});
    // The list ends up as null, A, null, B, null. Nulls use up no number and give no warning.
    QList<MediaFile *> list = records.list();
    list.insert(1, nullptr);
    list.prepend(nullptr);
    list.append(nullptr);
    const MessageLog log;
    QCOMPARE(m_format.encode(list),
        QStringLiteral(
            "[playlist]\nFile1=/m/a.ogg\nTitle1=A\nLength1=1\nFile2=/m/b.ogg\nTitle2=B\nLength2=2\n"
            "NumberOfEntries=2\nVersion=2"));
    QCOMPARE(log.messages(), QStringList());
}

void TestPLSPlaylistFormat::roundTrip()
{
    const QString gone = m_music.filePath("gone.ogg");
    const Records records({{"A", m_music.filePath("a.ogg"), 1}, {"B", "b.ogg", 2}, {"Gone", gone, 3},
        {"Radio", "http://radio.example/live", 0}, {"A again", m_music.filePath("a.ogg"), 1},
        {"Blank", " lead.ogg", 4}, {"#Hash\n=", "#hash.ogg", 5}, {"É", "é.ogg", 6}, {"Equals", "a=b.ogg", 7},
        {"Sub", "sub/c.ogg", 8}, {"Folder", "sub", 0}});
    const MessageLog log;
    // Of eleven entries nine come back: encode leaves out " lead.ogg", then decode drops gone.ogg,
    // and the warnings come in that order. The numbers are given after leaving entries out, so
    // decode finds no gap to warn of.
    QCOMPARE(m_format.decode(m_format.encode(records.list())),
        entryPaths(m_music,
            {"a.ogg", "b.ogg", "http://radio.example/live", "a.ogg", "#hash.ogg", "é.ogg", "a=b.ogg",
                "sub/c.ogg", "sub"}));
    QCOMPARE(log.messages(),
        MessageLog::warnings(
            {"File  lead.ogg cannot be stored in a PLS playlist", "File " + gone + " does not exist"}));
}

// The application is created without a GUI, so the tests need no display. The moc file below is
// included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPLSPlaylistFormat)
#include "tst_plsplaylistformat.moc"
