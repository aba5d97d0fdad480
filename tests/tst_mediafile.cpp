#include "fakedecoder.h"
#include "filetag.h"
#include "mediafile.h"
#include "tagledger.h"
#include "testhome.h"

#include <QtTest>

#include <memory>
#include <new>

#include <sys/stat.h>

namespace {

const QString songPath = QStringLiteral("/music/Band/song.ogg");

FileTag fullTag()
{
    FileTag::Fields fields;
    fields.title = QStringLiteral("Song");
    fields.artist = QStringLiteral("Band");
    fields.album = QStringLiteral("Album");
    fields.genre = QStringLiteral("Rock");
    fields.year = 1999;
    fields.track = 7;
    fields.length = 215;
    return FileTag(fields);
}

FileTag tagWithTitle(const QString &title, uint year)
{
    FileTag::Fields fields;
    fields.title = title;
    fields.year = year;
    fields.length = 100;
    return FileTag(fields);
}

FileTag emptyTagWithLength(int length)
{
    FileTag::Fields fields;
    fields.length = length;
    return FileTag(fields);
}

QByteArray titleFormatSettings(const QString &format)
{
    return "[PlayList]\ntitle_format=" + format.toUtf8() + "\n";
}

} // namespace

class TestMediaFile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void settings_data();
    void settings();
    void settingsAreReadAtConstruction();
    void settingsFileNotRegular_data();
    void settingsFileNotRegular();

    void titleFormat_data();
    void titleFormat();
    void fallbackTitle_data();
    void fallbackTitle();
    void fileName_data();
    void fileName();
    void emptyTagIsKeptButNotUsed();
    void marksAndFlag();
    void changeTitle();

    void updateTagsFromFile();
    void updateTagsFromFileLeavesStreams();
    void updateTagsFromFileWithMetadataOff();
    void updateTagsWithSuppliedTag();
    void updateTagsWithEmptyOrNullTag_data();
    void updateTagsWithEmptyOrNullTag();
    void updateTagsWithOwnTag();
    void updateTagsGivesStreamsFormattedTitles();

    void tagOwnership();
    void failures_data();
    void failures();
};

void TestMediaFile::init()
{
    TagLedger::setFailingReads(false);
    FakeDecoder::reset();
    FakeDecoder::setTag(songPath, fullTag());
}

void TestMediaFile::settings_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("tagAsked");
    QTest::addColumn<QString>("title");

    const QString formatted = QStringLiteral("Band - Song");
    const QString fallback = QStringLiteral("song.ogg");
    QTest::newRow("no settings file") << QByteArray() << true << formatted;
    QTest::newRow("empty file") << QByteArray("") << true << formatted;
    QTest::newRow("keys in another group")
        << QByteArray("[General]\nload_metadata=false\ntitle_format=%t\n") << true << formatted;
    QTest::newRow("metadata off") << QByteArray("[PlayList]\nload_metadata=false\n") << false << fallback;
    QTest::newRow("metadata off as 0") << QByteArray("[PlayList]\nload_metadata=0\n") << false << fallback;
    QTest::newRow("metadata on") << QByteArray("[PlayList]\nload_metadata=true\n") << true << formatted;
    QTest::newRow("title format") << QByteArray("[PlayList]\ntitle_format=%n. %t (%y)\n") << true
                                  << QStringLiteral("7. Song (1999)");
    QTest::newRow("title format with escaped non-ASCII")
        << QByteArray("[PlayList]\ntitle_format=\\x20ac %t\n") << true << QStringLiteral("\u20ac Song");
    QTest::newRow("title format with unquoted comma")
        << QByteArray("[PlayList]\ntitle_format=%p, %t\n") << true << QStringLiteral("Band, Song");
    QTest::newRow("title format with unquoted commas, parts trimmed")
        << QByteArray("[PlayList]\ntitle_format=%n ,%p,  %t\n") << true << QStringLiteral("7, Band, Song");
    QTest::newRow("title format with quoted comma")
        << QByteArray("[PlayList]\ntitle_format=\"%p ,%t\"\n") << true << QStringLiteral("Band ,Song");
    QTest::newRow("title format ignored with metadata off")
        << QByteArray("[PlayList]\nload_metadata=false\ntitle_format=%t\n") << false << fallback;
}

