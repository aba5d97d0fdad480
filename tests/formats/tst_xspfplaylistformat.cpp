// SPDX-License-Identifier: MIT
#include "entrypaths.h"
#include "fakedecoder.h"
#include "mediafile.h"
#include "messagelog.h"
#include "musicfolder.h"
#include "records.h"
#include "testhome.h"
#include "xspfplaylistformat.h"

#include <QtTest>

#include <climits>

namespace {

using Entry = Records::Entry;

// Checks how XSPF text is read into a list of paths, how media files are written as XSPF, and how
// edits to an existing playlist keep its xml:base. The helpers build two kinds of text: header,
// playlist and track give compact input for the reader, while written and writtenTrack give the
// writer's exact layout, indentation and attribute order included. Each _data function fills the
// rows of the test after it, and a MessageLog opened just before the call catches the warnings to
// compare. The decoding tests share one music folder, whose names need escaping in URIs or in XML.
const QString header = QStringLiteral("<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">");

// A playlist of the given trackList contents, in one line.
QString playlist(const QString &tracks)
{
    return header + "<trackList>" + tracks + "</trackList></playlist>";
}

QString track(const QString &location)
{
    // The location goes in raw: callers do the percent-encoding and XML's escapes themselves,
    // which lets rows pass broken text too.
    return "<track><location>" + location + "</location></track>";
}

// A playlist of a track at location whose entities, referenced in its
// title, give 64 MiB and over more characters than the text has bytes in
// UTF-8. A comment before them makes the text long enough that they expand
// it less than ten times; it holds a character beyond U+FFFF, four bytes.
QString expandingPlaylist(const QString &location, qsizetype over)
{
    // 75 << 10 is 76,800 references of 1,024 characters each, 75 MiB in all. With 64 MiB to be the
    // surplus, the text must be about 11 MiB long, which the entities then expand about 6.8 times.
    const qsizetype references = 75 << 10;
    const auto text = [&](qsizetype padding) {
        return "<!-- " + QStringLiteral("\U0001F3B5") + QString(padding, 'y')
            + " -->\n<!DOCTYPE playlist [<!ENTITY e \"" + QString(1024, 'x') + "\">]>\n" + header + "<title>"
            + QStringLiteral("&e;").repeated(references) + "</title><trackList>" + track(location)
            + "</trackList></playlist>";
    };
    // The location is character data too, so it counts beside the references. text(0) measures the
    // document without padding, and each "y" adds one byte, so the finished text has characters -
    // 64 MiB - over bytes. The note in the comment takes four bytes but two UTF-16 units, so
    // counting units instead of bytes would be two off.
    const qsizetype characters = references * 1024 + location.toUtf8().size();
    return text(characters - (qsizetype(64) << 20) - over - text(0).toUtf8().size());
}

// A track as the writer indents it.
QString writtenTrack(const QString &location, const QString &title, const QString &duration = QString())
{
    // Title and duration are expected as they stand in the XML, already escaped and in
    // milliseconds. An empty one means that the writer leaves the whole element out.
    QString text = "        <track>\n            <location>" + location + "</location>\n";
    if (!title.isEmpty())
        text += "            <title>" + title + "</title>\n";
    if (!duration.isEmpty())
        text += "            <duration>" + duration + "</duration>\n";
    return text + "        </track>\n";
}

// The whole document as the writer writes it, of the tracks so written.
QString written(const QString &tracks)
{
    // Without tracks the writer gives a self-closing trackList, not an opening and a closing tag.
    // The comparison is by text, so xmlns must come before version here, although header has them
    // the other way round.
    const QString trackList = tracks.isEmpty() ? QStringLiteral("    <trackList/>\n")
                                               : "    <trackList>\n" + tracks + "    </trackList>\n";
    return "<?xml version=\"1.0\"?>\n<playlist xmlns=\"http://xspf.org/ns/0/\" version=\"1\">\n" + trackList
        + "</playlist>\n";
}

} // namespace

Q_DECLARE_METATYPE(Entry)

class TestXSPFPlaylistFormat : public QObject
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
    void editsUnderBase_data();
    void editsUnderBase();

private:
    // The file: URI of a name in the music folder, as written by hand.
    QString uri(const QString &name) const;

