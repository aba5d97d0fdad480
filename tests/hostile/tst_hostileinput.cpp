// Hostile input to the reader, the writer and the entry record. Each case
// states what must come out; none may crash or hang.
#include "csvplaylistformat.h"
#include "fakedecoder.h"
#include "mediafile.h"
#include "messagelog.h"
#include "records.h"
#include "testhome.h"

#include <QtTest>

namespace {

// A text as a warning shows it: in the local 8-bit encoding, cut at its
// first NUL, read back as UTF-8 by the message formatter.
QString shown(const QString &text)
{
    // The raw pointer carries no length, so the conversion stops at the first NUL byte: a text of
    // "A", NUL, "B;a.ogg;1" is shown as "A". Texts the 8-bit encoding cannot hold, such as lone
    // surrogates, are changed here in the same way as in the real warning.
    return QString::fromUtf8(text.toLocal8Bit().constData());
}

// The halves come separately because a C string ends at its first NUL. Either may be empty:
// withNul("a.ogg", "") puts the NUL at the very end.
QString withNul(const char *before, const char *after)
{
    return QString::fromUtf8(before) + QChar(0) + QString::fromUtf8(after);
}

// A Linux file name may hold any byte but "/" and NUL, so initTestCase() can create files with
// these two names. Neither holds a semicolon or a line feed, so each fits in one field of a
// playlist line.
const QString controlName = QStringLiteral("ctl\x01\x1b\t\x7f.ogg");
const QString carriageReturnName = QStringLiteral("cr\r.ogg");
// No test creates this file. Its tag is registered with FakeDecoder under this path, and its last
// part is the fallback title that settings_data() expects.
const QString songPath = QStringLiteral("/music/song.ogg");

// Album and genre stay unset. titleStep() overwrites the artist, album, title and genre but keeps
// the rest, so track 7 and year 1999 reappear in its expected titles.
FileTag::Fields songFields()
{
    FileTag::Fields fields;
    fields.artist = QStringLiteral("Band");
    fields.title = QStringLiteral("Song");
    fields.year = 1999;
    fields.track = 7;
    fields.length = 215;
    return fields;
}

// Where the settings come from in a case.
enum class Home { WithFile, SettingsIsDirectory, SettingsIsSymlinkLoop, Unset, Empty, Nowhere, IsAFile };

} // namespace

// QTest::addColumn and QFETCH carry values in Qt's meta-type system, which must know the enum. The
// macro has to stand outside every namespace, hence after the unnamed one closes.
Q_DECLARE_METATYPE(Home)

class TestHostileInput : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot once before the tests and cleanupTestCase() once after them. A slot
    // ending in _data fills the table for the slot of the same name, which then runs once for each
    // row.
    void initTestCase();
    void cleanupTestCase();

    void decode_data();
    void decode();
    void roundTripKeepsWhatTheFormatCanHold();

    void settings_data();
    void settings();
    void titleStep_data();
    void titleStep();

private:
    // Holds the four audio names the playlists refer to and is the working directory during the
    // tests. The folder is deleted with this object.
    QTemporaryDir m_music;
    QString m_previousDirectory;
};

// The playlists name their files by relative paths, so the working directory must be the music
// folder before a decoding test runs.
void TestHostileInput::initTestCase()
{
    QVERIFY(m_music.isValid());
    const QDir music(m_music.path());
    for (const QString &name :
        {QStringLiteral("a.ogg"), QStringLiteral("b.ogg"), controlName, carriageReturnName}) {
        // Opening for writing is enough to create the file. It stays empty, because the decoding
        // tests need only its existence.
        QFile file(music.filePath(name));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(name));
    }
    // Must be read before the next line changes it, or cleanupTestCase() would have no way back.
    m_previousDirectory = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_music.path()));
}

// Leaves the music folder before the destructor of m_music deletes it.
void TestHostileInput::cleanupTestCase()
{
    QDir::setCurrent(m_previousDirectory);
}

