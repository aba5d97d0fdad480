// SPDX-License-Identifier: MIT
// Every format's entry interfaces: each entry as the playlist holds it,
// missing ones in their place, with the playlist's title and length, and
// decode's paths and warnings for the same text; streamed, each in its turn.
#include "builtformat.h"
#include "messagelog.h"
#include "playlistentryreader.h"
#include "playlistentrystream.h"
#include "playlistformat.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Feeds one playlist text to readEntries, decode and streamEntries of the same plugin object and
// holds all three results against one expected list. Entries are compared as the text that
// describe makes of them, warnings as the messages a MessageLog collected during each call. The
// files and the current directory set up in initTestCase decide which entries exist, and the data
// rows build their expected paths from m_folder, so that step has to come first. Declaring the
// metatype lets a list of entries be a column of test data.
Q_DECLARE_METATYPE(QList<PlaylistEntry>)

namespace {

// An entry of a playlist to write: its location and, where not null, its
// title and length.
struct Written
{
    QString location;
    // A null title makes the M3U, PLS and XSPF writers leave out the length too; CSV still writes
    // both fields, the title empty.
    QString title;
    // In seconds; -1 stands for an unknown length.
    int length = -1;
};

// The text of a playlist of the format that names the entries as given.
QString playlistOf(const QString &extension, const QList<Written> &entries)
{
    QStringList lines;
    if (extension == "csv") {
        for (const Written &entry : entries)
            lines << entry.title + ";" + entry.location + ";" + QString::number(entry.length);
    } else if (extension == "m3u") {
        lines << "#EXTM3U";
        for (const Written &entry : entries) {
            // Without a title the whole #EXTINF line is dropped, and the location stands alone.
            if (!entry.title.isNull())
                lines << QString("#EXTINF:%1,%2").arg(entry.length).arg(entry.title);
            lines << entry.location;
        }
    } else if (extension == "pls") {
        lines << "[playlist]";
        for (int index = 0; index < entries.size(); ++index) {
            // The keys count from 1, so the entry at index 0 becomes File1, Title1 and Length1.
            lines << QString("File%1=%2").arg(index + 1).arg(entries[index].location);
            if (!entries[index].title.isNull())
                lines << QString("Title%1=%2").arg(index + 1).arg(entries[index].title)
                      << QString("Length%1=%2").arg(index + 1).arg(entries[index].length);
        }
        lines << QString("NumberOfEntries=%1").arg(entries.size()) << "Version=2";
    } else {
        // Any extension other than the three above ends up here.
        lines << "<?xml version=\"1.0\"?>"
              << "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>";
        for (const Written &entry : entries) {
            // The title after the location, as some players write it.
            QString track = "<track><location>" + entry.location.toHtmlEscaped() + "</location>";
            // XSPF counts in milliseconds: 215 becomes 215000, and an unknown length is written as
            // -1000, which the reader has to turn back into -1. The widening to qint64 comes
            // before the multiplication, so a large length cannot overflow int.
            if (!entry.title.isNull())
                track += "<title>" + entry.title.toHtmlEscaped() + "</title>"
                    + QString("<duration>%1</duration>").arg(qint64(entry.length) * 1000);
            lines << track + "</track>";
        }
        lines << "</trackList></playlist>";
    }
    return lines.join('\n');
}

// The entries of a stream, each with the warnings sent before it came.
struct StreamedEntries : PlaylistEntryReceiver
{
    explicit StreamedEntries(const MessageLog &log)
        : log(log)
    {}

    // Takes a snapshot of the log at the moment an entry arrives. The snapshots are cumulative:
    // each holds every message logged so far, not just those since the previous entry. One is
    // added per entry, so both lists share their indexes.
    void receive(const PlaylistEntry &entry) override
    {
        entries << entry;
        warningsBefore << log.messages();
        // Once false it stays false, so a single call from another thread is enough to fail the
        // check.
        onCallingThread &= QThread::currentThread() == qApp->thread();
    }

