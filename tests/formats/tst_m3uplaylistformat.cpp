// SPDX-License-Identifier: MIT
#include "entrypaths.h"
#include "fakedecoder.h"
#include "m3uplaylistformat.h"
#include "mediafile.h"
#include "messagelog.h"
#include "musicfolder.h"
#include "records.h"
#include "testhome.h"

#include <QtTest>

#include <climits>

namespace {

using Entry = Records::Entry;

} // namespace

// QList<Entry> is a column type of encode_data, and QTest stores column values by meta-type. The
// macro specializes a Qt template, so it stands at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Entry)

class TestM3UPlaylistFormat : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls init before a test function, and again for each data row, so no row sees decoder
    // state from the row before.
    void init();

    void identity();
    void hasFormat_data();
    void hasFormat();

    void decode_data();
    void decode();

    void encode_data();
    void encode();
    void encodePassesOverNullEntries();
    void roundTrip();

private:
    // The file: URI of a name in the music folder, as written by hand.
    QString uri(const QString &name) const;

    // The names are picked for what a playlist line can do to them: blanks at either end, a
    // leading #, a percent sign, a backslash inside a name. The decode rows and roundTrip need
    // them on disk, since decode drops a path that does not exist.
    const MusicFolder m_music{{"a.ogg", "b.ogg", "a b.ogg", "é.ogg", "100%.ogg", "#hash.ogg", " lead.ogg",
                                  "end.ogg ", "back\\slash.ogg", "sub/c.ogg"},
        {"sub"}};
    // Titles come from the tag alone.
    const TestHome m_home{"[PlayList]\ntitle_format=%t\n"};
    // One instance serves all the rows. Two decode rows expect the warning about a missing
    // #EXTM3U, so "warned once" has to mean once per text, not once per object.
    M3UPlaylistFormat m_format;
};

void TestM3UPlaylistFormat::init()
{
    FakeDecoder::reset();
}

// Nothing is escaped here: the caller writes the percent escapes in name, so that a row can show
// exactly what decode is given. The folder's path starts with a slash, which gives the usual three
// after "file:".
QString TestM3UPlaylistFormat::uri(const QString &name) const
{
    return "file://" + m_music.path() + '/' + name;
}

void TestM3UPlaylistFormat::identity()
{
    PlaylistFormat &format = m_format;
    QCOMPARE(format.name(), QStringLiteral("M3UPlaylistFormat"));
    QCOMPARE(format.getExtensions(), QStringList({"m3u", "m3u8"}));
    // qobject_cast finds an interface only if the class declares it to Qt's meta-object system;
    // the plain C++ conversion above would succeed without that.
    QCOMPARE(qobject_cast<PlaylistFormat *>(&m_format), &format);
}

// The match is on the exact string. A caller holding "M3U" or ".m3u" has to lower the case and cut
// the dot first.
void TestM3UPlaylistFormat::hasFormat_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("handled");
    QTest::newRow("m3u") << "m3u" << true;
    QTest::newRow("m3u8") << "m3u8" << true;
    QTest::newRow("capitals") << "M3U" << false;
    QTest::newRow("leading dot") << ".m3u" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("other") << "pls" << false;
}

void TestM3UPlaylistFormat::hasFormat()
{
    QFETCH(QString, extension);
    QFETCH(bool, handled);
    QCOMPARE(m_format.hasFormat(extension), handled);
}