void TestHostileInput::decode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("paths"); // relative to the music folder
    // In the order they are logged. A path is shown cut at its NUL, so the row "NUL in the path"
    // expects "File a.ogg does not exist" although a.ogg is there.
    QTest::addColumn<QStringList>("warnings"); // after "CONTENTS: " with the text

    const QStringList none;
    const QString sixteenMiB(16 << 20, QLatin1Char('x'));
    // 2100 times "./" and "a.ogg" make 4205 characters, above Linux's PATH_MAX of 4096.
    const QString longPath = QStringLiteral("./").repeated(2100) + QStringLiteral("a.ogg");
    // 300 characters, above the 255 bytes Linux allows for one file name.
    const QString longName(300, QLatin1Char('n'));
    // Inside the name: Qt 5 drops a lone surrogate at the very end when it encodes a file name.
    const QString lonePath = QStringLiteral("a") + QChar(0xd800) + QStringLiteral(".ogg");

    // Even an empty text counts as one line with an empty title, hence the single "SONG: ".
    QTest::newRow("empty text") << "" << none << QStringList{"SONG: "};
    // 999,999 line feeds separate 1,000,000 empty lines. Their equal messages are expected as one
    // entry with a count.
    QTest::newRow("a million empty lines")
        << QString(999999, QLatin1Char('\n')) << none << QStringList{"SONG:  (x1000000)"};
    QTest::newRow("16 MiB title") << sixteenMiB + ";a.ogg;1" << QStringList{"a.ogg"}
                                  << QStringList{"SONG: " + sixteenMiB};
    QTest::newRow("16 MiB path") << "T;" + sixteenMiB + ";1" << none
                                 << QStringList{"SONG: T", "File " + sixteenMiB + " does not exist"};
    QTest::newRow("NUL in the title")
        << withNul("A", "B;a.ogg;1") << QStringList{"a.ogg"} << QStringList{"SONG: A"};
    // Cut at the NUL, the path would name a.ogg: it must not be taken for it.
    QTest::newRow("NUL in the path") << withNul("A;a.ogg", "x;1\nB;b.ogg") << QStringList{"b.ogg"}
                                     << QStringList{"SONG: A", "Broken filename passed to function",
                                            "File a.ogg does not exist", "SONG: B"};
    // The second line has neither a third field nor a line feed at its end, and must still give an
    // entry.
    QTest::newRow("lone surrogates in titles")
        << QString(QChar(0xd800)) + ";a.ogg;1\nx" + QChar(0xdc00) + ";b.ogg" << QStringList{"a.ogg", "b.ogg"}
        << QStringList{
               "SONG: " + shown(QString(QChar(0xd800))), "SONG: " + shown("x" + QString(QChar(0xdc00)))};
    QTest::newRow("lone surrogate in the path")
        << QString("A;" + lonePath + ";1") << none
        << QStringList{"SONG: A", "File " + shown(lonePath) + " does not exist"};
    // The system cannot look such a path up, though it leads to a.ogg.
    QTest::newRow("path longer than PATH_MAX")
        << "T;" + longPath + ";1" << none << QStringList{"SONG: T", "File " + longPath + " does not exist"};
    QTest::newRow("file name longer than NAME_MAX")
        << "T;" + longName << none << QStringList{"SONG: T", "File " + longName + " does not exist"};
    QTest::newRow("control characters in the path")
        << "T;" + controlName + ";1" << QStringList{controlName} << QStringList{"SONG: T"};
    // The carriage return inside the name belongs to the path and must stay. The ones before the
    // line feed and at the end of the text belong to the line end and must go.
    QTest::newRow("carriage return in the path and at the line end")
        << "T;" + carriageReturnName + "\r\nU;a.ogg\r" << QStringList{carriageReturnName, "a.ogg"}
        << QStringList{"SONG: T", "SONG: U"};
}

void TestHostileInput::decode()
{
    QFETCH(QString, text);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, warnings);

    QStringList expected;
    for (const QString &path : paths)
        expected.append(QDir(m_music.path()).absoluteFilePath(path));
    CSVPlaylistFormat format;
    // Must exist before decode() runs, so that it catches the warnings. They are compared only
    // after the first QCOMPARE has done the decoding.
    const MessageLog log;
    QCOMPARE(format.decode(text), expected);
    QCOMPARE(log.messages(), QStringList{"CONTENTS: " + shown(text)} + warnings);
}