    // A reference, so that receive sees messages logged after construction; the log must outlive
    // this object.
    const MessageLog &log;
    QList<PlaylistEntry> entries;
    QList<QStringList> warningsBefore;
    bool onCallingThread = true;
};

// One line per entry, for example "gone.wav -> /folder/gone.wav missing [Gone] 10", so that a
// failed comparison shows readable text. A null title prints as "(no title)" and an empty one as
// "[]", which keeps the two apart.
QString describe(const QList<PlaylistEntry> &entries)
{
    QStringList described;
    for (const PlaylistEntry &entry : entries)
        described << QString("%1 -> %2 %3 [%4] %5")
                         .arg(entry.location, entry.resolved.isNull() ? "(none)" : entry.resolved,
                             entry.exists ? "there" : "missing",
                             entry.title.isNull() ? "(no title)" : entry.title)
                         .arg(entry.length);
    return described.join('\n');
}

} // namespace

class TestEntryReading : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void bothInterfaces_data();
    void bothInterfaces();
    void entriesAsHeld_data();
    void entriesAsHeld();
    void noPlaylistGivesNoEntries_data();
    void noPlaylistGivesNoEntries();

private:
    QTemporaryDir m_root;
    QString m_folder;
    // Saved in initTestCase before the directory changes, and restored in cleanupTestCase.
    QString m_previousDirectory;
};