    // Here ":" could be taken for the end of a scheme, "?", "#" and "%" have a meaning in URIs,
    // "&" has one in XML, and the control character U+0001 may not stand in XML 1.0 at all. The
    // missing gone.ogg must stay out of the list.
    const MusicFolder m_music{{"a.ogg", "b.ogg", "a b.ogg", "é.ogg", "100%.ogg", "#hash.ogg", " lead.ogg",
                                  "a&b.ogg", "colon:name.ogg", "q?h#.ogg", "ctl\x01.ogg", "sub/c.ogg"},
        {"sub"}};
    // Titles come from the tag alone.
    const TestHome m_home{"[PlayList]\ntitle_format=%t\n"};
    XSPFPlaylistFormat m_format;
};

void TestXSPFPlaylistFormat::init()
{
    // The decoder's static state would otherwise carry over from one test or data row to the next.
    FakeDecoder::reset();
}

QString TestXSPFPlaylistFormat::uri(const QString &name) const
{
    return "file://" + m_music.path() + '/' + name;
}

void TestXSPFPlaylistFormat::identity()
{
    PlaylistFormat &format = m_format;
    QCOMPARE(format.name(), QStringLiteral("XSPFPlaylistFormat"));
    QCOMPARE(format.getExtensions(), QStringList{"xspf"});
    QCOMPARE(qobject_cast<PlaylistFormat *>(&m_format), &format);
}

void TestXSPFPlaylistFormat::hasFormat_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("handled");
    QTest::newRow("xspf") << "xspf" << true;
    QTest::newRow("capitals") << "XSPF" << false;
    QTest::newRow("leading dot") << ".xspf" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("other") << "xml" << false;
}

void TestXSPFPlaylistFormat::hasFormat()
{
    QFETCH(QString, extension);
    QFETCH(bool, handled);
    QCOMPARE(m_format.hasFormat(extension), handled);
}