// The entries column holds names that entryPaths turns into the expected paths, while streams
// stand as they are. Warnings are compared as a full list in order, so a row with none also
// demands silence.
void TestM3UPlaylistFormat::decode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("warnings");

    const QStringList none;
    QTest::newRow("empty text") << "" << none << none;
    QTest::newRow("plain M3U") << "a.ogg\nb.ogg" << QStringList{"a.ogg", "b.ogg"} << none;
    QTest::newRow("extended M3U") << "#EXTM3U\n#EXTINF:215,Song A\na.ogg\n#EXTINF:-1,B, the second\nb.ogg\n"
                                  << QStringList{"a.ogg", "b.ogg"} << none;
    QTest::newRow("comments, blank lines and odd directives passed over")
        << "# a comment\n\n \t \n#EXTINF:no length\n#EXTINF:1 tvg-id=\"x\",T\na.ogg\n#"
        << QStringList{"a.ogg"} << QStringList{"Playlist line 4: an #EXTINF without #EXTM3U first, read"};
    QTest::newRow("repeats kept") << "a.ogg\nb.ogg\na.ogg" << QStringList{"a.ogg", "b.ogg", "a.ogg"} << none;
    QTest::newRow("CR LF") << "#EXTM3U\r\n#EXTINF:1,A\r\na.ogg\r\nb.ogg\r\n"
                           << QStringList{"a.ogg", "b.ogg"} << none;
    QTest::newRow("lone CR") << "#EXTM3U\ra.ogg\rb.ogg\r" << QStringList{"a.ogg", "b.ogg"} << none;
    // CR LF is one line break, but LF CR is two with an empty line between them, which is passed
    // over.
    QTest::newRow("line ends mixed") << "a.ogg\r\n\r\nb.ogg\n\ra.ogg"
                                     << QStringList{"a.ogg", "b.ogg", "a.ogg"} << none;
    // If the mark stayed, the line would not start with # and the header would be taken for a
    // path.
    QTest::newRow("byte-order mark before the header")
        << QChar(0xFEFF) + QStringLiteral("#EXTM3U\na.ogg") << QStringList{"a.ogg"} << none;
    QTest::newRow("byte-order mark before an entry")
        << QChar(0xFEFF) + QStringLiteral("a.ogg") << QStringList{"a.ogg"} << none;
    QTest::newRow("relative paths") << "sub/c.ogg\n./a.ogg\nsub/../b.ogg\nsub"
                                    << QStringList{"sub/c.ogg", "a.ogg", "b.ogg", "sub"} << none;
    QTest::newRow("absolute path") << m_music.filePath("a b.ogg") << QStringList{"a b.ogg"} << none;
    // A blank at the front of a name survives only behind "./". The last line, without it, is
    // trimmed to lead.ogg, which is not in the folder.
    QTest::newRow("blanks around a line dropped, as players drop them")
        << "#EXTM3U\n  #EXTINF:1,A\n\ta.ogg \n  b.ogg\t\n./ lead.ogg \n lead.ogg"
        << QStringList{"a.ogg", "b.ogg", " lead.ogg"} << QStringList{"File lead.ogg does not exist"};
    QTest::newRow("#EXTINF without #EXTM3U, warned once")
        << "\n#EXTINF:1,A\na.ogg\n#EXTINF:2,B\nb.ogg" << QStringList{"a.ogg", "b.ogg"}
        << QStringList{"Playlist line 2: an #EXTINF without #EXTM3U first, read"};
    // sub\c.ogg names no file as written, so it is tried as sub/c.ogg; back\slash.ogg does name
    // one and keeps its backslash. A line that already has a forward slash is not converted, or
    // sub/..\a.ogg would reach a.ogg. The warnings quote the playlist's own spelling.
    QTest::newRow("Windows paths: with slashes unless they name a file as written, no drive")
        << "sub\\c.ogg\nback\\slash.ogg\nsub\\gone.ogg\nC:\\Music\\a.ogg\nsub/..\\a.ogg"
        << QStringList{"sub/c.ogg", "back\\slash.ogg"}
        << QStringList{"File sub\\gone.ogg does not exist",
               "File C:\\Music\\a.ogg is not a path on this system", "File sub/..\\a.ogg does not exist"};
    // An escaped NUL costs this one entry and reading goes on, unlike a raw NUL in the text, which
    // rejects the whole playlist.
    QTest::newRow("a file URI that decodes to no path")
        << uri("a%00.ogg") + "\nb.ogg" << QStringList{"b.ogg"}
        << QStringList{"File " + uri("a%00.ogg") + " is not a path on this system"};
    QTest::newRow("file URIs percent-decoded")
        << uri("a%20b.ogg") + '\n' + uri("%C3%A9.ogg") + '\n' + uri("100%25.ogg") + '\n' + uri("%23hash.ogg")
        << QStringList{"a b.ogg", "é.ogg", "100%.ogg", "#hash.ogg"} << none;
    QTest::newRow("file URIs of localhost and in capitals")
        << "file://localhost" + m_music.path() + "/a.ogg\nFILE://" + m_music.path() + "/b.ogg"
        << QStringList{"a.ogg", "b.ogg"} << none;
    // The path part does exist here, so the warning shows that the host is not simply dropped.
    QTest::newRow("file URI of another host")
        << "file://server" + m_music.path() + "/a.ogg" << none
        << QStringList{"File file://server" + m_music.path() + "/a.ogg does not exist"};
    QTest::newRow("missing entries warned as the playlist names them")
        << "gone.ogg\nb.ogg\n" + uri("gone%20too.ogg") + "\nsub/gone.ogg\r\n"
        << QStringList{"b.ogg"}
        << QStringList{"File gone.ogg does not exist", "File " + uri("gone%20too.ogg") + " does not exist",
               "File sub/gone.ogg does not exist"};
    QTest::newRow("streams kept in their place")
        << "a.ogg\nhttp://radio.example/live?x=1\nmms://host/stream\nb.ogg\nrtsp://h:554/s"
        << QStringList{"a.ogg", "http://radio.example/live?x=1", "mms://host/stream", "b.ogg",
               "rtsp://h:554/s"}
        << none;
    // A scheme has to start with a letter and be followed by "://". These lines miss one or the
    // other, so they are looked up as paths and fail.
    QTest::newRow("no URL without a scheme and \"://\"")
        << "http:/host/live\n://host/live\n1x://host" << none
        << QStringList{"File http:/host/live does not exist", "File ://host/live does not exist",
               "File 1x://host does not exist"};
    QTest::newRow("a NUL character makes no playlist") << QStringLiteral("a.ogg\r\n\rb.ogg\n")
            + QChar(0) << none << QStringList{"Not a playlist: line 4: a NUL character"};
    QTest::newRow("a NUL on the header line") << "#EXTM3U" + QString(QChar(0)) + "\na.ogg" << none
                                              << QStringList{"Not a playlist: line 1: a NUL character"};
    QTest::newRow("a NUL on the first line, after a byte-order mark")
        << QChar(0xFEFF) + QStringLiteral("a.ogg") + QChar(0) + "\nb.ogg" << none
        << QStringList{"Not a playlist: line 1: a NUL character"};
}

