// SPDX-License-Identifier: MIT
// Loads each built plugin alone as a host does. This executable is the host:
// it exports its tag source and its copy of the entry record to the plugins.
#include "builtplugin.h"
#include "fakedecoder.h"
#include "mediafile.h"
#include "messagelog.h"
#include "musicfolder.h"
#include "playlistformat.h"
#include "testhome.h"

#include <QtTest>

namespace {

using VerificationFunction = const char *(*)();
using InstanceFunction = QObject *(*)();

// Each playlist's text, in the given locations, of an entry tagged
// "Band - Song" of 215 seconds and of a missing entry gone.ogg without tag.
QString csvText(const QString &song, const QString &missing)
{
    // Lengths are in seconds here, and an entry without a tag gets its file name as title and 0 as
    // length. The last line has no line break, which matters because the tests compare the whole
    // text.
    return "Band - Song;" + song + ";215\ngone.ogg;" + missing + ";0";
}

QString m3uText(const QString &song, const QString &missing)
{
    // An unknown length is -1 in this format, not the 0 of the CSV text.
    return "#EXTM3U\n#EXTINF:215,Band - Song\n" + song + "\n#EXTINF:-1,gone.ogg\n" + missing;
}

QString plsText(const QString &song, const QString &missing)
{
    // Entries are numbered from 1, and NumberOfEntries counts the missing file too, hence 2.
    return "[playlist]\nFile1=" + song + "\nTitle1=Band - Song\nLength1=215\nFile2=" + missing
        + "\nTitle2=gone.ogg\nLength2=-1\nNumberOfEntries=2\nVersion=2";
}

QString xspfText(const QString &song, const QString &missing)
{
    // Durations are in milliseconds, so 215 seconds become 215000; the untagged entry has no
    // duration element at all. The indentation is part of the comparison, so the literals must
    // keep their spaces.
    return "<?xml version=\"1.0\"?>\n<playlist xmlns=\"http://xspf.org/ns/0/\" version=\"1\">\n    "
           "<trackList>\n"
           "        <track>\n            <location>"
        + song
        + "</location>\n            <title>Band - Song</title>\n            <duration>215000</duration>\n"
          "        </track>\n        <track>\n            <location>"
        + missing
        + "</location>\n            <title>gone.ogg</title>\n        </track>\n    "
          "</trackList>\n</playlist>\n";
}

QString fileUri(const QString &path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

} // namespace

class TestPluginLoading : public QObject
{
    Q_OBJECT

private slots:
    // Every case runs for each plugin.
    void initTestCase_data();
    // QtTest calls this before every test function and row, so no test sees a tag left by another.
    void init();

    void verificationTextOccursOnce();
    void loadsTheWayOfQt4();
    void unloadingLeavesTheObjectAlive();
    void loadsWithPluginLoader();
    void keptTextsOutliveThePlugin();

private:
    // Not a slot, so QtTest does not run it as a test of its own; the two loading tests call it.
    void useThroughInterface(PlaylistFormat *format);