void TestXSPFPlaylistFormat::decode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("warnings");

    const QStringList none;
    // Blank text is an empty playlist without a warning, though as XML it has no element. A text
    // with just an XML declaration and a comment is refused instead.
    QTest::newRow("empty text") << "" << none << none;
    QTest::newRow("blank text") << " \r\n\t" << none << none;
    QTest::newRow("no tracks") << playlist("") << none << none;
    QTest::newRow("tracks, repeats kept") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + header
            + "\n  <title>Mine</title>\n  <trackList>\n" + "    <track><location>" + uri("a.ogg")
            + "</location><title>A</title><duration>215000</duration>" + "</track>\n    "
            + track(uri("b.ogg")) + track(uri("a.ogg")) + "\n  </trackList>\n</playlist>\n"
                                          << QStringList{"a.ogg", "b.ogg", "a.ogg"} << none;
    // header is constant and replace works in place, so the row changes a copy. The quoted "1"
    // occurs just once in it, as the version.
    QTest::newRow("version 0") << QString(header).replace("\"1\"", "\"0\"") + "<trackList>"
            + track(uri("a.ogg")) + "</trackList></playlist>"
                               << QStringList{"a.ogg"} << none;
    QTest::newRow("CR LF and a byte-order mark") << QChar(0xFEFF) + header + "\r\n<trackList>\r\n"
            + track(uri("a.ogg")) + "\r\n</trackList>\r\n</playlist>\r\n"
                                                 << QStringList{"a.ogg"} << none;
    // Percent-decoding comes once, at the end: 100%25.ogg gives 100%.ogg. ctl%01.ogg names a
    // character that XML could not hold directly.
    QTest::newRow("file URIs percent-decoded")
        << playlist(track(uri("a%20b.ogg")) + track(uri("%C3%A9.ogg")) + track(uri("100%25.ogg"))
               + track(uri("%23hash.ogg")) + track(uri("q%3Fh%23.ogg")) + track(uri("ctl%01.ogg"))
               + track("file://localhost" + m_music.path() + "/b.ogg") + track(uri("sub")))
        << QStringList{"a b.ogg", "é.ogg", "100%.ogg", "#hash.ogg", "q?h#.ogg", "ctl\x01.ogg", "b.ogg", "sub"}
        << none;
    // XML's escapes are resolved first, so &#x20; is a plain blank by the time the location is
    // read. Blanks around the location are trimmed; the one inside stays.
    QTest::newRow("XML's escapes and blanks around a location")
        << playlist(track(uri("a&amp;b.ogg")) + track("\n   " + uri("a&#x20;b.ogg") + "\n  "))
        << QStringList{"a&b.ogg", "a b.ogg"} << none;
    // The blank in %20lead.ogg survives because trimming comes before percent-decoding. Without
    // "./", colon:name.ogg would read as a URI of the scheme "colon".
    QTest::newRow("relative locations against the current directory")
        << playlist(track("sub/c.ogg") + track("a%20b.ogg") + track("sub/../b.ogg")
               + track("./colon:name.ogg") + track("%20lead.ogg"))
        << QStringList{"sub/c.ogg", "a b.ogg", "b.ogg", "colon:name.ogg", " lead.ogg"} << none;
    // The playlist's base is sub/, so c.ogg is sub/c.ogg. The track's "../" leads from there back
    // to the music folder, and the next location's own base makes it a stream, whose %20 stays
    // encoded. The last two locations are absolute and ignore the base.
    QTest::newRow("xml:base, each resolved against the one around it")
        << "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\" xml:base=\"" + uri("sub/")
            + "\"><trackList>" + track("c.ogg")
            + "<track xml:base=\"../\"><location>a%20b.ogg</location></track>"
            + "<track><location xml:base=\"http://radio.example/\">live%20now</location></track>"
            + track(uri("b.ogg")) + track("https://elsewhere.example/x") + "</trackList></playlist>"
        << QStringList{"sub/c.ogg", "a b.ogg", "http://radio.example/live%20now", "b.ogg",
               "https://elsewhere.example/x"}
        << none;
    QTest::newRow("relative xml:base against the current directory")
        << header + "<trackList xml:base=\"sub/\">" + track("c.ogg") + track("../a.ogg")
            + "</trackList></playlist>"
        << QStringList{"sub/c.ogg", "a.ogg"} << none;
    // XML's &amp; becomes "&", but %2F stays, since decoding it would change the URL.
    QTest::newRow("streams kept as they stand")
        << playlist(track("http://radio.example:8000/live?x=1&amp;y=%2F") + track(uri("a.ogg"))
               + track("mms://h/s"))
        << QStringList{"http://radio.example:8000/live?x=1&y=%2F", "a.ogg", "mms://h/s"} << none;
    // Elements count by namespace and place: the trackList inside the extension is neither read
    // nor taken for a second one, and x:location does not use up the track's first location.
    QTest::newRow("other elements, and tracks without a location, passed over")
        << header + "<title>List</title><extension application=\"urn:x\"><trackList>" + track("b.ogg")
            + "</trackList></extension><trackList><track><title>No location</title></track>"
            + "<x:track xmlns:x=\"urn:x\"><location>b.ogg</location></x:track>"
            + "<track><x:location xmlns:x=\"urn:x\">b.ogg</x:location><meta rel=\"urn:y\">z</meta>"
            + "<location>a.ogg</location></track></trackList></playlist>"
        << QStringList{"a.ogg"} << none;
    // The second location is no fallback, even when the first names a missing file.
    QTest::newRow("a track's first location alone")
        << playlist("<track><location>gone.ogg</location><location>a.ogg</location></track>") << none
        << QStringList{"File gone.ogg does not exist"};
    // The reader hands the text on in pieces of 65,536 characters: a pair
    // of surrogates across the first piece's end stays one character.
    const QString beforePad = header + "<!--";
    const QString afterPad = "--><trackList><track><location>gone-";
    const QString pair = QString::fromUtf8("\xF0\x9D\x84\x9E");
    // The padding makes the text before the character 65,535 units long, so its high surrogate is
    // the last unit of the first piece and its low one the first of the next. Converted apart, the
    // halves would be lost and the warning would not show the character whole.
    QTest::newRow("a character that two pieces of the text would split")
        << beforePad + QString(65535 - beforePad.size() - afterPad.size(), 'x') + afterPad + pair
            + ".ogg</location></track></trackList></playlist>"
        << none << QStringList{"File gone-" + pair + ".ogg does not exist"};
    // What players read past: the entries are read, and each kind of oddity
    // warned once, at its first line.
    QTest::newRow("no namespace") << "<playlist version=\"1\">\n<trackList>" + track(uri("a.ogg"))
            + "<track><location>b.ogg</location></track></trackList></playlist>"
                                  << QStringList{"a.ogg", "b.ogg"}
                                  << QStringList{
                                         "Playlist line 1: the playlist has no namespace, read as XSPF's"};
    // The root's namespace is then taken for the whole playlist: the x: elements are read, while
    // the track without a prefix is in no namespace and is passed over.
    QTest::newRow("another namespace")
        << "<x:playlist xmlns:x=\"http://xspf.org/ns/1/\" "
           "version=\"1\"><x:trackList><x:track><x:location>a.ogg"
           "</x:location></x:track><track><location>b.ogg</location></track></x:trackList></x:playlist>"
        << QStringList{"a.ogg"}
        << QStringList{"Playlist line 1: the playlist's namespace is http://xspf.org/ns/1/, read as XSPF's"};
    QTest::newRow("empty locations: their tracks passed over")
        << header + "\n<trackList>" + track(" \n ") + "<track><location/><location>a.ogg</location></track>"
            + track("b.ogg") + "</trackList></playlist>"
        << QStringList{"b.ogg"} << QStringList{"Playlist line 3: an empty location, its track passed over"};
    QTest::newRow("xml:base that names no base: the playlist's own location")
        << "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\" xml:base=\"http://\">\n<trackList>"
            + track("a.ogg") + track(m_music.filePath("b.ogg")) + "<track xml:base=\"http://[x/\">"
            + "<location>sub/c.ogg</location></track></trackList></playlist>"
        << QStringList{"a.ogg", "b.ogg", "sub/c.ogg"}
        << QStringList{
               "Playlist line 1: xml:base \"http://\" names no base, the playlist's own location taken"};
    // The first base climbs out of the music folder and back in by its name. Dropping the leading
    // ".." would look for that name inside the folder and find nothing.
    QTest::newRow("relative xml:base against the playlist's folder, .. kept") << header
            + "<trackList xml:base=\"../" + QFileInfo(m_music.path()).fileName() + "/sub/\">"
            + "<track xml:base=\"../sub/\"><location>c.ogg</location></track>" + track("../a.ogg")
            + "</trackList></playlist>" << QStringList{"sub/c.ogg", "a.ogg"} << none;
    // A backtick may not stand in a host name, so nothing can be resolved, and the warning shows
    // the location as written, without the base.
    QTest::newRow("a location that resolves to no URL")
        << "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\" xml:base=\"http://h/\"><trackList>"
            + track("//bad`host/a.ogg") + "</trackList></playlist>"
        << none << QStringList{"File //bad`host/a.ogg does not exist"};
    const QString longBase = QString(4096, 'b') + '/';
    // The base is 4,097 characters long with its slash. Falling back to the playlist's own
    // location, a.ogg is found.
    QTest::newRow("an xml:base longer than a base: the playlist's own location")
        << header + "<trackList xml:base=\"" + longBase + "\">" + track("a.ogg") + "</trackList></playlist>"
        << QStringList{"a.ogg"}
        << QStringList{"Playlist line 1: xml:base \"" + longBase
               + "\" names no base, the playlist's own location taken"};
    // One byte over the limit of 65,536 costs this track alone. The warning gives the limit and
    // not the location; the next row is exactly at the limit and is looked up as usual.
    QTest::newRow("a location longer than any path or URL: its track passed over")
        << header + "<trackList>" + track(QString(65537, 'a')) + "\n" + track("a.ogg")
            + "</trackList></playlist>"
        << QStringList{"a.ogg"}
        << QStringList{"Playlist line 1: a location of more than 65536 bytes, its track passed over"};
    const QString longestLocation = QString(65536, 'a');
    QTest::newRow("a location of 65536 bytes: read")
        << header + "<trackList>" + track(longestLocation) + track("a.ogg") + "</trackList></playlist>"
        << QStringList{"a.ogg"} << QStringList{"File " + longestLocation + " does not exist"};
    // %00 decodes to a NUL, which no path can hold, so the message differs from the one for a
    // missing file.
    QTest::newRow("a file URI that decodes to no path")
        << playlist(track(uri("host%00name")) + track(uri("a.ogg"))) << QStringList{"a.ogg"}
        << QStringList{"File " + uri("host%00name") + " is not a path on this system"};
    // This is the largest surplus still read; the same text with a surplus one greater is refused
    // in decodeRefusesMalformedText_data.
    QTest::newRow("entities that give 64 MiB more than the text's bytes")
        << expandingPlaylist(uri("a.ogg"), 0) << QStringList{"a.ogg"} << none;
    QString attributes;
    // The names run from a0 to a19999 because XML does not allow an attribute to be repeated on an
    // element.
    for (int index = 0; index < 20000; ++index)
        attributes += QStringLiteral(" a%1=\"\"").arg(index);
    QTest::newRow("many attributes on one element")
        << playlist("<track" + attributes + "><location>a.ogg</location></track>") << QStringList{"a.ogg"}
        << none;
    // The last a.ogg is looked up in sub/, where there is none, although the music folder has one.
    // Its warning gives the location as written, not as resolved.
    QTest::newRow("missing entries warned as the playlist names them")
        << playlist(track("gone.ogg") + track(uri("b.ogg")) + track(" " + uri("gone%20too.ogg") + " ")
               + track("file://server/a.ogg") + "<track xml:base=\"" + uri("sub/") + "\">"
               + "<location>a.ogg</location></track>")
        << QStringList{"b.ogg"}
        << QStringList{"File gone.ogg does not exist", "File " + uri("gone%20too.ogg") + " does not exist",
               "File file://server/a.ogg does not exist", "File a.ogg does not exist"};
}