void TestMediaFile::settings()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, tagAsked);
    QFETCH(QString, title);

    const TestHome home(ini);
    const MediaFile file(songPath);
    QCOMPARE(FakeDecoder::requests(), tagAsked ? QStringList{songPath} : QStringList());
    QCOMPARE(file.title(), title);
    QCOMPARE(file.length(), tagAsked ? 215 : 0);
    QCOMPARE(file.year(), tagAsked ? 1999u : 0u);
}

void TestMediaFile::settingsAreReadAtConstruction()
{
    const TestHome home(titleFormatSettings(QStringLiteral("%t")));
    MediaFile before(songPath);

    QFile settings(home.path() + QStringLiteral("/.zarn/zarnrc"));
    QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Another size, so that the change shows even within the same millisecond.
    settings.write("[PlayList]\ntitle_format=%a (%y)\n");
    settings.close();
    MediaFile after(songPath);

    const FileTag tag = fullTag();
    before.updateTags(&tag);
    QCOMPARE(before.title(), QStringLiteral("Song"));
    QCOMPARE(after.title(), QStringLiteral("Album (1999)"));
}

void TestMediaFile::settingsFileNotRegular_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("device") << "device";
}

void TestMediaFile::settingsFileNotRegular()
{
    QFETCH(QString, kind);

    const TestHome home;
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".zarn")));
    const QString path = home.path() + QStringLiteral("/.zarn/zarnrc");
    if (kind == QLatin1String("fifo"))
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));

    // Read as missing: the defaults apply, and no read can block on a FIFO.
    QTest::ignoreMessage(QtWarningMsg,
        qPrintable(QStringLiteral("Settings file %1 is not a regular file: using the defaults").arg(path)));
    const MediaFile file(songPath);
    QCOMPARE(FakeDecoder::requests(), QStringList{songPath});
    QCOMPARE(file.title(), QStringLiteral("Band - Song"));
}

void TestMediaFile::titleFormat_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("title");
    QTest::addColumn<uint>("track");
    QTest::addColumn<uint>("year");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    const QString song = QStringLiteral("Song");
    const QString band = QStringLiteral("Band");
    const QString path = QStringLiteral("/m/a.ogg");
    QTest::newRow("artist and title") << "%p - %t" << band << song << 1u << 2000u << path << "Band - Song";
    QTest::newRow("empty artist") << "%p - %t" << QString() << song << 1u << 2000u << path << " - Song";
    QTest::newRow("track without leading zero") << "%n" << band << song << 7u << 2000u << path << "7";
    QTest::newRow("track zero") << "%n" << band << song << 0u << 2000u << path << "0";
    QTest::newRow("largest track and year")
        << "%n %y" << band << song << 4294967295u << 4294967295u << path << "4294967295 4294967295";
    QTest::newRow("placeholder twice") << "%t/%t" << band << song << 1u << 2000u << path << "Song/Song";
    QTest::newRow("later step replaces in artist") << "%p"
                                                   << "A%tB"
                                                   << "X" << 1u << 2000u << path << "AXB";
    QTest::newRow("earlier step misses title") << "%t" << band << "%p" << 1u << 2000u << path << "%p";
    QTest::newRow("year replaced in file name, track not")
        << "%f" << band << song << 3u << 1984u << "/m/%y-%n.ogg"
        << "1984-%n.ogg";
    QTest::newRow("file name and whole path")
        << "%f|%F" << band << song << 1u << 2000u << path << "a.ogg|/m/a.ogg";
    QTest::newRow("capitals are no placeholders")
        << "%P%A%T%N%G%Y" << band << song << 1u << 2000u << path << "%P%A%T%N%G%Y";
    QTest::newRow("no escape") << "%%t 100%" << band << song << 1u << 2000u << path << "%Song 100%";
    QTest::newRow("empty format") << "" << band << song << 1u << 2000u << path << "";
    QTest::newRow("all placeholders") << "%p|%a|%t|%n|%g|%f|%F|%y" << band << song << 5u << 2001u << path
                                      << "Band|Album|Song|5|Rock|a.ogg|/m/a.ogg|2001";
}