void TestHostileInput::roundTripKeepsWhatTheFormatCanHold()
{
    const TestHome home("[PlayList]\ntitle_format=%t\n");
    // Titles and paths are paired by index, so both lists need the same length. The third title
    // holds the field separator and a line break: written unchanged, it would split its line and
    // lose the path behind it.
    const QStringList titles = {withNul("nul", "title"), QString(QChar(0xdc00)) + QChar(0xd800),
        QStringLiteral("\x01\x1b;\r\n\t"), QString()};
    // Cut at its NUL, the third path would name the existing a.ogg and wrongly come back. b.ogg
    // follows it to show that reading goes on after the refused entry.
    const QStringList paths
        = {controlName, carriageReturnName, withNul("a.ogg", ""), QStringLiteral("b.ogg")};
    QList<Records::Entry> entries;
    for (int i = 0; i < titles.size(); ++i)
        entries.append({titles.at(i), paths.at(i), 1});
    FakeDecoder::reset();
    const Records records(entries);

    CSVPlaylistFormat format;
    const MessageLog quiet; // the reader's warnings are not at issue here
    const QDir music(m_music.path());
    // The path with a NUL names no file; every other entry comes back.
    QCOMPARE(format.decode(format.encode(records.list())),
        QStringList({music.absoluteFilePath(controlName), music.absoluteFilePath(carriageReturnName),
            music.absoluteFilePath(QStringLiteral("b.ogg"))}));
}

void TestHostileInput::settings_data()
{
    QTest::addColumn<Home>("home");
    QTest::addColumn<QByteArray>("ini");
    // Whether MediaFile must ask the decoder for the tag. If not, the title can only be the file
    // name.
    QTest::addColumn<bool>("tagAsked");
    QTest::addColumn<QString>("title");

    // No row expecting this title sets a usable title_format, so it also pins down the default
    // format.
    const QString formatted = QStringLiteral("Band - Song");
    const QString fallback = QStringLiteral("song.ogg");
    auto metadata = [](const char *value) { return QByteArray("[PlayList]\nload_metadata=") + value + "\n"; };

    QTest::newRow("settings file is a directory")
        << Home::SettingsIsDirectory << QByteArray() << true << formatted;
    // Unreadable even for root: opening it fails with a loop of links.
    QTest::newRow("settings file is a link to itself")
        << Home::SettingsIsSymlinkLoop << QByteArray() << true << formatted;
    // The length is given because the bytes hold NULs: measured as a C string, the array would end
    // after two bytes.
    QTest::newRow("settings file of invalid bytes")
        << Home::WithFile << QByteArray("\xff\xfe\x00\x01\x80\x81\x00\xc3", 8) << true << formatted;
    QTest::newRow("keys without a value")
        << Home::WithFile << QByteArray("[PlayList]\ntitle_format\nload_metadata\n") << true << formatted;
    // The title "Song" instead of "Band - Song" proves that title_format was read despite the
    // lines around it.
    QTest::newRow("garbage lines around a key")
        << Home::WithFile << QByteArray("[PlayList]\n\x01garbage\n=%a\ntitle_format=%t\n]][[\n") << true
        << QStringLiteral("Song");
    // A text is a Qt boolean: false only when empty, "0" or "false" in any case.
    QTest::newRow("load_metadata=yes") << Home::WithFile << metadata("yes") << true << formatted;
    QTest::newRow("load_metadata=no") << Home::WithFile << metadata("no") << true << formatted;
    QTest::newRow("load_metadata=2") << Home::WithFile << metadata("2") << true << formatted;
    QTest::newRow("load_metadata empty") << Home::WithFile << metadata("") << false << fallback;
    QTest::newRow("load_metadata=FALSE") << Home::WithFile << metadata("FALSE") << false << fallback;
    // QSettings reads an unquoted comma as a list separator, and a list of strings converts to
    // false.
    QTest::newRow("load_metadata a list") << Home::WithFile << metadata("true, true") << false << fallback;
    // QSettings' notation for an invalid QVariant, which converts to false as well.
    QTest::newRow("load_metadata invalid") << Home::WithFile << metadata("@Invalid()") << false << fallback;
    QTest::newRow("HOME unset") << Home::Unset << QByteArray() << true << formatted;
    QTest::newRow("HOME empty") << Home::Empty << QByteArray() << true << formatted;
    QTest::newRow("HOME pointing nowhere") << Home::Nowhere << QByteArray() << true << formatted;
    QTest::newRow("HOME a file") << Home::IsAFile << QByteArray() << true << formatted;
}