void TestXSPFPlaylistFormat::decode()
{
    QFETCH(QString, text);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, warnings);

    const MessageLog log;
    QCOMPARE(m_format.decode(text), entryPaths(m_music, entries));
    QCOMPARE(log.messages(), MessageLog::warnings(warnings));
}

void TestXSPFPlaylistFormat::decodeRefusesMalformedText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");

    // Before each fault, an entry that exists and one that is missing,
    // neither of which may show.
    const QString tracks = track(uri("a.ogg")) + track("gone.ogg");
    QTest::newRow("an M3U text") << "#EXTM3U\na.ogg"
                                 << "line 1: syntax error";
    QTest::newRow("cut short") << header + "\n<trackList>" + tracks + "\n"
                               << "line 3: no element found";
    QTest::newRow("tags crossed") << header + "<trackList>" + tracks + "</playlist></trackList>"
                                  << "line 1: mismatched tag";
    QTest::newRow("more after the playlist") << playlist(tracks) + "\n<playlist/>"
                                             << "line 2: junk after document element";
    QTest::newRow("an element inside a location")
        << playlist(tracks + "<track><location>a<b/>.ogg</location></track>")
        << "line 1: an element inside a location";
    // nbsp is an entity of HTML; XML itself defines just amp, lt, gt, apos and quot.
    QTest::newRow("an entity XML does not know")
        << playlist(tracks + track("a&nbsp;b.ogg")) << "line 1: undefined entity";
    // The NUL is passed as a QChar, since a C string literal would end at it.
    QTest::newRow("a NUL character") << playlist(tracks + track("a" + QString(QChar(0)) + ".ogg"))
                                     << "line 1: not well-formed (invalid token)";
    QTest::newRow("no element") << "<?xml version=\"1.0\"?>\n<!-- nothing -->"
                                << "line 2: no element found";
    QTest::newRow("another root element") << "<html><trackList>" + tracks + "</trackList></html>"
                                          << "line 1: the root element is not an XSPF playlist";
    // The absent namespace and the empty location would each give a warning in a playlist that can
    // be read. Here both must give way to the refusal.
    QTest::newRow("no namespace, cut short: the one warning")
        << "<playlist version=\"1\"><trackList>" + tracks + track(" ") << "line 1: no element found";
    // The 1,100 elements are all closed, so the text is well-formed and its depth alone is the
    // reason.
    QTest::newRow("elements nested deeper than XML readers read")
        << playlist(tracks + QStringLiteral("<a>").repeated(1100) + QStringLiteral("</a>").repeated(1100))
        << "line 1: its elements nest too deep";
    QTest::newRow("another version") << "<playlist version=\"2\" xmlns=\"http://xspf.org/ns/0/\"><trackList>"
            + tracks + "</trackList></playlist>"
                                     << "line 1: the playlist's version is neither 0 nor 1";
    QTest::newRow("no version") << "<playlist xmlns=\"http://xspf.org/ns/0/\"><trackList>" + tracks
            + "</trackList></playlist>"
                                << "line 1: the playlist's version is neither 0 nor 1";
    QTest::newRow("no trackList") << header + "<title>Empty</title>\n</playlist>"
                                  << "line 2: no trackList in the playlist";
    QTest::newRow("a second trackList") << playlist(tracks).replace("</playlist>",
        "\n<trackList/></playlist>") << "line 2: a second trackList";
    // One entity of a thousand characters, referenced ten thousand times.
    const QString entity = "<!DOCTYPE playlist [<!ENTITY e \"" + QString(1000, 'x') + "\">]>\n";
    // Ten thousand references give 10,000,000 characters from about 30,000 bytes, over 300 times
    // as many. That is far below a surplus of 64 MiB, so it is the proportion that is refused. The
    // location's own limit would merely have passed over the track.
    QTest::newRow("entities expanded too far in a location")
        << entity + playlist(tracks + track(QStringLiteral("&e;").repeated(10000)))
        << "line 2: its entities expand too far";
    // Titles are no part of what decode returns, yet what their entities give is counted.
    QTest::newRow("entities expanded too far in a title") << entity
            + playlist(tracks + "<track><title>" + QStringLiteral("&e;").repeated(10000) + "</title></track>")
                                                          << "line 2: its entities expand too far";
    QTest::newRow("entities that give over 64 MiB more than the text's bytes")
        << expandingPlaylist(uri("a.ogg"), 1) << "line 3: its entities expand too far";
    // Written in UTF-8 as "?".
    QTest::newRow("half a pair of surrogates at the end")
        << playlist(tracks) + QChar(0xd800) << "line 1: not well-formed (invalid token)";
}