    // The defaults: no settings file.
    const TestHome m_home;
    // Must stay declared above the two paths, since members are initialised in declaration order
    // and both paths are built from it. Only song.ogg is listed; gone.ogg is deliberately not.
    const MusicFolder m_music{{"song.ogg"}};
    const QString m_song = m_music.filePath(QStringLiteral("song.ogg"));
    const QString m_missing = m_music.filePath(QStringLiteral("gone.ogg"));
};

void TestPluginLoading::init()
{
    FakeDecoder::reset();
    FileTag::Fields fields;
    fields.title = QStringLiteral("Song");
    fields.artist = QStringLiteral("Band");
    fields.length = 215;
    // The tag is stored under the exact path the entries are made with. Nothing is set for
    // gone.ogg, which is why its expected title is the bare file name.
    FakeDecoder::setTag(m_song, FileTag(fields));
}

void TestPluginLoading::initTestCase_data()
{
    // These are global columns: each row repeats the whole set of tests, and the tests read them
    // with QFETCH_GLOBAL rather than QFETCH.
    QTest::addColumn<QString>("pluginPath");
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QStringList>("extensions");
    // What encode writes for the tagged song and the missing entry, and what
    // decode then warns.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("warnings");

    const QString csv = csvText(m_song, m_missing);
    const QString missingWarning = "File " + m_missing + " does not exist";
    // The CSV row expects three more messages than the others, ahead of the warning. The list is
    // compared in order, so it follows the order in which decode reports.
    QTest::newRow("CSV") << QStringLiteral(CSV_PLUGIN_PATH) << QByteArray("CSVPlaylistFormat")
                         << QStringList{"csv"} << csv
                         << QStringList{
                                "CONTENTS: " + csv, "SONG: Band - Song", "SONG: gone.ogg", missingWarning};
    QTest::newRow("M3U") << QStringLiteral(M3U_PLUGIN_PATH) << QByteArray("M3UPlaylistFormat")
                         << QStringList{"m3u", "m3u8"} << m3uText(m_song, m_missing)
                         << QStringList{missingWarning};
    QTest::newRow("PLS") << QStringLiteral(PLS_PLUGIN_PATH) << QByteArray("PLSPlaylistFormat")
                         << QStringList{"pls"} << plsText(m_song, m_missing) << QStringList{missingWarning};
    // The locations in the text are URIs, so the warning names the URI as well, while decode is
    // still expected to return a plain path.
    QTest::newRow("XSPF") << QStringLiteral(XSPF_PLUGIN_PATH) << QByteArray("XSPFPlaylistFormat")
                          << QStringList{"xspf"} << xspfText(fileUri(m_song), fileUri(m_missing))
                          << QStringList{"File " + fileUri(m_missing) + " does not exist"};
}

void TestPluginLoading::verificationTextOccursOnce()
{
    QFETCH_GLOBAL(QString, pluginPath);
    QFile plugin(pluginPath);
    QVERIFY(plugin.open(QIODevice::ReadOnly));
    // Searches the raw bytes of the file without loading it, as a scan for the pattern would. The
    // copy of the text in this executable does not count, since only the plugin's file is read.
    QCOMPARE(plugin.readAll().count("pattern=QT_PLUGIN_VERIFICATION_DATA"), 1);
}

void TestPluginLoading::loadsTheWayOfQt4()
{
    QFETCH_GLOBAL(QString, pluginPath);
    QFETCH_GLOBAL(QByteArray, className);
    QFETCH_GLOBAL(QStringList, extensions);
    QLibrary library(pluginPath);
    // Every symbol at once: the tag source must come from this process.
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    // With all symbols resolved at load, a symbol that this process fails to supply shows up here
    // with its name in the error string, not later in the middle of a call.
    QVERIFY2(library.load(), qPrintable(library.errorString()));

    // The two functions are looked up by their plain C names. A name that is not found resolves to
    // null, so both pointers are checked before either is called.
    const auto verification
        = reinterpret_cast<VerificationFunction>(library.resolve("qt_plugin_query_verification_data"));
    const auto instance = reinterpret_cast<InstanceFunction>(library.resolve("qt_plugin_instance"));
    QVERIFY(verification);
    QVERIFY(instance);

    const char *text = verification();
    QCOMPARE(QByteArray(text).split('\n'), builtVerificationLines());

    QObject *object = instance();
    QVERIFY(object);
    // Repeated calls must hand out the same object as long as it lives.
    QCOMPARE(instance(), object);
    QCOMPARE(verification(), text);
    QCOMPARE(object->metaObject()->className(), className.constData());
    auto *format = qobject_cast<PlaylistFormat *>(object);
    QVERIFY(format);
    // Asks for the interface by its class name as well, and compares as void pointers so that the
    // very address of the interface part is checked.
    QCOMPARE(object->qt_metacast("PlaylistFormat"), static_cast<void *>(format));
    useThroughInterface(format);

    // A deleted object is replaced by a fresh one, not handed out again.
    object->setObjectName(QStringLiteral("deleted"));
    // The host owns the object and deletes it through the interface pointer; the library must then
    // notice that its object is gone.
    delete format;
    // A new object may be given the old address, so comparing pointers would prove nothing. The
    // name set above tells them apart: a fresh object has none.
    QObject *fresh = instance();
    QVERIFY(fresh);
    QVERIFY(fresh->objectName().isEmpty());
    QCOMPARE(qobject_cast<PlaylistFormat *>(fresh)->getExtensions(), extensions);
    QCOMPARE(instance(), fresh);

    // Deleted before the unload, because the destructor's code is in the library.
    delete fresh;
    QVERIFY(library.unload());
}

void TestPluginLoading::unloadingLeavesTheObjectAlive()
{
    QFETCH_GLOBAL(QString, pluginPath);
    QLibrary library(pluginPath);
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    const auto instance = reinterpret_cast<InstanceFunction>(library.resolve("qt_plugin_instance"));
    QVERIFY(instance);
    // The guarded pointer becomes null if anything destroys the object, so it can show below that
    // the unload did not.
    QPointer<QObject> object = instance();
    object->setObjectName(QStringLiteral("kept"));

    QVERIFY(library.unload());
    // Only QtCore is asked here: the object's own code left with the library,
    // so the object is left to the process, as a host that unloads would.
    QVERIFY(object);
    // objectName is not virtual and runs in QtCore. A virtual call or a delete here would jump
    // into code that is no longer mapped.
    QCOMPARE(object->objectName(), QStringLiteral("kept"));

    QVERIFY(library.load());
    // Resolved again because the library may now be at another address, which makes the earlier
    // function pointer stale.
    const auto reloaded = reinterpret_cast<InstanceFunction>(library.resolve("qt_plugin_instance"));
    QObject *fresh = reloaded();
    // An empty name shows that the library started over with new static data; had it stayed
    // loaded, the object named "kept" would come back.
    QVERIFY(fresh->objectName().isEmpty());
    delete fresh;
    QVERIFY(library.unload());
}

void TestPluginLoading::loadsWithPluginLoader()
{
    QFETCH_GLOBAL(QString, pluginPath);
    QPluginLoader loader(pluginPath);
    // The metadata is read from the plugin file, so the interface identifier is checked before any
    // object is made.
    QCOMPARE(loader.metaData().value(QStringLiteral("IID")).toString(),
        QStringLiteral("PlaylistFormatInterface/1.0"));
    // Loads the library when needed and returns null on failure, with the reason in errorString.
    QObject *object = loader.instance();
    QVERIFY2(object, qPrintable(loader.errorString()));
    QCOMPARE(loader.instance(), object);
    auto *format = qobject_cast<PlaylistFormat *>(object);
    QVERIFY(format);
    useThroughInterface(format);

    // Unlike QLibrary, QPluginLoader deletes its root object when it unloads. The guard must
    // therefore be null afterwards, and neither object nor format may be used again.
    QPointer<QObject> guard = object;
    QVERIFY(loader.unload());
    QVERIFY(!guard);
}

// A host may keep the texts a plugin gave it after it has unloaded the
// plugin: none of them may live in the library's data.
void TestPluginLoading::keptTextsOutliveThePlugin()
{
    QFETCH_GLOBAL(QString, pluginPath);
    QFETCH_GLOBAL(QByteArray, className);
    QFETCH_GLOBAL(QStringList, extensions);
    QFETCH_GLOBAL(QString, text);
    // Declared outside the block so that they outlive the library that filled them.
    QString name;
    QStringList keptExtensions;
    QString encoded;
    QStringList paths;
    {
        QLibrary library(pluginPath);
        QVERIFY2(library.load(), qPrintable(library.errorString()));
        const auto instance = reinterpret_cast<InstanceFunction>(library.resolve("qt_plugin_instance"));
        QVERIFY(instance);
        auto *format = qobject_cast<PlaylistFormat *>(instance());
        QVERIFY(format);
        name = format->name();
        keptExtensions = format->getExtensions();
        MediaFile entry(m_song);
        MediaFile missing(m_missing);
        encoded = format->encode({&entry, &missing});
        // Takes the messages of decode, which are not checked here; useThroughInterface compares
        // them.
        const MessageLog quiet;
        paths = format->decode(encoded);
        delete format;
        // Explicit, because destroying a QLibrary does not unload it, and the test would then
        // prove nothing.
        QVERIFY(library.unload());
    }

    // Read here and released at the end, with the library's memory gone.
    QCOMPARE(name, QString::fromLatin1(className));
    QCOMPARE(keptExtensions, extensions);
    QCOMPARE(encoded, text);
    // Two entries went in and one path comes out, since decode leaves out the file that does not
    // exist.
    QCOMPARE(paths, QStringList{m_song});
}

// Runs one round trip against the row's expected values. The caller must still have the library
// loaded and keeps ownership of the format. A failed check returns from this helper only, though
// QtTest still records the failure.
void TestPluginLoading::useThroughInterface(PlaylistFormat *format)
{
    QFETCH_GLOBAL(QByteArray, className);
    QFETCH_GLOBAL(QStringList, extensions);
    QFETCH_GLOBAL(QString, text);
    QFETCH_GLOBAL(QStringList, warnings);
    QCOMPARE(format->name(), QString::fromLatin1(className));
    for (const QString &extension : extensions)
        QVERIFY(format->hasFormat(extension));

    MediaFile entry(m_song);
    MediaFile missing(m_missing);

    QCOMPARE(format->encode({&entry, &missing}), text);
    // Created after encode, so that the list holds only what decode reports.
    const MessageLog log;
    // Decodes the expected text rather than the encoded one, so each direction is held to the same
    // fixed text.
    const QStringList paths = format->decode(text);
    QCOMPARE(log.messages(), MessageLog::warnings(warnings));
    QCOMPARE(paths, QStringList{m_song});
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included after it because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPluginLoading)
#include "tst_pluginloading.moc"
