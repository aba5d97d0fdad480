// SPDX-License-Identifier: MIT
// The changes that the M3U, PLS and XSPF plugins make to an existing playlist's
// text, as the built plugins make them.
#include "builtformat.h"
#include "mediafile.h"
#include "messagelog.h"
#include "playlisteditor.h"
#include "records.h"
#include "testhome.h"

#include <QtTest>

namespace {

using Entry = Records::Entry;

// Looks the editor up through the plugin's meta-object, so a plugin that lacks the interface gives
// null. A reference cannot carry that, hence qFatal, which ends the whole run and not just one
// row.
PlaylistEditor &builtEditor(const QString &extension)
{
    auto *editor = qobject_cast<PlaylistEditor *>(&builtPlugin(extension));
    if (!editor)
        qFatal("the %s plugin offers no PlaylistEditor", qPrintable(extension));
    return *editor;
}

} // namespace

Q_DECLARE_METATYPE(Entry)

class TestPlaylistEditing : public QObject
{
    Q_OBJECT

private slots:
    void edits_data();
    void edits();

private:
    // The expected texts contain the bare title "New", which holds only while titles are made from
    // the tag's title alone.
    const TestHome m_home{"[PlayList]\ntitle_format=%t\n"};
};

// Rows give the whole text before and after, so a change to a line that should have been left
// alone fails as well. A null changed text stands for refusal; an empty one would mean a
// successful edit that leaves nothing.
void TestPlaylistEditing::edits_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("append"); // else the entries replace the old ones
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("changed"); // null: refused, with the warning
    QTest::addColumn<QString>("warning");

    const QString m3u = QStringLiteral("m3u");
    const QString pls = QStringLiteral("pls");
    const QString xspf = QStringLiteral("xspf");
    const QString none;
    // Each row's entry: /m/new.ogg titled "New", 3 seconds long.
    const QString newEntry = QStringLiteral("#EXTINF:3,New\n/m/new.ogg\n");
    // The last line has no break, so one is added before the new entry. Added lines end in LF even
    // where the old ones end in CR LF.
    QTest::newRow("M3U append: after the last line, CR LF kept")
        << m3u << true << "#EXTM3U\r\n/m/a.ogg\r\n# the end"
        << "#EXTM3U\r\n/m/a.ogg\r\n# the end\n" + newEntry << none;
    // The text changes in two places, at its start and at its end, so this row also depends on the
    // order in which the edits are applied.
    QTest::newRow("M3U append: #EXTM3U first where it lacks") << m3u << true << "/m/a.ogg\n"
                                                              << "#EXTM3U\n/m/a.ogg\n" + newEntry << none;
    // Appending does not look for the location among the old entries, and #EXTGRP is not copied to
    // the new one.
    QTest::newRow("M3U append: an entry already there, added again without its directives")
        << m3u << true << "#EXTM3U\n#EXTGRP:Jazz\n#EXTINF:9,Old\n/m/new.ogg\n"
        << "#EXTM3U\n#EXTGRP:Jazz\n#EXTINF:9,Old\n/m/new.ogg\n" + newEntry << none;
    // The old /m/new.ogg line matches the new entry in spite of its leading blanks, so
    // #EXTGRP:Jazz is kept while #EXTINF:9,Old gives way to the new one. #EXTGRP:Rock belongs to
    // /m/a.ogg and goes with it.
    QTest::newRow("M3U replace: the playlist's own lines stay, an entry's directives with it")
        << m3u << false
        << "#EXTM3U\n#PLAYLIST:Road\n# mine\n#EXTGRP:Rock\n#EXTINF:1,A\n/m/a.ogg\n"
           "#EXTGRP:Jazz\n#EXTINF:9,Old\n  /m/new.ogg\n# the end\n"
        << "#EXTM3U\n#PLAYLIST:Road\n# mine\n#EXTGRP:Jazz\n" + newEntry + "# the end\n"
        << none;
    // Its entries' lines start at its first line, and a directive of an
    // entry whose location goes goes with it.
    QTest::newRow("M3U replace: no header, an entry first")
        << m3u << false << "/m/a.ogg\n#EXTINF:2,B\n/m/b.ogg\n"
        << "#EXTM3U\n" + newEntry << none;
    // #EXTGRP:Rock is the first line, yet it belongs to the entry below it and not to the
    // playlist, so it is not kept.
    QTest::newRow("M3U replace: no header, directives first")
        << m3u << false << "#EXTGRP:Rock\n#EXTINF:1,A\n/m/a.ogg\n"
        << "#EXTM3U\n" + newEntry << none;
    // A plain search for "File1=" or "NumberOfEntries=" would hit the comment lines first.
    QTest::newRow("PLS replace: comments with keys in them stay")
        << pls << false
        << "[playlist]\n; File1=/m/old.ogg\n# NumberOfEntries=7\nFile1=/m/a.ogg\nNumberOfEntries=1\n"
        << "[playlist]\n; File1=/m/old.ogg\n# NumberOfEntries=7\nFile1=/m/new.ogg\nTitle1=New\nLength1=3\n"
           "NumberOfEntries=1\n"
        << none;
    // QStringLiteral takes its length from the array, so the NUL stays in the text; a conversion
    // from const char * would stop there.
    QTest::newRow("M3U: no playlist") << m3u << false << QStringLiteral("#EXTM3U\n/m/a\0.ogg\n") << QString()
                                      << "Not a playlist: line 2: a NUL character";
    // The highest number is 4, so the new entry is File5. The count is of File keys, here 1, 4 and
    // 5, so it becomes 3, neither 5 nor the old 9 plus one. It is changed where it stands, ahead
    // of the entries.
    QTest::newRow("PLS append: numbered on from the highest, counted, after the last entry key")
        << pls << true
        << "[playlist]\n; "
           "mine\nNumberOfEntries=9\nFile1=/m/a.ogg\nFile4=/m/b.ogg\nTitle4=B\nX-Key=x\nVersion=2\n"
        << "[playlist]\n; mine\nNumberOfEntries=3\nFile1=/m/a.ogg\nFile4=/m/b.ogg\nTitle4=B\n"
           "File5=/m/new.ogg\nTitle5=New\nLength5=3\nX-Key=x\nVersion=2\n"
        << none;
    // Both lines carry the number 1 and count as one entry: the new one is File2 and the count 2.
    QTest::newRow("PLS append: a file given twice counted once")
        << pls << true << "[playlist]\nFile1=/m/a.ogg\nFile1=/m/b.ogg\nNumberOfEntries=1\n"
        << "[playlist]\nFile1=/m/a.ogg\nFile1=/m/b.ogg\nFile2=/m/new.ogg\nTitle2=New\nLength2=3\n"
           "NumberOfEntries=2\n"
        << none;
    // A break is added after the section line before the first key. Version is not added to an
    // existing section, unlike in the blank text of the next row, which gets a complete new
    // playlist.
    QTest::newRow("PLS append: no entries, no count, no last line break")
        << pls << true << "; mine\n[playlist]"
        << "; mine\n[playlist]\nFile1=/m/new.ogg\nTitle1=New\nLength1=3\nNumberOfEntries=1\n"
        << none;
    QTest::newRow("PLS append: a blank text") << pls << true << "\n"
                                              << "[playlist]\nFile1=/m/new.ogg\nTitle1=New\nLength1=3\n"
                                                 "NumberOfEntries=1\nVersion=2\n"
                                              << none;
    // New entries take the place of the first old one and are numbered from 1. Keys of another
    // section are not the playlist's, so File1 under [other] stays.
    QTest::newRow("PLS replace: the entry keys go, the rest stays")
        << pls << false
        << "[playlist]\n; mine\nFile1=/m/a.ogg\nTitle1=A\nX-Key=x\nFile2=/m/b.ogg\nNumberOfEntries=2\n"
           "[other]\nFile1=/m/c.ogg\n"
        << "[playlist]\n; mine\nFile1=/m/new.ogg\nTitle1=New\nLength1=3\nX-Key=x\nNumberOfEntries=1\n"
           "[other]\nFile1=/m/c.ogg\n"
        << none;
    QTest::newRow("PLS: no playlist") << pls << true << "File1=/m/a.ogg\n"
                                      << QString() << "Not a playlist: no [playlist] section";

    // The comment and the title have to come through unchanged, which shows that the document is
    // edited in place and not written anew.
    const QString head = "<?xml version=\"1.0\"?>\n<!-- mine -->\n<playlist version=\"1\" "
                         "xmlns=\"http://xspf.org/ns/0/\">\n  <title>T</title>\n";
    // Six blanks match the tracks in the rows that use it. XSPF durations are in milliseconds, so
    // 3 seconds become 3000.
    const QString newTrack
        = "      <track>\n        <location>file:///m/new.ogg</location>\n"
          "        <title>New</title>\n        <duration>3000</duration>\n      </track>\n";
    // The track goes in ahead of the blanks before the end tag, so that tag keeps its own indent.
    QTest::newRow("XSPF append: before the end of the trackList, at the tracks' indent") << xspf << true
                                                                                         << head
            + "    <trackList>\n      <track><location>/m/a.ogg</location></track>\n    "
              "</trackList>\n</playlist>\n"
                                                                                         << head
            + "    <trackList>\n      <track><location>/m/a.ogg</location></track>\n" + newTrack
            + "    </trackList>\n</playlist>\n" << none;
    // The second track shares a line with the first and has no indent of its own to copy.
    QTest::newRow("XSPF append: the first track's indent, a later track on its line") << xspf << true
                                                                                      << head
            + "    <trackList>\n      <track><location>/m/a.ogg</location></track>"
              "<track><location>/m/b.ogg</location></track>\n    </trackList>\n</playlist>\n"
                                                                                      << head
            + "    <trackList>\n      <track><location>/m/a.ogg</location></track>"
              "<track><location>/m/b.ogg</location></track>\n"
            + newTrack + "    </trackList>\n</playlist>\n" << none;
    // The self-closing tag has to be opened into a start and an end tag. The new elements need the
    // x: prefix, because the document declares no default namespace and bare names would fall
    // outside XSPF. With no track to copy from, the track is set at six blanks and its elements at
    // ten.
    QTest::newRow("XSPF append: an empty trackList, prefixed")
        << xspf << true
        << "<x:playlist xmlns:x=\"http://xspf.org/ns/0/\" version=\"1\">\n  <x:trackList />\n</x:playlist>"
        << "<x:playlist xmlns:x=\"http://xspf.org/ns/0/\" version=\"1\">\n  <x:trackList>\n"
           "      <x:track>\n          <x:location>file:///m/new.ogg</x:location>\n"
           "          <x:title>New</x:title>\n          <x:duration>3000</x:duration>\n"
           "      </x:track>\n  </x:trackList>\n</x:playlist>"
        << none;
    // The old track is matched by location. Its title is replaced, while creator and image follow
    // the new duration, with &amp; still escaped.
    QTest::newRow("XSPF replace: the tracks go, a track of the same location keeps its other elements")
        << xspf << false
        << head
            + "    <trackList>\n      <track><location>/m/a.ogg</location></track>\n"
              "      <track><location>file:///m/new.ogg</location><title>Old</title><creator>C &amp; "
              "D</creator>"
              "<image>i.jpg</image></track>\n    </trackList>\n</playlist>\n"
        << head
            + "    <trackList>\n      <track>\n        <location>file:///m/new.ogg</location>\n"
              "        <title>New</title>\n        <duration>3000</duration>\n"
              "        <creator>C &amp; D</creator>\n        <image>i.jpg</image>\n      </track>\n"
              "    </trackList>\n</playlist>\n"
        << none;
    // Location, title and duration are written first, so a kept element moves behind them even if
    // it stood before the location.
    QTest::newRow("XSPF replace: a kept element before the track's location") << xspf << false
                                                                              << head
            + "    <trackList>\n      "
              "<track><creator>C</creator><location>file:///m/new.ogg</location></track>\n"
              "    </trackList>\n</playlist>\n"
                                                                              << head
            + "    <trackList>\n      <track>\n        <location>file:///m/new.ogg</location>\n"
              "        <title>New</title>\n        <duration>3000</duration>\n        <creator>C</creator>\n"
              "      </track>\n    </trackList>\n</playlist>\n" << none;
    // The trackList is still open when the playlist's end tag comes, so the text is not
    // well-formed XML and no edits are offered.
    QTest::newRow("XSPF: no playlist") << xspf << false << "<playlist version=\"1\"><trackList></playlist>"
                                       << QString() << "Not a playlist: line 1: mismatched tag";
}