void TestXSPFPlaylistFormat::decodeRefusesMalformedText()
{
    QFETCH(QString, text);
    QFETCH(QString, reason);

    const MessageLog log;
    QCOMPARE(m_format.decode(text), QStringList());
    // The single message also shows that gone.ogg was not looked up before the refusal.
    QCOMPARE(log.messages(), MessageLog::warnings({"Not a playlist: " + reason}));
}

void TestXSPFPlaylistFormat::encode_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("warnings");

    const QStringList none;
    QTest::newRow("no entries") << QList<Entry>() << written("") << none;
    // Seconds become milliseconds, 215 giving 215000, and a length of 0 gives no duration element.
    // A missing tag makes the file name the title.
    QTest::newRow("entries, one without a tag")
        << QList<Entry>{{"Song A", "/m/a.ogg", 215}, {QString(), "/m/b.ogg", 0}}
        << written(
               writtenTrack("file:///m/a.ogg", "Song A", "215000") + writtenTrack("file:///m/b.ogg", "b.ogg"))
        << none;
    // 2147483647 seconds are 2147483647000 milliseconds, which do not fit in 32 bits, so the
    // product has to be formed in a wider type.
    QTest::newRow("durations in milliseconds, none when unknown")
        << QList<Entry>{{"T", "/m/t.ogg", INT_MAX}, {"U", "/m/u.ogg", -3}}
        << written(
               writtenTrack("file:///m/t.ogg", "T", "2147483647000") + writtenTrack("file:///m/u.ogg", "U"))
        << none;
    // An absolute path becomes a file URI, while a relative one stays relative. "./" goes before a
    // first part with a colon, which would otherwise read as a scheme, or as an empty one in
    // ":lead.ogg".
    QTest::newRow("paths percent-encoded")
        << QList<Entry>{{"T", "/m/a b#1?%é\x01.ogg", 1}, {"U", "sub/a b.ogg", 2}, {"V", "colon:name.ogg", 3},
               {"W", "#hash.ogg", 4}, {"X", ":lead.ogg", 5}}
        << written(writtenTrack("file:///m/a%20b%231%3F%25%C3%A9%01.ogg", "T", "1000")
               + writtenTrack("sub/a%20b.ogg", "U", "2000") + writtenTrack("./colon:name.ogg", "V", "3000")
               + writtenTrack("%23hash.ogg", "W", "4000") + writtenTrack("./:lead.ogg", "X", "5000"))
        << none;
    // What is a URL already is not percent-encoded again: %20 does not become %2520. Just "&" is
    // escaped for XML, and a stream without a tag has its URL as title.
    QTest::newRow("URLs as they stand")
        << QList<Entry>{{QString(), "http://host/live?a=1&b=%20", 0}, {"F", "file:///m/a%20b.ogg", 1}}
        << written(writtenTrack("http://host/live?a=1&amp;b=%20", "http://host/live?a=1&amp;b=%20")
               + writtenTrack("file:///m/a%20b.ogg", "F", "1000"))
        << none;
    // U+0001 and the lone surrogate become one replacement character each, hence the two. The line
    // break is kept, as XML can hold it, and the single quote is not escaped.
    QTest::newRow("titles escaped, characters XML cannot hold mended")
        << QList<Entry>{{"A<&>\"'\x01" + QString(QChar(0xd800)) + "B\nC", "/m/a.ogg", 1}}
        << written(writtenTrack("file:///m/a.ogg",
               "A&lt;&amp;&gt;&quot;'" + QString(2, QChar(QChar::ReplacementCharacter)) + "B\nC", "1000"))
        << none;
    // A character beyond U+FFFF is a pair of UTF-16 units: written whole,
    // beside mended ones too; a unit of a pair alone, or the two the wrong way
    // round, is mended.
    const QString note = QStringLiteral("\U0001F3B5");
    const QString replacement(QChar(QChar::ReplacementCharacter));
    // The note is the pair D83C DFB5. In the second title its first half alone is replaced; in the
    // third the halves stand in the wrong order, so each is replaced by itself.
    QTest::newRow("titles with characters beyond U+FFFF")
        << QList<Entry>{{note + " Song " + note, "/m/a.ogg", 1},
               {note + QChar(1) + "B" + QChar(0xd83c), "/m/b.ogg", 2},
               {QString(QChar(0xdfb5)) + QChar(0xd83c) + "C", "/m/c.ogg", 3}}
        << written(writtenTrack("file:///m/a.ogg", note + " Song " + note, "1000")
               + writtenTrack("file:///m/b.ogg", note + replacement + "B" + replacement, "2000")
               + writtenTrack("file:///m/c.ogg", replacement + replacement + "C", "3000"))
        << none;
    // A warning shows the lone surrogate as the local 8-bit encoding has it.
    const QString lonePath = "/m/a" + QString(QChar(0xdc00)) + ".ogg";
    // An empty location is passed over by the reader, "//server" would read as a host, a lone
    // surrogate has no UTF-8 form, U+0001 may not stand in XML, and the blank at the end would be
    // trimmed. Only /m/b.ogg is written.
    QTest::newRow("paths that would not read back are left out")
        << QList<Entry>{{"A", "", 1}, {"B", "//server/a.ogg", 2}, {"C", "/m/b.ogg", 3}, {"D", lonePath, 4},
               {"E", "http://h/\x01", 5}, {"F", "http://h/x ", 6}}
        << written(writtenTrack("file:///m/b.ogg", "C", "3000"))
        << QStringList{"File  cannot be stored in an XSPF playlist",
               "File //server/a.ogg cannot be stored in an XSPF playlist",
               "File " + QString::fromUtf8(lonePath.toLocal8Bit()) + " cannot be stored in an XSPF playlist",
               "File http://h/\x01 cannot be stored in an XSPF playlist",
               "File http://h/x  cannot be stored in an XSPF playlist"};
}

