// Loads the built plugin as a host does. This executable is the host: it
// exports its tag source and its copy of the entry record to the plugin.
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

const QString pluginPath = QStringLiteral(CSVPLAYLIST_PLUGIN_PATH);

} // namespace

class TestPluginLoading : public QObject
{
    Q_OBJECT

private slots:
    void verificationTextOccursOnce();
    void loadsTheWayOfQt4();
    void unloadingLeavesTheObjectAlive();
    void loadsWithPluginLoader();

private:
    void useThroughInterface(PlaylistFormat *format);
};

void TestPluginLoading::verificationTextOccursOnce()
{
    QFile plugin(pluginPath);
    QVERIFY(plugin.open(QIODevice::ReadOnly));
    QCOMPARE(plugin.readAll().count("pattern=QT_PLUGIN_VERIFICATION_DATA"), 1);
}

void TestPluginLoading::loadsTheWayOfQt4()
{
    QLibrary library(pluginPath);
    // Every symbol at once: the tag source must come from this process.
    library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    QVERIFY2(library.load(), qPrintable(library.errorString()));

    const auto verification
        = reinterpret_cast<VerificationFunction>(library.resolve("qt_plugin_query_verification_data"));
    const auto instance = reinterpret_cast<InstanceFunction>(library.resolve("qt_plugin_instance"));
    QVERIFY(verification);
    QVERIFY(instance);

    const char *text = verification();
    QCOMPARE(QByteArray(text).split('\n'), builtVerificationLines());

    QObject *object = instance();
    QVERIFY(object);
    QCOMPARE(instance(), object);
    QCOMPARE(verification(), text);
    QCOMPARE(object->metaObject()->className(), "CSVPlaylistFormat");
    auto *format = qobject_cast<PlaylistFormat *>(object);
    QVERIFY(format);
    QCOMPARE(object->qt_metacast("PlaylistFormat"), static_cast<void *>(format));
    useThroughInterface(format);

    // A deleted object is replaced by a fresh one, not handed out again.
    object->setObjectName(QStringLiteral("deleted"));
    delete format;
    QObject *fresh = instance();
    QVERIFY(fresh);
    QVERIFY(fresh->objectName().isEmpty());
    QCOMPARE(qobject_cast<PlaylistFormat *>(fresh)->getExtensions(), QStringList{QStringLiteral("csv")});
    QCOMPARE(instance(), fresh);

    delete fresh;
    QVERIFY(library.unload());
}

void TestPluginLoading::unloadingLeavesTheObjectAlive()
{
    QLibrary library(pluginPath);
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    const auto instance = reinterpret_cast<InstanceFunction>(library.resolve("qt_plugin_instance"));
    QVERIFY(instance);
    QPointer<QObject> object = instance();
    object->setObjectName(QStringLiteral("kept"));

    QVERIFY(library.unload());
    // Only QtCore is asked here: the object's own code left with the library,
    // so the object is left to the process, as a host that unloads would.
    QVERIFY(object);
    QCOMPARE(object->objectName(), QStringLiteral("kept"));

    QVERIFY(library.load());
    const auto reloaded = reinterpret_cast<InstanceFunction>(library.resolve("qt_plugin_instance"));
    QObject *fresh = reloaded();
    QVERIFY(fresh->objectName().isEmpty());
    delete fresh;
    QVERIFY(library.unload());
}

void TestPluginLoading::loadsWithPluginLoader()
{
    QPluginLoader loader(pluginPath);
    QCOMPARE(loader.metaData().value(QStringLiteral("IID")).toString(),
        QStringLiteral("PlaylistFormatInterface/1.0"));
    QObject *object = loader.instance();
    QVERIFY2(object, qPrintable(loader.errorString()));
    QCOMPARE(loader.instance(), object);
    auto *format = qobject_cast<PlaylistFormat *>(object);
    QVERIFY(format);
    useThroughInterface(format);

    QPointer<QObject> guard = object;
    QVERIFY(loader.unload());
    QVERIFY(!guard);
}

void TestPluginLoading::useThroughInterface(PlaylistFormat *format)
{
    QCOMPARE(format->name(), QStringLiteral("CSVPlaylistFormat"));
    QVERIFY(format->hasFormat(QStringLiteral("csv")));

    const MusicFolder music({"song.ogg"});
    const QString song = music.filePath(QStringLiteral("song.ogg"));

    FakeDecoder::reset();
    FileTag::Fields fields;
    fields.title = QStringLiteral("Song");
    fields.artist = QStringLiteral("Band");
    fields.length = 215;
    FakeDecoder::setTag(song, FileTag(fields));
    const TestHome home;
    MediaFile entry(song);
    MediaFile missing(music.filePath(QStringLiteral("gone.ogg")));

    const QString text = format->encode({&entry, &missing});
    QCOMPARE(text, "Band - Song;" + song + ";215\ngone.ogg;" + missing.path() + ";0");
    const MessageLog log;
    const QStringList paths = format->decode(text);
    QCOMPARE(log.messages(),
        MessageLog::warnings({"CONTENTS: " + text, "SONG: Band - Song", "SONG: gone.ogg",
            "File " + missing.path() + " does not exist"}));
    QCOMPARE(paths, QStringList{song});
}

QTEST_GUILESS_MAIN(TestPluginLoading)
#include "tst_pluginloading.moc"
