// SPDX-License-Identifier: MIT
// Calls the built plugin as a host built elsewhere does: through its own
// copy of the host's declarations, never through the project's headers. The
// record's operations are resolved by their mangled names and run on storage
// of the host's size, and the format object is called through the copy's
// table of virtual operations, so that a change of layout, signature or
// order on the plugin's side only shows as a wrong answer here.
#include "fakedecoder.h"
#include "mediafile.h"
#include "messagelog.h"
#include "musicfolder.h"
#include "testhome.h"

#include <QtTest>

#include <dlfcn.h>

namespace HostCopy {

// The host's entry record: nine fields, in this order, with these types.
struct MediaFile
{
    QString path;
    QString title;
    uint year;
    FileTag *tag;
    bool selected;
    bool current;
    bool useMetadata;
    QString titleFormat;
    quint32 flag;
};

} // namespace HostCopy

// The host's table of operations, in this order, under the host's name:
// checks of the object's dynamic type compare the name.
class PlaylistFormat
{
public:
    virtual ~PlaylistFormat() = default;
    virtual QStringList decode(const QString &contents) = 0;
    virtual QString encode(const QList<HostCopy::MediaFile *> &files) = 0;
    virtual QStringList getExtensions() const = 0;
    virtual bool hasFormat(const QString &extension) = 0;
    virtual QString name() const = 0;
};

// The project's header and the host's copy agree on size and alignment; the
// order of the fields is checked against the built plugin below.
static_assert(sizeof(MediaFile) == sizeof(HostCopy::MediaFile), "the record has the host's size");
static_assert(alignof(MediaFile) == alignof(HostCopy::MediaFile), "the record has the host's alignment");

namespace {

const QString songPath = QStringLiteral("/music/Band/song.ogg");

// Title, artist, album, genre, year, track, length.
FileTag songTag()
{
    return FileTag({QStringLiteral("Song"), QStringLiteral("Band"), QString(), QString(), 1999, 0, 215});
}

// A member operation called as the host's compiler calls it: the object
// first, a returned QString through storage the caller provides.
using Construct = void (*)(void *self, const QString &path);
using Destroy = void (*)(void *self);
using TextGetter = QString (*)(const void *self);
using IntGetter = int (*)(const void *self);
using UintGetter = uint (*)(const void *self);
using BoolGetter = bool (*)(const void *self);
using FlagGetter = quint32 (*)(const void *self);
using BoolSetter = void (*)(void *self, bool value);
using FlagSetter = void (*)(void *self, quint32 value);
using TextSetter = void (*)(void *self, const QString &value);
using InstanceFunction = QObject *(*)();

// The operations that read or write the record's fields one by one. The
// renewals only run the title step over fields these already pin down.
struct RecordOperations
{
    Construct construct;
    Destroy destroy;
    TextGetter path;
    TextGetter title;
    TextGetter fileName;
    IntGetter length;
    UintGetter year;
    BoolGetter isSelected;
    BoolSetter setSelected;
    BoolGetter isCurrent;
    BoolSetter setCurrent;
    FlagGetter flag;
    FlagSetter setFlag;
    TextSetter changeTitle;
};

// The object's interface, asked for by its identifier as a host asks.
PlaylistFormat *formatOf(QObject *object)
{
    return object ? static_cast<PlaylistFormat *>(object->qt_metacast("PlaylistFormatInterface/1.0"))
                  : nullptr;
}

// Storage of the host's size for one record made by the plugin.
class HostRecord
{
public:
    HostRecord(const RecordOperations &operations, const QString &path)
        : m_operations(operations)
    {
        m_operations.construct(&m_storage, path);
    }
    ~HostRecord() { m_operations.destroy(&m_storage); }
    HostRecord(const HostRecord &) = delete;
    HostRecord &operator=(const HostRecord &) = delete;

    HostCopy::MediaFile &fields() { return *reinterpret_cast<HostCopy::MediaFile *>(&m_storage); }
    void *self() { return &m_storage; }

private:
    const RecordOperations &m_operations;
    alignas(HostCopy::MediaFile) unsigned char m_storage[sizeof(HostCopy::MediaFile)];
};

} // namespace