void TestMediaFile::titleFormat()
{
    QFETCH(QString, format);
    QFETCH(QString, artist);
    QFETCH(QString, title);
    QFETCH(uint, track);
    QFETCH(uint, year);
    QFETCH(QString, path);
    QFETCH(QString, expected);

    FileTag::Fields fields;
    fields.artist = artist;
    fields.album = QStringLiteral("Album");
    fields.title = title;
    fields.genre = QStringLiteral("Rock");
    fields.track = track;
    fields.year = year;
    FakeDecoder::setTag(path, FileTag(fields));

    const TestHome home(titleFormatSettings(format));
    const MediaFile file(path);
    QCOMPARE(file.title(), expected);
    QCOMPARE(file.year(), year);
}

void TestMediaFile::fallbackTitle_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("tagAsked");
    QTest::addColumn<QString>("title");

    QTest::newRow("local file") << "/music/x.ogg" << true << "x.ogg";
    QTest::newRow("stream") << "http://radio.example/live/stream" << false
                            << "http://radio.example/live/stream";
    QTest::newRow("capital HTTP is no stream") << "HTTP://host/a.mp3" << true << "a.mp3";
    QTest::newRow("https is no stream") << "https://host/a.mp3" << true << "a.mp3";
    QTest::newRow("no slash") << "x.ogg" << true << "x.ogg";
    QTest::newRow("trailing slash") << "/music/" << true << "";
    QTest::newRow("empty path") << "" << true << "";
}

void TestMediaFile::fallbackTitle()
{
    QFETCH(QString, path);
    QFETCH(bool, tagAsked);
    QFETCH(QString, title);

    const TestHome home;
    const MediaFile file(path);
    QCOMPARE(FakeDecoder::requests(), tagAsked ? QStringList{path} : QStringList());
    QCOMPARE(file.title(), title);
    QCOMPARE(file.length(), 0);
    QCOMPARE(file.year(), 0u);
}

void TestMediaFile::fileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("path") << "/a/b/c.ogg"
                          << "c.ogg";
    QTest::newRow("no slash") << "c.ogg"
                              << "c.ogg";
    QTest::newRow("trailing slash") << "/a/b/"
                                    << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("stream") << "http://host/live"
                            << "live";
}

void TestMediaFile::fileName()
{
    QFETCH(QString, path);
    QFETCH(QString, fileName);

    const TestHome home;
    const MediaFile file(path);
    QCOMPARE(file.fileName(), fileName);
    QCOMPARE(file.path(), path);
}

void TestMediaFile::emptyTagIsKeptButNotUsed()
{
    FakeDecoder::setTag(songPath, emptyTagWithLength(42));
    const TestHome home;
    const MediaFile file(songPath);
    QCOMPARE(file.title(), QStringLiteral("song.ogg"));
    QCOMPARE(file.length(), 42);
    QCOMPARE(file.year(), 0u);
}

void TestMediaFile::marksAndFlag()
{
    const TestHome home;
    MediaFile file(songPath);
    QVERIFY(!file.isSelected());
    QVERIFY(!file.isCurrent());
    QCOMPARE(file.flag(), MediaFile::FREE);

    file.setSelected(true);
    file.setCurrent(true);
    file.setFlag(static_cast<MediaFile::FLAGS>(0xffffffffu));
    QVERIFY(file.isSelected());
    QVERIFY(file.isCurrent());
    QCOMPARE(quint32(file.flag()), 0xffffffffu);

    file.setSelected(false);
    file.setCurrent(false);
    QVERIFY(!file.isSelected());
    QVERIFY(!file.isCurrent());
}

