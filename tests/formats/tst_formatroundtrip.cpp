// SPDX-License-Identifier: MIT
// A CSV playlist read with the CSV plugin, written and read in another
// format, and written as CSV again is the same text: no format loses,
// reorders or changes an entry of an odd name on the way. The titles and
// lengths come from each file's tag, as a host's records have them.
#include "builtformat.h"
#include "fakedecoder.h"
#include "mediafile.h"
#include "messagelog.h"
#include "musicfolder.h"
#include "playlistformat.h"
#include "records.h"
#include "testhome.h"

#include <QtTest>

#include <algorithm>

namespace {

using Entry = Records::Entry;

// The entries of paths, each with the title and length of its file's tag.
QList<Entry> entriesOf(const QStringList &paths, const QList<Entry> &tagged)
{
    QList<Entry> entries;
    for (const QString &path : paths) {
        const auto entry = std::find_if(
            tagged.begin(), tagged.end(), [&](const Entry &candidate) { return candidate.path == path; });
        entries.append(entry == tagged.end() ? Entry{QString(), path, 0} : *entry);
    }
    return entries;
}

} // namespace

class TestFormatRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void csvThroughFormat_data();
    void csvThroughFormat();

private:
    const MusicFolder m_music{
        {"first.ogg", "last.ogg", "a  b c.ogg", " lead.ogg", "end.ogg ", "100% 50%25.ogg", "#1 hit#.ogg",
            "é ü 日本 \U0001F3B5.ogg", "-dash.ogg", "--help.ogg", "a,b=c&d'e\"f[g]?.ogg", "colon:name.ogg",
            "back\\slash\t.ogg", "sub/deep b.ogg"},
        {"sub"}};
    // Titles come from the tag alone.
    const TestHome m_home{"[PlayList]\ntitle_format=%t\n"};
};

void TestFormatRoundTrip::init()
{
    FakeDecoder::reset();
}

void TestFormatRoundTrip::csvThroughFormat_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("name");

    const QList<QPair<const char *, QString>> names{{"blanks inside", "a  b c.ogg"},
        {"a leading blank", " lead.ogg"}, {"a trailing blank", "end.ogg "},
        {"percent signs", "100% 50%25.ogg"}, {"hashes", "#1 hit#.ogg"},
        {"non-ASCII", "é ü 日本 \U0001F3B5.ogg"}, {"a leading dash", "-dash.ogg"},
        {"two leading dashes", "--help.ogg"}, {"the marks CSV allows", "a,b=c&d'e\"f[g]?.ogg"},
        {"a colon", "colon:name.ogg"}, {"a backslash and a tab", "back\\slash\t.ogg"},
        {"a folder", "sub/deep b.ogg"}};
    for (const QString extension : {"m3u", "pls", "xspf"}) {
        for (const auto &[label, name] : names) {
            // PLS drops the blanks around a value, and its writer refuses
            // such a path, as its own test shows.
            if (extension == "pls" && name.endsWith(' '))
                continue;
            QTest::addRow("%s, %s", qPrintable(extension), label) << extension << name;
        }
    }
}

void TestFormatRoundTrip::csvThroughFormat()
{
    QFETCH(QString, extension);
    QFETCH(QString, name);

    // The odd name between two plain ones, so that a lost or split entry
    // shows.
    const QList<Entry> tagged{{"First; one", m_music.filePath("first.ogg"), 61},
        {"Odd " + name, m_music.filePath(name), 62}, {"Last\nline", m_music.filePath("last.ogg"), 0}};
    PlaylistFormat &csv = builtFormat("csv");
    PlaylistFormat &format = builtFormat(extension);
    const Records records(tagged);
    const QString text = csv.encode(records.list());

    QStringList paths;
    {
        // The CSV reader's diagnostics are its own test's business.
        const MessageLog csvDiagnostics;
        paths = csv.decode(text);
    }
    const Records read(entriesOf(paths, tagged));
    const MessageLog log;
    const QString written = format.encode(read.list());
    const Records readBack(entriesOf(format.decode(written), tagged));
    QCOMPARE(log.messages(), QStringList());
    QCOMPARE(csv.encode(readBack.list()), text);
}

QTEST_GUILESS_MAIN(TestFormatRoundTrip)
#include "tst_formatroundtrip.moc"