void TestXSPFPlaylistFormat::encode()
{
    QFETCH(QList<Entry>, entries);
    QFETCH(QString, text);
    QFETCH(QStringList, warnings);

    const Records records(entries);
    const MessageLog log;
    QCOMPARE(m_format.encode(records.list()), text);
    QCOMPARE(log.messages(), MessageLog::warnings(warnings));
}

void TestXSPFPlaylistFormat::encodePassesOverNullEntries()
{
    const Records records({{"A", "/m/a.ogg", 1}, {"B", "/m/b.ogg", 2}});
    // The inserts give null, A, null, B, null. The output must be that of A and B alone, without a
    // message.
    QList<MediaFile *> list = records.list();
    list.insert(1, nullptr);
    list.prepend(nullptr);
    list.append(nullptr);
    const MessageLog log;
    QCOMPARE(m_format.encode(list),
        written(writtenTrack("file:///m/a.ogg", "A", "1000") + writtenTrack("file:///m/b.ogg", "B", "2000")));
    QCOMPARE(log.messages(), QStringList());
}

void TestXSPFPlaylistFormat::roundTrip()
{
    const QString gone = m_music.filePath("gone.ogg");
    const Records records({{"A", m_music.filePath("a.ogg"), 1}, {"B", "b.ogg", 2}, {"Gone", gone, 3},
        {"Radio", "http://radio.example/live?a=1&b=2", 0}, {"A again", m_music.filePath("a.ogg"), 1},
        {"Blank", " lead.ogg", 4}, {"Hash", m_music.filePath("#hash.ogg"), 5}, {"É", "é.ogg", 6},
        {"Percent", m_music.filePath("100%.ogg"), 7}, {"And", "a&b.ogg", 8}, {"Colon", "colon:name.ogg", 9},
        {"Marks", "q?h#.ogg", 10}, {"Control", m_music.filePath("ctl\x01.ogg"), 11}, {"Sub", "sub/c.ogg", 12},
        {"Folder", "sub", 0}});
    const MessageLog log;
    // Fourteen of the fifteen entries come back, gone.ogg being dropped by decode. " lead.ogg"
    // survives here, unlike in a PLS playlist, because its blank is written as %20.
    QCOMPARE(m_format.decode(m_format.encode(records.list())),
        entryPaths(m_music,
            {"a.ogg", "b.ogg", "http://radio.example/live?a=1&b=2", "a.ogg", " lead.ogg", "#hash.ogg",
                "é.ogg", "100%.ogg", "a&b.ogg", "colon:name.ogg", "q?h#.ogg", "ctl\x01.ogg", "sub/c.ogg",
                "sub"}));
    // The warning quotes the playlist, where the absolute path has become a file URI.
    QCOMPARE(log.messages(),
        MessageLog::warnings({"File " + QUrl::fromLocalFile(gone).toString() + " does not exist"}));
}