// The playlists' folder holds song.wav and sub/inner.wav; it is the current
// directory, as hosts make it.
void TestEntryReading::initTestCase()
{
    QVERIFY(m_root.isValid());
    // The canonical path has its symbolic links resolved, as has the current directory the system
    // reports; expected paths built on a linked temporary folder could differ from the readers'
    // answers in spelling alone.
    m_folder = QDir(m_root.path()).canonicalPath();
    QVERIFY(QDir(m_folder).mkpath("sub"));
    // The files stay empty, as the entries only need them to exist.
    for (const char *name : {"song.wav", "sub/inner.wav"}) {
        QFile file(QDir(m_folder).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    m_previousDirectory = QDir::currentPath();
    // Relative entries such as "song.wav" resolve against the current directory and would count as
    // missing without this.
    QVERIFY(QDir::setCurrent(m_folder));
}

// Leaves the temporary folder before the destructor of m_root removes it.
void TestEntryReading::cleanupTestCase()
{
    QDir::setCurrent(m_previousDirectory);
}

void TestEntryReading::bothInterfaces_data()
{
    QTest::addColumn<QString>("extension");
    for (const char *extension : {"csv", "m3u", "pls", "xspf"})
        QTest::newRow(extension) << extension;
}

// A host that asks for PlaylistFormat gets the same object as before; one
// that asks for the entries gets them from the same plugin object.
void TestEntryReading::bothInterfaces()
{
    QFETCH(QString, extension);
    QObject &plugin = builtPlugin(extension);
    QVERIFY(qobject_cast<PlaylistFormat *>(&plugin));
    QVERIFY(qobject_cast<PlaylistEntryReader *>(&plugin));
    QVERIFY(qobject_cast<PlaylistEntryStream *>(&plugin));
    // Equal addresses show that repeated loading leads to one and the same plugin object.
    QCOMPARE(qobject_cast<PlaylistFormat *>(&plugin), &builtFormat(extension));
}

void TestEntryReading::entriesAsHeld_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<PlaylistEntry>>("expected");

    const QString song = m_folder + "/song.wav";
    const QString inner = m_folder + "/sub/inner.wav";
    const QString gone = m_folder + "/gone.wav";
    const QString stream = "http://radio.example/live";
    // Covers a file that exists, a missing one, a stream, an absolute path without a title, and a
    // relative path to that same file, which must stay a separate entry.
    const QList<Written> written{{"song.wav", "Hand title", 215}, {"gone.wav", "Gone", 10},
        {stream, "Station", -1}, {inner, QString(), -1}, {"sub/inner.wav", "Again", 61}};
    // Each row gives the location as written, the resolved path, whether it exists, the title and
    // the length. The missing file still has a resolved path, and the stream counts as existing
    // with its URL as the path.
    const QList<PlaylistEntry> held{{"song.wav", song, true, "Hand title", 215},
        {"gone.wav", gone, false, "Gone", 10}, {stream, stream, true, "Station", -1},
        {inner, inner, true, QString(), -1}, {"sub/inner.wav", inner, true, "Again", 61}};
    for (const char *extension : {"csv", "m3u", "pls", "xspf"})
        QTest::addRow("%s: titles, lengths, a missing entry in its place", extension)
            << extension << playlistOf(extension, written) << held;

    QTest::newRow("m3u: #EXTINF without a title, and plain lines")
        << "m3u"
        << "#EXTM3U\n#EXTINF:-1,\nsong.wav\nsub/inner.wav"
        << QList<PlaylistEntry>{
               {"song.wav", song, true, QString(), -1}, {"sub/inner.wav", inner, true, QString(), -1}};
    // The title runs from the first comma to the end of the line, so the second comma belongs to
    // it. The 12 followed by an attribute is expected to give no length.
    QTest::newRow("m3u: the title after the first comma, attributes before it")
        << "m3u"
        << "#EXTM3U\n#EXTINF:12 tvg-id=\"x\",A, B\nsong.wav"
        << QList<PlaylistEntry>{{"song.wav", song, true, "A, B", -1}};
    QTest::newRow("m3u: lengths of 0, below 0 and none unknown, 1 second kept")
        << "m3u"
        << "#EXTM3U\n#EXTINF:0,Zero\nsong.wav\n#EXTINF:-5,Below\nsong.wav\n#EXTINF:,None\nsong.wav\n"
           "#EXTINF:1,One\nsong.wav"
        << QList<PlaylistEntry>{{"song.wav", song, true, "Zero", -1}, {"song.wav", song, true, "Below", -1},
               {"song.wav", song, true, "None", -1}, {"song.wav", song, true, "One", 1}};
    QTest::newRow("m3u: a file URI as written")
        << "m3u"
        << "file://" + song << QList<PlaylistEntry>{{"file://" + song, song, true, QString(), -1}};
    QTest::newRow("m3u: a Windows path read with slashes")
        << "m3u"
        << "#EXTM3U\n#EXTINF:3,Back\nsub\\inner.wav"
        << QList<PlaylistEntry>{{"sub\\inner.wav", inner, true, "Back", 3}};
    // Titles pair with files by number, not by position, and an empty title reads as none.
    QTest::newRow("pls: TitleN before FileN, an empty TitleN")
        << "pls"
        << "[playlist]\nTitle1=First\nFile1=song.wav\nFile2=sub/inner.wav\nTitle2=\nNumberOfEntries=2"
        << QList<PlaylistEntry>{
               {"song.wav", song, true, "First", -1}, {"sub/inner.wav", inner, true, QString(), -1}};
    // The track without a location yields no entry, so three tracks give two. The duration of 999
    // milliseconds is short of one full second and is expected as unknown, -1.
    QTest::newRow("xspf: a title of another namespace is none, nor a number in another element a "
                  "duration, a track without a location none")
        << "xspf"
        << "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\" xmlns:o=\"urn:o\"><trackList>"
           "<track><o:title>Other</o:title><location>song.wav</location><annotation>5000</annotation>"
           "</track>"
           "<track><title>No location</title></track>"
           "<track><title>T</title><duration>999</duration><location>sub/inner.wav</location></track>"
           "</trackList></playlist>"
        << QList<PlaylistEntry>{
               {"song.wav", song, true, QString(), -1}, {"sub/inner.wav", inner, true, "T", -1}};
    // The second line has no length field at all, which reads as -1 just like the "x" in the
    // first.
    QTest::newRow("csv: an empty title, a length that is no number")
        << "csv"
        << ";song.wav;x\nT;sub/inner.wav"
        << QList<PlaylistEntry>{
               {"song.wav", song, true, QString(), -1}, {"sub/inner.wav", inner, true, "T", -1}};
}

// The entries come as the playlist holds them, and decode gives the paths
// of those that are there with the very same warnings.
void TestEntryReading::entriesAsHeld()
{
    QFETCH(QString, extension);
    QFETCH(QString, text);
    QFETCH(QList<PlaylistEntry>, expected);

    QList<PlaylistEntry> entries;
    QStringList entryWarnings;
    {
        // Each call gets a log in a scope of its own, so the warnings of one reading do not mix
        // with those of the next.
        const MessageLog log;
        entries = builtEntryReader(extension).readEntries(text);
        entryWarnings = log.messages();
    }
    QCOMPARE(describe(entries), describe(expected));
    QStringList paths;
    QStringList decodeWarnings;
    {
        const MessageLog log;
        paths = builtFormat(extension).decode(text);
        decodeWarnings = log.messages();
    }
    // What decode must return follows from the same expected list: missing entries drop out, while
    // streams and repeats stay. The five shared entries give four paths, with inner.wav twice.
    QStringList there;
    for (const PlaylistEntry &entry : expected) {
        if (entry.exists)
            there << entry.resolved;
    }
    QCOMPARE(paths, there);
    QCOMPARE(entryWarnings, decodeWarnings);

    // Streamed, every entry comes on the calling thread in its turn: after
    // the warnings of the entries before it and its own, and before those
    // of the entries after it.
    auto *stream = qobject_cast<PlaylistEntryStream *>(&builtPlugin(extension));
    QVERIFY(stream);
    // Declared before streamed, which refers to it, and so destroyed after it.
    const MessageLog log;
    StreamedEntries streamed(log);
    QVERIFY(stream->streamEntries(text, &streamed));
    QCOMPARE(describe(streamed.entries), describe(expected));
    QCOMPARE(log.messages(), decodeWarnings);
    QVERIFY(streamed.onCallingThread);
    // The comparison of descriptions above has already established that as many entries arrived as
    // expected, which keeps the indexes into warningsBefore in range.
    for (qsizetype index = 0; index < expected.size(); ++index) {
        if (expected[index].exists)
            continue;
        // With gone.wav at index 1, the snapshot at index 0 must not mention it yet, and the one
        // at index 1 must.
        const QString missing = "File " + expected[index].location + " does not exist";
        for (qsizetype before = 0; before < index; ++before)
            QVERIFY2(!streamed.warningsBefore[before].join('\n').contains(missing), qPrintable(missing));
        QVERIFY2(streamed.warningsBefore[index].join('\n').contains(missing), qPrintable(missing));
    }
}

void TestEntryReading::noPlaylistGivesNoEntries_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("text");
    QTest::newRow("csv") << "csv"
                         << "no separator";
    // The NUL is appended as a QChar because one inside the literal would end the string there.
    QTest::newRow("m3u") << "m3u" << QString("song.wav\n") + QChar(0);
    QTest::newRow("pls") << "pls"
                         << "File1=song.wav";
    QTest::newRow("xspf") << "xspf"
                          << "<html/>";
}

void TestEntryReading::noPlaylistGivesNoEntries()
{
    QFETCH(QString, extension);
    QFETCH(QString, text);
    QStringList entryWarnings;
    {
        const MessageLog log;
        QVERIFY(builtEntryReader(extension).readEntries(text).isEmpty());
        entryWarnings = log.messages();
    }
    {
        const MessageLog log;
        QVERIFY(builtFormat(extension).decode(text).isEmpty());
        QCOMPARE(entryWarnings, log.messages());
    }
    // Comparing the two logs alone would also pass if both were empty, so the text of the warning
    // is checked as well.
    QVERIFY(entryWarnings.join('\n').contains("Not a playlist: "));
    const MessageLog log;
    StreamedEntries streamed(log);
    // A text that is no playlist makes streamEntries return false without handing over a single
    // entry.
    QVERIFY(!qobject_cast<PlaylistEntryStream *>(&builtPlugin(extension))->streamEntries(text, &streamed));
    QVERIFY(streamed.entries.isEmpty());
    QCOMPARE(log.messages(), entryWarnings);
}

// Creates a QCoreApplication without a GUI; receive needs it, as it asks qApp for its thread.
QTEST_GUILESS_MAIN(TestEntryReading)
#include "tst_entryreading.moc"