void TestM3UPlaylistFormat::decode()
{
    QFETCH(QString, text);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, warnings);

    // The log has to exist before decode runs, as it collects the warnings compared below.
    const MessageLog log;
    QCOMPARE(m_format.decode(text), entryPaths(m_music, entries));
    QCOMPARE(log.messages(), MessageLog::warnings(warnings));
}

// An Entry is a title, a path and a length in seconds. The /m paths need not exist, since encode
// does not warn of missing files. The expected text ends without a line break.
void TestM3UPlaylistFormat::encode_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("warnings");

    const QStringList none;
    QTest::newRow("no entries") << QList<Entry>() << "#EXTM3U" << none;
    // With no title the file's name stands in, and a length of 0 is written as -1, meaning
    // unknown.
    QTest::newRow("entries, one without a tag")
        << QList<Entry>{{"Song A", "/m/a.ogg", 215}, {QString(), "/m/b.ogg", 0}}
        << "#EXTM3U\n#EXTINF:215,Song A\n/m/a.ogg\n#EXTINF:-1,b.ogg\n/m/b.ogg" << none;
    QTest::newRow("lengths that are no length are unknown")
        << QList<Entry>{{"T", "/m/t.ogg", -3}, {"U", "/m/u.ogg", INT_MIN}, {"V", "/m/v.ogg", INT_MAX}}
        << "#EXTM3U\n#EXTINF:-1,T\n/m/t.ogg\n#EXTINF:-1,U\n/m/u.ogg\n#EXTINF:2147483647,V\n/m/v.ogg" << none;
    QTest::newRow("stream") << QList<Entry>{{QString(), "http://host/live", 0}}
                            << "#EXTM3U\n#EXTINF:-1,http://host/live\nhttp://host/live" << none;
    // CR and LF each become one blank, so CR LF leaves two. An unmended break would put the rest
    // of the title on a line of its own, to be read as a path.
    QTest::newRow("line breaks in a title mended, commas kept")
        << QList<Entry>{{"A, B\r\nC\nD\rE", "/m/a.ogg", 1}} << "#EXTM3U\n#EXTINF:1,A, B  C D E\n/m/a.ogg"
        << none;
    // Plain paths are not percent-decoded on reading, so %20 stays as it is. A blank or # after a
    // slash is not at the start of the line and needs no guard.
    QTest::newRow("paths as they are")
        << QList<Entry>{{"T", "sub/a b;c%20.ogg", 1}, {"U", "/m/ lead.ogg", 2}, {"V", "/m/#not.ogg", 3}}
        << "#EXTM3U\n#EXTINF:1,T\nsub/a b;c%20.ogg\n#EXTINF:2,U\n/m/ lead.ogg\n#EXTINF:3,V\n/m/#not.ogg"
        << none;
    // decode trims line ends, so the final tab is written as %09. In a URI the path's own percent
    // sign then has to become %25.
    QTest::newRow("an absolute path that ends with a blank as its file: URI")
        << QList<Entry>{{"U", "/m/ end%.ogg\t", 2}} << "#EXTM3U\n#EXTINF:2,U\nfile:///m/%20end%25.ogg%09"
        << none;
    // "./" guards the start of a line but not its end, so the name made of a blank and a tab is
    // refused, and its #EXTINF is left out with it.
    QTest::newRow("relative paths that a reader would misread after ./")
        << QList<Entry>{{"A", " lead.ogg", 1}, {"B", "\tb.ogg", 2}, {"C", "#hash.ogg", 3},
               {"D", "#EXTM3U", 4}, {"E", " \t", 5}}
        << "#EXTM3U\n#EXTINF:1,A\n./ lead.ogg\n#EXTINF:2,B\n./\tb.ogg\n#EXTINF:3,C\n./#hash.ogg\n"
           "#EXTINF:4,D\n./#EXTM3U"
        << QStringList{"File  \t cannot be stored in an M3U playlist"};
    // A relative path cannot take the file: URI way out, so "end.ogg " is refused where an
    // absolute path would be written. The entry between the refused ones is still stored.
    QTest::newRow("paths that would not read back are left out")
        << QList<Entry>{{"B", "/m/a\nb.ogg", 2}, {"C", "/m/b.ogg", 3}, {"D", "/m/a\rb.ogg", 4}, {"F", "", 6},
               {"G", "end.ogg ", 7}}
        << "#EXTM3U\n#EXTINF:3,C\n/m/b.ogg"
        << QStringList{"File /m/a\nb.ogg cannot be stored in an M3U playlist",
               "File /m/a\rb.ogg cannot be stored in an M3U playlist",
               "File  cannot be stored in an M3U playlist",
               "File end.ogg  cannot be stored in an M3U playlist"};
}