void TestMediaFile::changeTitle()
{
    const TestHome home;
    MediaFile file(songPath);
    file.changeTitle(QStringLiteral("Renamed"));
    QCOMPARE(file.title(), QStringLiteral("Renamed"));
    QCOMPARE(file.path(), songPath);
    QCOMPARE(file.fileName(), QStringLiteral("song.ogg"));
    QCOMPARE(file.length(), 215);
    QCOMPARE(file.year(), 1999u);
}

void TestMediaFile::updateTagsFromFile()
{
    const TestHome home(titleFormatSettings(QStringLiteral("%t")));
    MediaFile file(songPath);
    file.changeTitle(QStringLiteral("Renamed"));
    FakeDecoder::setTag(songPath, tagWithTitle(QStringLiteral("New"), 2020));

    file.updateTags();
    QCOMPARE(FakeDecoder::requests(), QStringList({songPath, songPath}));
    QCOMPARE(file.title(), QStringLiteral("New"));
    QCOMPARE(file.year(), 2020u);
    QCOMPARE(file.length(), 100);

    FakeDecoder::reset();
    file.updateTags();
    QCOMPARE(file.title(), QStringLiteral("song.ogg"));
    QCOMPARE(file.year(), 2020u);
    QCOMPARE(file.length(), 0);
}

void TestMediaFile::updateTagsFromFileLeavesStreams()
{
    const TestHome home;
    const QString stream = QStringLiteral("http://host/live");
    MediaFile file(stream);
    file.changeTitle(QStringLiteral("Radio"));
    file.updateTags();
    QVERIFY(FakeDecoder::requests().isEmpty());
    QCOMPARE(file.title(), QStringLiteral("Radio"));
    QCOMPARE(file.length(), 0);
}

void TestMediaFile::updateTagsFromFileWithMetadataOff()
{
    const TestHome home("[PlayList]\nload_metadata=false\n");
    MediaFile file(songPath);
    QVERIFY(FakeDecoder::requests().isEmpty());

    file.updateTags();
    QCOMPARE(FakeDecoder::requests(), QStringList{songPath});
    QCOMPARE(file.length(), 215);
    QCOMPARE(file.title(), QStringLiteral("song.ogg"));
    QCOMPARE(file.year(), 0u);
}

void TestMediaFile::updateTagsWithSuppliedTag()
{
    const TestHome home(titleFormatSettings(QStringLiteral("%t")));
    MediaFile file(songPath);
    {
        const FileTag supplied = tagWithTitle(QStringLiteral("Given"), 1970);
        file.updateTags(&supplied);
    }
    // The entry answers from its own copy once the supplied tag is gone.
    QCOMPARE(file.title(), QStringLiteral("Given"));
    QCOMPARE(file.year(), 1970u);
    QCOMPARE(file.length(), 100);
    QCOMPARE(FakeDecoder::requests(), QStringList{songPath});
}

void TestMediaFile::updateTagsWithEmptyOrNullTag_data()
{
    QTest::addColumn<bool>("null");
    QTest::newRow("empty tag") << false;
    QTest::newRow("null pointer") << true;
}

void TestMediaFile::updateTagsWithEmptyOrNullTag()
{
    QFETCH(bool, null);

    const TestHome home;
    MediaFile file(songPath);
    const FileTag empty = emptyTagWithLength(42);
    file.updateTags(null ? nullptr : &empty);
    QCOMPARE(file.title(), QStringLiteral("song.ogg"));
    QCOMPARE(file.year(), 1999u);
    QCOMPARE(file.length(), 0);
}

void TestMediaFile::updateTagsWithOwnTag()
{
    const TestHome home(titleFormatSettings(QStringLiteral("%t")));
    MediaFile file(songPath);
    file.changeTitle(QStringLiteral("Renamed"));
    file.updateTags(FakeDecoder::lastTag());
    QCOMPARE(file.title(), QStringLiteral("Song"));
    QCOMPARE(file.year(), 1999u);
    QCOMPARE(file.length(), 215);
}