void TestXSPFPlaylistFormat::editsUnderBase_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("location");
    // The entry is sub/c.ogg in the music folder. Under a base of sub/ the shortest name for it is
    // c.ogg; writing sub/c.ogg there would mean sub/sub/c.ogg.
    QTest::newRow("a local folder: relative to it") << uri("sub/") << "c.ogg";
    QTest::newRow("a folder of another host: an absolute file URI")
        << "file://server/share/" << uri("sub/c.ogg");
    QTest::newRow("a stream's folder: an absolute file URI") << "http://h/d/" << uri("sub/c.ogg");
}

// A relative path put in a trackList under an xml:base names the same
// file.
void TestXSPFPlaylistFormat::editsUnderBase()
{
    QFETCH(QString, base);
    QFETCH(QString, location);

    // The same start is part of the input and of the expected result, so an edit that touched the
    // base or the lines before the tracks would fail the comparison.
    const QString start = header + "\n<trackList xml:base=\"" + base + "\">\n";
    QString text = start + track("old.ogg") + "\n</trackList></playlist>";
    const Records records({{"C", "sub/c.ogg", 0}});
    QList<PlaylistTextEdit> edits;
    const MessageLog log;
    QVERIFY(m_format.replaceEdits(text, records.list(), &edits));
    QCOMPARE(log.messages(), QStringList());
    // Positions refer to the text before any edit. Going from the last edit to the first keeps the
    // earlier positions valid, and the signed index lets the loop end at -1, also when there are
    // no edits.
    for (qsizetype index = edits.size() - 1; index >= 0; --index)
        text.replace(edits.at(index).position, edits.at(index).removed, edits.at(index).inserted);
    // The entry's length of 0 gives no duration. The track is indented by four blanks, not by
    // eight as in written, because the trackList here starts at the margin.
    QCOMPARE(text,
        start + "    <track>\n        <location>" + location
            + "</location>\n        <title>C</title>\n    </track>\n</trackList></playlist>");
}

// QtTest's main without a GUI application is enough, as nothing here needs a display.
QTEST_GUILESS_MAIN(TestXSPFPlaylistFormat)
#include "tst_xspfplaylistformat.moc"