class TestHostAbi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void constructorFillsEachField();
    void operationsUseEachField();
    void formatAnswersThroughHostTable();
    // Unloads the plugin: the last case.
    void keptTextsOutliveThePlugin();

private:
    template <typename Function> Function resolve(const char *symbol)
    {
        void *address = dlsym(m_plugin, symbol);
        if (!address)
            qFatal("the plugin does not define %s", symbol);
        return reinterpret_cast<Function>(address);
    }

    void *m_plugin = nullptr;
    RecordOperations m_record = {};
    InstanceFunction m_instance = nullptr;
};

void TestHostAbi::initTestCase()
{
    m_plugin = dlopen(CSVPLAYLIST_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(m_plugin, dlerror());
    // The complete-object variants, which a host's new and delete call.
    m_record = {resolve<Construct>("_ZN9MediaFileC1ERK7QString"), resolve<Destroy>("_ZN9MediaFileD1Ev"),
        resolve<TextGetter>("_ZNK9MediaFile4pathEv"), resolve<TextGetter>("_ZNK9MediaFile5titleEv"),
        resolve<TextGetter>("_ZNK9MediaFile8fileNameEv"), resolve<IntGetter>("_ZNK9MediaFile6lengthEv"),
        resolve<UintGetter>("_ZNK9MediaFile4yearEv"), resolve<BoolGetter>("_ZNK9MediaFile10isSelectedEv"),
        resolve<BoolSetter>("_ZN9MediaFile11setSelectedEb"), resolve<BoolGetter>("_ZN9MediaFile9isCurrentEv"),
        resolve<BoolSetter>("_ZN9MediaFile10setCurrentEb"), resolve<FlagGetter>("_ZNK9MediaFile4flagEv"),
        resolve<FlagSetter>("_ZN9MediaFile7setFlagENS_5FLAGSE"),
        resolve<TextSetter>("_ZN9MediaFile11changeTitleERK7QString")};
    m_instance = resolve<InstanceFunction>("qt_plugin_instance");
}

void TestHostAbi::init()
{
    FakeDecoder::reset();
    FakeDecoder::setTag(songPath, songTag());
}

void TestHostAbi::cleanupTestCase()
{
    // Left loaded when a case failed before unloading it: objects of the
    // plugin may still be referred to at exit.
    m_plugin = nullptr;
}

void TestHostAbi::constructorFillsEachField()
{
    const TestHome home("[PlayList]\ntitle_format=%t (%y)\n");
    HostRecord record(m_record, songPath);
    const HostCopy::MediaFile &fields = record.fields();
    QCOMPARE(fields.path, songPath);
    QCOMPARE(fields.title, QStringLiteral("Song (1999)"));
    QCOMPARE(fields.year, 1999u);
    QCOMPARE(fields.tag, FakeDecoder::lastTag());
    QCOMPARE(fields.selected, false);
    QCOMPARE(fields.current, false);
    QCOMPARE(fields.useMetadata, true);
    QCOMPARE(fields.titleFormat, QStringLiteral("%t (%y)"));
    QCOMPARE(fields.flag, 0u);
}

void TestHostAbi::operationsUseEachField()
{
    const TestHome home;
    HostRecord record(m_record, songPath);
    HostCopy::MediaFile &fields = record.fields();

    // Each setter writes its own field and no other.
    m_record.setSelected(record.self(), true);
    QCOMPARE(fields.selected, true);
    QCOMPARE(fields.current, false);
    m_record.setSelected(record.self(), false);
    m_record.setCurrent(record.self(), true);
    QCOMPARE(fields.selected, false);
    QCOMPARE(fields.current, true);
    QCOMPARE(fields.useMetadata, true);
    m_record.setFlag(record.self(), 0x89abcdefu);
    QCOMPARE(fields.flag, 0x89abcdefu);
    m_record.changeTitle(record.self(), QStringLiteral("Renamed"));
    QCOMPARE(fields.title, QStringLiteral("Renamed"));
    QCOMPARE(fields.path, songPath);
    QCOMPARE(fields.titleFormat, QStringLiteral("%p - %t"));

    // Each getter reads its own field: values written by the host show, the
    // two marks each way round.
    fields.path = QStringLiteral("/elsewhere/other.ogg");
    fields.title = QStringLiteral("Host title");
    fields.year = 2024;
    fields.flag = 0x01020304u;
    QCOMPARE(m_record.path(record.self()), QStringLiteral("/elsewhere/other.ogg"));
    QCOMPARE(m_record.fileName(record.self()), QStringLiteral("other.ogg"));
    QCOMPARE(m_record.title(record.self()), QStringLiteral("Host title"));
    QCOMPARE(m_record.year(record.self()), 2024u);
    QCOMPARE(m_record.length(record.self()), 215);
    QCOMPARE(m_record.flag(record.self()), 0x01020304u);
    for (const bool selected : {true, false}) {
        fields.selected = selected;
        fields.current = !selected;
        QCOMPARE(m_record.isSelected(record.self()), selected);
        QCOMPARE(m_record.isCurrent(record.self()), !selected);
    }
}

void TestHostAbi::formatAnswersThroughHostTable()
{
    QObject *object = m_instance();
    PlaylistFormat *format = formatOf(object);
    QVERIFY(format);

    QCOMPARE(format->name(), QStringLiteral("CSVPlaylistFormat"));
    QCOMPARE(format->getExtensions(), QStringList{QStringLiteral("csv")});
    QVERIFY(format->hasFormat(QStringLiteral("csv")));
    QVERIFY(!format->hasFormat(QStringLiteral("CSV")));

    const MusicFolder folder({QStringLiteral("a.ogg")});
    const QString existing = folder.filePath(QStringLiteral("a.ogg"));
    QStringList decoded;
    {
        const MessageLog quiet; // the warnings are not at issue here
        decoded = format->decode(QStringLiteral("A;%1;1\nB;%2/gone.ogg;2\n").arg(existing, folder.path()));
    }
    QCOMPARE(decoded, QStringList{existing});

    const TestHome home;
    HostRecord record(m_record, songPath);
    QCOMPARE(format->encode({&record.fields(), nullptr}), QStringLiteral("Band - Song;%1;215").arg(songPath));

    // The deleting destructor, first in the table, ends the object.
    const QPointer<QObject> guard(object);
    delete format;
    QVERIFY(guard.isNull());
}

// A host may keep what the plugin's record and format object gave it after
// it has unloaded the plugin: none of it may live in the library's data.
void TestHostAbi::keptTextsOutliveThePlugin()
{
    // The defaults: no settings file.
    const TestHome home;
    const MusicFolder folder({QStringLiteral("song.ogg")});
    const QString song = folder.filePath(QStringLiteral("song.ogg"));
    FakeDecoder::setTag(song, songTag());
    QString title;
    QString titleFormat;
    QString fileName;
    QString name;
    QStringList extensions;
    QString text;
    QStringList paths;
    {
        HostRecord record(m_record, song);
        title = record.fields().title;
        titleFormat = record.fields().titleFormat;
        fileName = m_record.fileName(record.self());
        PlaylistFormat *format = formatOf(m_instance());
        QVERIFY(format);
        name = format->name();
        extensions = format->getExtensions();
        text = format->encode({&record.fields()});
        const MessageLog quiet;
        paths = format->decode(text);
        delete format;
    }
    QCOMPARE(dlclose(m_plugin), 0);
    m_plugin = nullptr;
    QVERIFY2(!dlopen(CSVPLAYLIST_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD), "the plugin is unloaded");

    // Read here and released at the end, with the library's memory gone.
    QCOMPARE(title, QStringLiteral("Band - Song"));
    QCOMPARE(titleFormat, QStringLiteral("%p - %t"));
    QCOMPARE(fileName, QStringLiteral("song.ogg"));
    QCOMPARE(name, QStringLiteral("CSVPlaylistFormat"));
    QCOMPARE(extensions, QStringList{QStringLiteral("csv")});
    QCOMPARE(text, "Band - Song;" + song + ";215");
    QCOMPARE(paths, QStringList{song});
}

QTEST_GUILESS_MAIN(TestHostAbi)
#include "tst_hostabi.moc"