void TestMediaFile::updateTagsGivesStreamsFormattedTitles()
{
    const TestHome home;
    MediaFile file(QStringLiteral("http://host/live"));
    const FileTag tag = fullTag();
    file.updateTags(&tag);
    QCOMPARE(file.title(), QStringLiteral("Band - Song"));
    QCOMPARE(file.year(), 1999u);
    QCOMPARE(file.length(), 215);
}

void TestMediaFile::tagOwnership()
{
    const TestHome home;
    const int templates = TagLedger::liveCopies();
    const FileTag supplied = fullTag();
    const FileTag empty = emptyTagWithLength(1);
    {
        auto file = std::make_unique<MediaFile>(songPath);
        QCOMPARE(TagLedger::liveCopies(), templates + 1);
        file->updateTags();
        QCOMPARE(TagLedger::liveCopies(), templates + 1);
        file->updateTags(FakeDecoder::lastTag());
        QCOMPARE(TagLedger::liveCopies(), templates + 1);
        file->updateTags(&supplied);
        QCOMPARE(TagLedger::liveCopies(), templates + 1);
        file->updateTags(&empty);
        QCOMPARE(TagLedger::liveCopies(), templates);
        file->updateTags(&supplied);
        QCOMPARE(TagLedger::liveCopies(), templates + 1);
    }
    QCOMPARE(TagLedger::liveCopies(), templates);
    {
        const TestHome off("[PlayList]\nload_metadata=false\n");
        const MediaFile withoutTag(songPath);
        QCOMPARE(TagLedger::liveCopies(), templates);
    }
    QCOMPARE(TagLedger::liveCopies(), templates);
}

void TestMediaFile::failures_data()
{
    QTest::addColumn<bool>("tagSourceFails");
    QTest::addColumn<bool>("atConstruction");

    QTest::newRow("tag source fails at construction") << true << true;
    QTest::newRow("title step fails at construction") << false << true;
    QTest::newRow("tag source fails at renewal") << true << false;
    QTest::newRow("title step fails at renewal") << false << false;
}

// Memory running out in the tag source or in the title step leaks no tag
// and leaves no freed one behind; the heap checks see a double delete.
void TestMediaFile::failures()
{
    QFETCH(bool, tagSourceFails);
    QFETCH(bool, atConstruction);

    const TestHome home;
    const int templates = TagLedger::liveCopies();
    const auto fail = [&](bool failing) {
        if (tagSourceFails)
            FakeDecoder::setFailing(failing);
        else
            TagLedger::setFailingReads(failing);
    };
    std::unique_ptr<MediaFile> file;
    if (!atConstruction)
        file = std::make_unique<MediaFile>(songPath);

    fail(true);
    bool thrown = false;
    try {
        if (atConstruction)
            file = std::make_unique<MediaFile>(songPath);
        else
            file->updateTags();
    } catch (const std::bad_alloc &) {
        thrown = true;
    }
    fail(false);
    QVERIFY(thrown);
    QCOMPARE(FakeDecoder::requests().size(), atConstruction ? 1 : 2);
    if (atConstruction) {
        QVERIFY(!file);
        QCOMPARE(TagLedger::liveCopies(), templates);
        return;
    }
    // From here on the entry holds the tag it got, or none.
    QCOMPARE(TagLedger::liveCopies(), templates + (tagSourceFails ? 0 : 1));
    QCOMPARE(file->length(), tagSourceFails ? 0 : 215);
    file->updateTags();
    QCOMPARE(file->title(), QStringLiteral("Band - Song"));
    file.reset();
    QCOMPARE(TagLedger::liveCopies(), templates);
}

QTEST_GUILESS_MAIN(TestMediaFile)
#include "tst_mediafile.moc"