void TestM3UPlaylistFormat::encode()
{
    QFETCH(QList<Entry>, entries);
    QFETCH(QString, text);
    QFETCH(QStringList, warnings);

    const Records records(entries);
    const MessageLog log;
    QCOMPARE(m_format.encode(records.list()), text);
    QCOMPARE(log.messages(), MessageLog::warnings(warnings));
}

void TestM3UPlaylistFormat::encodePassesOverNullEntries()
{
    const Records records({{"A", "/m/a.ogg", 1}, {"B", "/m/b.ogg", 2}});
    QList<MediaFile *> list = records.list();
    // After these three calls the list is null, A, null, B, null: a null at the front, in the
    // middle and at the end.
    list.insert(1, nullptr);
    list.prepend(nullptr);
    list.append(nullptr);
    const MessageLog log;
    QCOMPARE(m_format.encode(list), QStringLiteral("#EXTM3U\n#EXTINF:1,A\n/m/a.ogg\n#EXTINF:2,B\n/m/b.ogg"));
    QCOMPARE(log.messages(), QStringList());
}

// Fourteen entries go in and thirteen come back. The missing file is written without complaint and
// dropped on reading, so the one warning comes from decode. The repeat of a.ogg and the folder
// stay.
void TestM3UPlaylistFormat::roundTrip()
{
    const QString gone = m_music.filePath("gone.ogg");
    const Records records({{"A", m_music.filePath("a.ogg"), 1}, {"B", "b.ogg", 2}, {"Gone", gone, 3},
        {"Radio", "http://radio.example/live", 0}, {"A again", m_music.filePath("a.ogg"), 1},
        {"Blank\nfirst", " lead.ogg", 4}, {"#Hash", m_music.filePath("#hash.ogg"), 5},
        {"Hash", "#hash.ogg", 5}, {"É", "é.ogg", 6}, {"Percent", "100%.ogg", 7}, {"Sub", "sub/c.ogg", 8},
        {"Folder", "sub", 0}, {"End", m_music.filePath("end.ogg "), 9}, {"Back", "back\\slash.ogg", 10}});
    const MessageLog log;
    QCOMPARE(m_format.decode(m_format.encode(records.list())),
        entryPaths(m_music,
            {"a.ogg", "b.ogg", "http://radio.example/live", "a.ogg", " lead.ogg", "#hash.ogg", "#hash.ogg",
                "é.ogg", "100%.ogg", "sub/c.ogg", "sub", "end.ogg ", "back\\slash.ogg"}));
    QCOMPARE(log.messages(), MessageLog::warnings({"File " + gone + " does not exist"}));
}

QTEST_GUILESS_MAIN(TestM3UPlaylistFormat)
#include "tst_m3uplaylistformat.moc"