void TestHostileInput::settings()
{
    QFETCH(Home, home);
    QFETCH(QByteArray, ini);
    QFETCH(bool, tagAsked);
    QFETCH(QString, title);

    const TestHome testHome(ini);
    const QString settingsPath = testHome.path() + QStringLiteral("/.zarn/zarnrc");
    const QString missing = testHome.path() + QStringLiteral("/missing");
    switch (home) {
    case Home::WithFile:
        break;
    case Home::SettingsIsDirectory:
        // Makes a folder where the file is expected. This and the link below need the path to be
        // free, so their rows pass no settings text.
        QVERIFY(QDir().mkpath(settingsPath));
        break;
    case Home::SettingsIsSymlinkLoop:
        QVERIFY(QDir().mkpath(testHome.path() + QStringLiteral("/.zarn")));
        QVERIFY(QFile::link(settingsPath, settingsPath));
        break;
    case Home::Unset:
    case Home::Empty:
        // The home is then the root folder.
        if (QFileInfo::exists(QStringLiteral("/.zarn/zarnrc")))
            QSKIP("this machine has a settings file in its root folder");
        if (home == Home::Unset)
            qunsetenv("HOME");
        else
            qputenv("HOME", QByteArray());
        break;
    case Home::Nowhere:
        // The parent folder does not exist either, so the home cannot be made by creating a single
        // folder.
        qputenv("HOME", QFile::encodeName(missing + QStringLiteral("/nowhere")));
        break;
    case Home::IsAFile: {
        // Here the path named "missing" does come to exist, as a regular file, so nothing can be
        // looked up below it.
        QFile file(missing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        qputenv("HOME", QFile::encodeName(missing));
        break;
    }
    }

    // The list of requests is compared exactly, so those of earlier rows must be gone first.
    FakeDecoder::reset();
    FakeDecoder::setTag(songPath, FileTag(songFields()));
    const MediaFile file(songPath);
    // Compared before title() is called: the constructor itself must have asked for the tag, or
    // not.
    QCOMPARE(FakeDecoder::requests(), tagAsked ? QStringList{songPath} : QStringList());
    QCOMPARE(file.title(), title);
}

void TestHostileInput::titleStep_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("values"); // artist, album, title, genre
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");

    const QString megabyte(1 << 20, QLatin1Char('x'));
    const QStringList song = {"Band", "Album", "S", "Rock"};
    QTest::newRow("a megabyte of text") << megabyte << song << songPath << megabyte;
    // Each two-character placeholder becomes one letter, so 1,048,576 characters of format give a
    // title of 524,288.
    QTest::newRow("a megabyte of placeholders") << QStringLiteral("%t").repeated(1 << 19) << song << songPath
                                                << QStringLiteral("S").repeated(1 << 19);
    // Later steps replace inside the values of earlier ones, never the reverse.
    QTest::newRow("every placeholder in the artist")
        << "%p" << QStringList{"%a|%t|%n|%g|%f|%F|%y|%p", "A", "T", "G"} << "/m/%p.ogg"
        << "A|T|7|G|%p.ogg|/m/%p.ogg|1999|%p";
    // The steps for %p, %a, %t and %n are over when the genre is put in, so these stay as text.
    // %f, %F and %y come later and are still replaced.
    QTest::newRow("every placeholder in the genre")
        << "%g" << QStringList{"A", "B", "T", "%p%a%t%n%g|%f|%F|%y"} << "/m/x.ogg"
        << "%p%a%t%n%g|x.ogg|/m/x.ogg|1999";
    // Each value holds the next placeholder 13 times: the title would be
    // 13^5 years long, so the title step keeps the fallback title instead.
    const auto thirteen
        = [](const char *placeholder) { return QString::fromLatin1(placeholder).repeated(13); };
    // The chain runs from %p over %a, %t, %g and %f to %y. It would give 371,293 years of four
    // digits, 1,485,172 characters, more than the 1,048,576 that the first row expects whole. The
    // fallback is the file name, with its own %y left unreplaced.
    QTest::newRow("placeholders that multiply the title")
        << "%p" << QStringList{thirteen("%a"), thirteen("%t"), thirteen("%g"), thirteen("%f")}
        << "/m/" + thirteen("%y") << thirteen("%y");
}

void TestHostileInput::titleStep()
{
    QFETCH(QString, format);
    QFETCH(QStringList, values);
    QFETCH(QString, path);
    QFETCH(QString, title);

    FileTag::Fields fields = songFields();
    fields.artist = values.at(0);
    fields.album = values.at(1);
    fields.title = values.at(2);
    fields.genre = values.at(3);
    FakeDecoder::reset();
    FakeDecoder::setTag(path, FileTag(fields));
    // The settings and the tag must both be in place before MediaFile is constructed below.
    const TestHome home("[PlayList]\ntitle_format=" + format.toUtf8() + "\n");
    const MediaFile file(path);
    QCOMPARE(file.title(), title);
    // The year must come through even in the row where the title falls back to the file name.
    QCOMPARE(file.year(), 1999u);
}

QTEST_GUILESS_MAIN(TestHostileInput)
#include "tst_hostileinput.moc"