// The edits, applied in turn from the last, give the changed text; a text
// that is no playlist gives none, warned as decode warns.
void TestPlaylistEditing::edits()
{
    QFETCH(QString, extension);
    QFETCH(bool, append);
    QFETCH(QString, old);
    QFETCH(QString, changed);
    QFETCH(QString, warning);

    const Records records({{QStringLiteral("New"), QStringLiteral("/m/new.ogg"), 3}});
    PlaylistEditor &editor = builtEditor(extension);
    QList<PlaylistTextEdit> edits;
    // Made before the call, so that it catches the warning of a refused text; a successful edit
    // has to leave it empty.
    const MessageLog log;
    const bool edited = append ? editor.appendEdits(old, records.list(), &edits)
                               : editor.replaceEdits(old, records.list(), &edits);
    QCOMPARE(edited, !changed.isNull());
    QCOMPARE(log.messages(), changed.isNull() ? MessageLog::warnings({warning}) : QStringList());
    QString text = old;
    // Positions count in the old text, so working backwards keeps the earlier ones valid. If
    // "#EXTM3U\n" goes in at 0 and an entry at 9, doing the first one first would shift the second
    // to 17. The index is signed, so an empty list ends the loop at once.
    for (qsizetype index = edits.size() - 1; index >= 0; --index) {
        const PlaylistTextEdit &edit = edits.at(index);
        // Edits have to come in rising order without overlap, or the backward pass would cut into
        // text already replaced. Touching edits are allowed. The guard keeps the first edit from
        // looking up index -1.
        if (index > 0)
            QVERIFY(edits.at(index - 1).position + edits.at(index - 1).removed <= edit.position);
        text.replace(edit.position, edit.removed, edit.inserted);
    }
    if (edited)
        QCOMPARE(text, changed);
}

QTEST_GUILESS_MAIN(TestPlaylistEditing)
#include "tst_playlistediting.moc"
