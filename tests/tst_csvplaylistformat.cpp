// SPDX-License-Identifier: MIT
#include "csvmodel.h"
#include "csvplaylistformat.h"
#include "csvplaylistreader.h"
#include "fakedecoder.h"
#include "mediafile.h"
#include "messagelog.h"
#include "musicfolder.h"
#include "records.h"
#include "testhome.h"

#include <QtTest>

#include <algorithm>
#include <limits>

namespace {

using Entry = Records::Entry;

// A text as a warning shows it: in the local 8-bit encoding, cut at its
// first NUL, read back as UTF-8 by the message formatter.
QString shown(const QString &text)
{
    // Expected texts take the same two conversions as the real ones, so what becomes of a
    // character that cannot be encoded need not be spelled out in the tables.
    return QString::fromUtf8(text.toLocal8Bit().constData());
}

// The outcome of one reading. Two readings agree when both lists are equal, the order and number
// of the messages included.
struct Reading
{
    QStringList paths;
    QStringList messages;
};

template <typename Read> Reading logged(Read read)
{
    // Lives for this one call, since a second log at the same time ends in qFatal; the messages
    // are copied out before it goes.
    const MessageLog log;
    Reading reading;
    reading.paths = read();
    reading.messages = log.messages();
    return reading;
}

QString withNul(const char *before, const char *after)
{
    // The NUL is added on its own because fromUtf8() stops at the first one in a C string: "a" and
    // "b" give three characters.
    return QString::fromUtf8(before) + QChar(0) + QString::fromUtf8(after);
}

// The switch to threads falls past the last line.
constexpr qsizetype neverWide = std::numeric_limits<qsizetype>::max();

// No hex escape here is followed by a hex digit, which would become part of it: "\x7fa" is one
// character.
const QString controlName = QStringLiteral("ctl\x01\x1b\t\x7f.ogg");
// The CR stands inside the name, so dropping one at the end of a line must leave it alone.
const QString carriageReturnName = QStringLiteral("cr\r.ogg");
// A name that leaves room for a folder of nearly PATH_MAX before it.
const QString longFileName(200, QLatin1Char('n'));

} // namespace

// Lets a QList<Entry> be a column of encode_data(), whose values travel in a QVariant. The macro
// specialises a template of Qt's and so stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Entry)

class TestCSVPlaylistFormat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void identity();
    void hasFormat_data();
    void hasFormat();

    void decode_data();
    void decode();
    void decodeResolvesAgainstCurrentDirectory();
    void decodeWarningsFollowLoggingRules();
    void strategiesReadAlike_data();
    void strategiesReadAlike();
    void switchToThreadsAnywhere_data();
    void switchToThreadsAnywhere();

    void encode_data();
    void encode();
    void encodePassesOverNullEntries();
    void roundTrip();

private:
    // Lines of every kind the reader tells apart, a few times over.
    QString mixedPlaylist() const;

    // Declared first, so the folder is entered before the other members are made and left after
    // they are gone. " c.ogg" and "semi;colon.ogg" exist so that a trimmed blank or a cut path
    // shows in the result.
    const MusicFolder m_music{{"a.ogg", "b.ogg", " c.ogg", "semi;colon.ogg", controlName, carriageReturnName},
        {"folder", "...", "....", "...x"}};
    // Titles come from the tag alone.
    const TestHome m_home{"[PlayList]\ntitle_format=%t\n"};
    // Made last, when the current directory and HOME are already the test's own. One instance
    // serves all the cases.
    CSVPlaylistFormat m_format;
};

void TestCSVPlaylistFormat::initTestCase()
{
    // Links beside the files: to a file, to nothing, to a folder, to itself.
    QVERIFY(QFile::link(QStringLiteral("a.ogg"), m_music.filePath(QStringLiteral("link.ogg"))));
    // A link's relative target is looked up from the folder that holds the link. No gone.ogg is
    // ever made there, so this one leads nowhere.
    QVERIFY(QFile::link(QStringLiteral("gone.ogg"), m_music.filePath(QStringLiteral("broken.ogg"))));
    QVERIFY(QFile::link(QStringLiteral("folder"), m_music.filePath(QStringLiteral("folderlink"))));
    // Following this link leads back to itself, so the system gives up with an error instead of
    // finding a file.
    QVERIFY(QFile::link(QStringLiteral("loop"), m_music.filePath(QStringLiteral("loop"))));
    for (const QString &name : {QStringLiteral("folder/inside.ogg"), longFileName}) {
        QFile file(m_music.filePath(name));
        // Opening for writing is enough to create the file; its content does not matter.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
}

void TestCSVPlaylistFormat::init()
{
    // Runs before each data row too, so tags configured by the Records of one row do not reach the
    // next.
    FakeDecoder::reset();
}

void TestCSVPlaylistFormat::identity()
{
    // Asked through the interface, as a host would hold the plugin.
    PlaylistFormat &format = m_format;
    QCOMPARE(format.name(), QStringLiteral("CSVPlaylistFormat"));
    QCOMPARE(format.getExtensions(), QStringList{QStringLiteral("csv")});
    QVERIFY(m_format.parent() == nullptr);
    QVERIFY(m_format.objectName().isEmpty());
    // A host finds the interface by its identifier, "PlaylistFormatInterface/1.0".
    QCOMPARE(qobject_cast<PlaylistFormat *>(&m_format), &format);
}

void TestCSVPlaylistFormat::hasFormat_data()
{
    // The match is exact: case is not folded, a dot is not taken off and blanks are not trimmed.
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("handled");
    QTest::newRow("csv") << "csv" << true;
    QTest::newRow("capitals") << "CSV" << false;
    QTest::newRow("leading dot") << ".csv" << false;
    QTest::newRow("trailing blank") << "csv " << false;
    QTest::newRow("empty") << "" << false;
    // A null QString differs from an empty one, but both are refused.
    QTest::newRow("null") << QString() << false;
    QTest::newRow("other") << "m3u" << false;
}

void TestCSVPlaylistFormat::hasFormat()
{
    QFETCH(QString, extension);
    QFETCH(bool, handled);
    QCOMPARE(m_format.hasFormat(extension), handled);
}

void TestCSVPlaylistFormat::decode_data()
{
    // Paths are given relative to the music folder and made absolute by decode(), which also puts
    // the CONTENTS warning, common to all rows, before the warnings listed here.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("warnings");

    const auto none = QStringList();
    // The empty text counts as one empty line, hence one "SONG: ". That line is blank, so the text
    // is not reported as something other than a playlist.
    QTest::newRow("empty text") << "" << none << QStringList{"SONG: "};
    QTest::newRow("entries") << "Song A;a.ogg;215\nB;b.ogg;0" << QStringList{"a.ogg", "b.ogg"}
                             << QStringList{"SONG: Song A", "SONG: B"};
    // The LF ends the first line and opens a second, empty one, which gets its own warning.
    QTest::newRow("line feed at the end") << "A;a.ogg;1\n"
                                          << QStringList{"a.ogg"} << QStringList{"SONG: A", "SONG: "};
    QTest::newRow("two fields") << "A;a.ogg" << QStringList{"a.ogg"} << QStringList{"SONG: A"};
    // Fields after the second change neither the path nor the warnings.
    QTest::newRow("four fields") << "A;a.ogg;1;extra;more" << QStringList{"a.ogg"} << QStringList{"SONG: A"};
    // A text of lines without a ";" is another kind of text.
    QTest::newRow("one field")
        << "just a title" << none
        << QStringList{"SONG: just a title",
               "Not a playlist: not a CSV playlist, as none of its lines holds a \";\""};
    // Three of the five lines are not blank, and two of those lack a ";". The empty line and the
    // one of two blanks are left out of both numbers.
    QTest::newRow("lines without an entry among entries")
        << "A;a.ogg;1\nnotes\n\n  \nmore notes" << QStringList{"a.ogg"}
        << QStringList{"SONG: A", "SONG: notes", "SONG: ", "SONG:   ", "SONG: more notes",
               "2 of its 3 lines hold no entry, as they hold no \";\""};
    // Splits into two empty fields, so the line is an entry with an empty path; that is why two
    // blanks stand next to each other in the warning.
    QTest::newRow("one semicolon") << ";" << none << QStringList{"SONG: ", "File  does not exist"};
    QTest::newRow("missing file") << "A;missing.ogg;1\nB;b.ogg;2" << QStringList{"b.ogg"}
                                  << QStringList{"SONG: A", "File missing.ogg does not exist", "SONG: B"};
    // " c.ogg" exists with its leading blank and " a.ogg" does not, so trimming would change both
    // results.
    QTest::newRow("blanks are kept") << "A; a.ogg;1\nC; c.ogg;1" << QStringList{" c.ogg"}
                                     << QStringList{"SONG: A", "File  a.ogg does not exist", "SONG: C"};
    // An entry has to exist, but it need not be a file.
    QTest::newRow("directory") << "D;folder;0" << QStringList{"folder"} << QStringList{"SONG: D"};
    QTest::newRow("repeats") << "A;a.ogg;1\nA;a.ogg;1" << QStringList{"a.ogg", "a.ogg"}
                             << QStringList{"SONG: A", "SONG: A"};
    // The fields are "Semi", "colon", "a.ogg" and "1", and the second is looked up although the
    // third names a file.
    QTest::newRow("semicolon in title shifts the path")
        << "Semi;colon;a.ogg;1" << none << QStringList{"SONG: Semi", "File colon does not exist"};
    // A file "semi;colon.ogg" does exist, but without quoting the path ends at its ";".
    QTest::newRow("path cut at a semicolon")
        << "S;semi;colon.ogg;1" << none << QStringList{"SONG: S", "File semi does not exist"};
    // Streams stand as they are, in their place; only "http://" is one.
    QTest::newRow("stream") << "Radio;http://host/live;0\nA;a.ogg;1"
                            << QStringList{"http://host/live", "a.ogg"}
                            << QStringList{"SONG: Radio", "SONG: A"};
    // The prefix is compared with its case, and text that does not match is looked up as a file
    // name.
    QTest::newRow("no stream") << "Radio;HTTP://host/live;0\nS;https://host/live;0" << none
                               << QStringList{"SONG: Radio", "File HTTP://host/live does not exist",
                                      "SONG: S", "File https://host/live does not exist"};
    // The last CR LF leaves an empty third line behind it, hence the third "SONG: ".
    QTest::newRow("CR LF line ends") << "A;a.ogg\r\nB;b.ogg;2\r\n"
                                     << QStringList{"a.ogg", "b.ogg"}
                                     << QStringList{"SONG: A", "SONG: B", "SONG: "};
    QTest::newRow("CR at the very end") << "A;a.ogg\r" << QStringList{"a.ogg"} << QStringList{"SONG: A"};
    // One CR goes with the LF and the other stays, so the name looked up is "a.ogg" with a CR
    // after it.
    QTest::newRow("only the last CR is a line break")
        << "A;a.ogg\r\r\n"
        << none << QStringList{"SONG: A", "File a.ogg\r does not exist", "SONG: "};
    // These CRs stand before a ";", not at the end of the line, and remain part of title and path.
    QTest::newRow("CR inside a line is text")
        << "A\r;b.ogg\r;1" << none << QStringList{"SONG: A\r", "File b.ogg\r does not exist"};
    // The length is given because the literal holds a NUL: A, NUL, B, ";" and the five characters
    // of a.ogg make 9.
    QTest::newRow("NUL ends a warning's text")
        << QString::fromUtf8("A\0B;a.ogg", 9) << QStringList{"a.ogg"} << QStringList{"SONG: A"};
    QTest::newRow("empty lines") << "\n\nA;a.ogg" << QStringList{"a.ogg"}
                                 << QStringList{"SONG: ", "SONG: ", "SONG: A"};

    // 16 << 20 is 16777216 characters, each one byte in UTF-8.
    const QString sixteenMiB(16 << 20, QLatin1Char('x'));
    // 2100 times "./" and then "a.ogg" make 4205 bytes, more than the 4096 of PATH_MAX on Linux.
    const QString longPath = QStringLiteral("./").repeated(2100) + QStringLiteral("a.ogg");
    // 300 bytes, more than the 255 of NAME_MAX on Linux.
    const QString longName(300, QLatin1Char('n'));
    // Inside the name: Qt 5 drops a lone surrogate at the very end when it encodes a file name.
    const QString lonePath = QStringLiteral("a") + QChar(0xd800) + QStringLiteral(".ogg");
    // 999999 line feeds separate 1000000 empty lines, whose equal warnings the log folds into one
    // run.
    QTest::newRow("a million empty lines")
        << QString(999999, QLatin1Char('\n')) << none << QStringList{"SONG:  (x1000000)"};
    QTest::newRow("16 MiB title") << sixteenMiB + ";a.ogg;1" << QStringList{"a.ogg"}
                                  << QStringList{"SONG: " + sixteenMiB};
    QTest::newRow("16 MiB path") << "T;" + sixteenMiB + ";1" << none
                                 << QStringList{"SONG: T", "File " + sixteenMiB + " does not exist"};
    // Cut at the NUL, the path would name a.ogg: it must not be taken for it.
    QTest::newRow("NUL in the path") << withNul("A;a.ogg", "x;1\nB;b.ogg") << QStringList{"b.ogg"}
                                     << QStringList{"SONG: A", "Broken filename passed to function",
                                            "File a.ogg does not exist", "SONG: B"};
    // Such titles must not disturb the paths beside them; how they look in a warning is left to
    // shown().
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
    // The file exists under just this name, so the path has to come back with its control
    // characters unchanged.
    QTest::newRow("control characters in the path")
        << "T;" + controlName + ";1" << QStringList{controlName} << QStringList{"SONG: T"};
    // The first line ends in CR LF and the last in a lone CR. Both of those are dropped, while the
    // CR inside the file name stays.
    QTest::newRow("carriage return in the path and at the line end")
        << "T;" + carriageReturnName + "\r\nU;a.ogg\r" << QStringList{carriageReturnName, "a.ogg"}
        << QStringList{"SONG: T", "SONG: U"};
    QTest::newRow("byte-order mark leading a warning's text is dropped")
        << "A;a.ogg\n" + QString(QChar(0xFEFF)) + "B;" + QChar(0xFEFF) + "gone.ogg" << QStringList{"a.ogg"}
        << QStringList{"SONG: A", "SONG: B", "File gone.ogg does not exist"};
}

void TestCSVPlaylistFormat::decode()
{
    QFETCH(QString, text);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, warnings);

    QStringList expected;
    // A stream comes back as written; all other names are expected as absolute paths in the music
    // folder.
    for (const QString &path : paths)
        expected.append(path.startsWith(QLatin1String("http://")) ? path : m_music.filePath(path));
    const MessageLog log;
    QCOMPARE(m_format.decode(text), expected);
    // The whole text is shown once before its lines, and shown() cuts it at a NUL just as it does
    // a title.
    QCOMPARE(log.messages(), MessageLog::warnings(QStringList{"CONTENTS: " + shown(text)} + warnings));
}

void TestCSVPlaylistFormat::decodeResolvesAgainstCurrentDirectory()
{
    const QString absolute = m_music.filePath(QStringLiteral("a.ogg"));
    // The second path also has to lose its "folder/..", so that b.ogg comes back directly under
    // the music folder.
    const QString text = "A;" + absolute + ";1\nB;folder/../b.ogg;1";
    const MessageLog log;
    QCOMPARE(m_format.decode(text), QStringList({absolute, m_music.filePath("b.ogg")}));

    // There is no a.ogg in this subfolder, so a reader that kept the earlier directory would still
    // find the file and be noticed.
    QVERIFY(QDir::setCurrent(QStringLiteral("folder")));
    const QStringList fromFolder = m_format.decode(QStringLiteral("A;a.ogg;1"));
    // Goes back before the result is checked: a failing check returns at once and would leave the
    // later cases in the subfolder.
    QVERIFY(QDir::setCurrent(m_music.path()));
    QVERIFY(fromFolder.isEmpty());
    // One log covers both calls, so the warnings of the second follow those of the first.
    QCOMPARE(log.messages(),
        MessageLog::warnings({"CONTENTS: " + text, "SONG: A", "SONG: B", "CONTENTS: A;a.ogg;1", "SONG: A",
            "File a.ogg does not exist"}));
}

void TestCSVPlaylistFormat::decodeWarningsFollowLoggingRules()
{
    // The second line's title holds a NUL: its warning takes the other route.
    const QString text = QString::fromUtf8("A;gone.ogg\nB\0;b.ogg", 19);
    {
        // The block ends this log before the next one is made, as two cannot live at the same
        // time.
        const MessageLog visible;
        m_format.decode(text);
        // The NUL cuts both the shown text and the second title after "B".
        QCOMPARE(visible.messages(),
            MessageLog::warnings(
                {"CONTENTS: A;gone.ogg\nB", "SONG: A", "File gone.ogg does not exist", "SONG: B"}));
    }
    // Turns off warnings of the default category, the one qWarning() uses; neither route may get
    // past the rule.
    QLoggingCategory::setFilterRules(QStringLiteral("default.warning=false"));
    const MessageLog hidden;
    m_format.decode(text);
    // Filter rules hold for the whole process, so they are taken back before the check, which
    // returns if it fails.
    QLoggingCategory::setFilterRules(QString());
    QCOMPARE(hidden.messages(), QStringList());
}

void TestCSVPlaylistFormat::strategiesReadAlike_data()
{
    // The rows hold no expected answers: strategiesReadAlike() takes them from the model.
    QTest::addColumn<QString>("text");

    const QString music = m_music.path();
    // A final "/" is tried on a folder and on a plain file, where it makes a difference.
    QTest::newRow("missing, folders, repeats")
        << "A;a.ogg;1\nGone;gone.ogg;2\nD;folder;0\nA;a.ogg;1\nF;folder/;0\nX;a.ogg/;0";
    // Covers the root and the music folder itself, which have no name below the folder to look up.
    QTest::newRow("absolute paths") << "A;" + music + "/a.ogg;1\nG;" + music + "/gone.ogg\nD;" + music
            + "/folder/\nR;/;0\nE;" + music + ";0";
    QTest::newRow("paths to clean") << "A;./a.ogg\nB;folder/../b.ogg\nC;folder//../a.ogg\nD;.\nE;..\nF;./\n"
                                       "G;"
            + music + "//a.ogg\nH;" + music + "/./folder/.\nI;" + music
            + "/folder/..\nJ;//\nK;/..\nL;/../\nM;" + music + "/folder/../\nN;.hidden\nO;...";
    // Names of three dots or more, then a "." or ".." element.
    QTest::newRow("elements of three or more dots") << "A;" + music + "/...x/../a.ogg\nB;" + music
            + "/.../.\nC;" + music + "/..../../b.ogg\nD;" + music + "/.../\nE;" + music
            + "/...x/./..\nF;...x/../a.ogg\nG;.../.\nH;" + music + "/..../...";
    // The last line goes up from behind a link, where ".." means the parent of the folder linked
    // to and not that of the link.
    QTest::newRow("symbolic links") << "L;link.ogg\nB;broken.ogg\nF;folderlink/\nO;loop\nA;" + music
            + "/folderlink/../a.ogg";
    // The threads look paths up relative to the folder of the line before
    // when it is the same: runs of lines in one folder, folders that are
    // missing, files or links, and the next folder.
    QTest::newRow("runs of lines by folder")
        << QStringList{"A;folder/inside.ogg", "B;folder/gone.ogg", "C;folder/inside.ogg/", "D;folder/.",
               "E;folderlink/inside.ogg", "F;folderlink/../a.ogg", "G;a.ogg/inside.ogg", "H;a.ogg/.",
               "I;gone/inside.ogg", "J;gone/a.ogg", "K;loop/a.ogg", "L;broken.ogg/x", "M;folder/inside.ogg",
               "N;/", "O;/..", "P;" + music + "/folder/inside.ogg", "Q;" + music + "/folder//inside.ogg",
               "R;" + music + "/a.ogg", "S;" + music + "/gone/a.ogg", "T;" + music + "/b.ogg"}
               .join(QLatin1Char('\n'));
    // The folder fits in PATH_MAX and the name in NAME_MAX, but the whole
    // path does not: the system finds no file there.
    QTest::newRow("folder within PATH_MAX, path beyond it") << "A;" + QStringLiteral("./").repeated(1990)
            + longFileName + "\nB;" + QStringLiteral("./").repeated(900) + longFileName;
    // The lines with ";" make this a playlist, so the bare title is counted among entries and does
    // not get the whole text refused.
    QTest::newRow("empty and one-field lines") << "\njust a title\n;\n;;\n\n";
    QTest::newRow("CR LF") << "A;a.ogg\r\nB;b.ogg;2\r\nC;a.ogg\r\r\nD;folder\r";
    // ":/" leads into Qt's resources, and "music:" to the search path that strategiesReadAlike()
    // sets while it reads.
    QTest::newRow("what Qt itself resolves")
        << QStringLiteral("R;:/nothing\nS;music:a.ogg\nT;music:gone.ogg\nU;http://host/live\nV;C:a.ogg\nN;a")
            + QChar(0) + "b";
    QTest::newRow("byte-order marks") << QString(QChar(0xFEFF)) + "A;a.ogg\n" + QChar(0xFEFF) + "B;"
            + QChar(0xFEFF) + "gone.ogg\n" + QChar(0xFEFF) + QChar(0xFEFF) + "C;x" + QChar(0xFEFF);

    // Long enough for the adaptive reading to take threads, and cut into
    // many pieces by the one that goes wide at once.
    const QStringList lines = {"A;a.ogg;1", "B;" + music + "/b.ogg;2", "Gone;gone.ogg;3", "D;folder;0", "",
        "title only", "L;link.ogg\r", "U;folder/../ c.ogg;4", "M;" + music + "/missing/x.ogg", ";"};
    QString text;
    for (int index = 0; index < 20000; ++index) {
        // The LF goes between lines, so the text does not end in an extra empty one.
        if (index > 0)
            text += QLatin1Char('\n');
        // The number makes each title different, so a warning out of its place shows. Adding index
        // / 7 skips one kind every seven lines: index 6 takes lines[6], index 7 takes lines[8].
        // The order then repeats after 35 lines and not after ten.
        text += QString::number(index) + ' ' + lines[(index + index / 7) % lines.size()];
    }
    QTest::newRow("long") << text;
}

void TestCSVPlaylistFormat::strategiesReadAlike()
{
    QFETCH(QString, text);
    // Set for the model and all strategies alike, since "music:" paths resolve through this
    // setting, which is global to the process.
    QDir::setSearchPaths(QStringLiteral("music"), {m_music.path()});
    const Reading model = logged([&] { return CsvModel::decode(text); });
    // No text has this many lines, so the switch never comes and no threads are needed.
    const Reading alone = logged([&] { return readCsvPlaylist(text, neverWide, 0); });
    // Switches before the first line. idealThreadCount() can be 1, and the minimum of 2 keeps the
    // work divided on such a machine too.
    const Reading wide
        = logged([&] { return readCsvPlaylist(text, 0, std::max(QThread::idealThreadCount(), 2)); });
    // The plugin itself decides here when to switch.
    const Reading adaptive = logged([&] { return m_format.decode(text); });
    // Cleared before the comparisons, as a failing one returns from the function.
    QDir::setSearchPaths(QStringLiteral("music"), {});

    QCOMPARE(alone.paths, model.paths);
    QCOMPARE(alone.messages, model.messages);
    QCOMPARE(wide.paths, model.paths);
    QCOMPARE(wide.messages, model.messages);
    QCOMPARE(adaptive.paths, model.paths);
    QCOMPARE(adaptive.messages, model.messages);
}

void TestCSVPlaylistFormat::switchToThreadsAnywhere_data()
{
    // The number of lines read before the switch, then the number of threads for the rest.
    QTest::addColumn<qsizetype>("sequentialLines");
    QTest::addColumn<int>("threads");

    // One more than the line feeds: the playlist has 42 lines and does not end in LF.
    const qsizetype lines = mixedPlaylist().count(QLatin1Char('\n')) + 1;
    QTest::newRow("at the first line") << qsizetype(0) << 4;
    QTest::newRow("at the second line") << qsizetype(1) << 4;
    // 42 / 2 is 21, so the switch falls inside the second of the three rounds, just before its
    // "title only".
    QTest::newRow("in the middle") << lines / 2 << 4;
    // Leaves a single line to be read after the switch.
    QTest::newRow("at the last line") << lines - 1 << 4;
    QTest::newRow("in the middle, one thread") << lines / 2 << 1;
    // The answer must be complete even when the switch comes and there is no thread to take the
    // rest.
    QTest::newRow("no thread starts, at the first line") << qsizetype(0) << 0;
    QTest::newRow("no thread starts, in the middle") << lines / 2 << 0;
    QTest::newRow("no thread starts, at the last line") << lines - 1 << 0;
}

void TestCSVPlaylistFormat::switchToThreadsAnywhere()
{
    QFETCH(qsizetype, sequentialLines);
    QFETCH(int, threads);

    // Built once, so that the model and the reader get the same text.
    const QString text = mixedPlaylist();
    QDir::setSearchPaths(QStringLiteral("music"), {m_music.path()});
    const Reading model = logged([&] { return CsvModel::decode(text); });
    const Reading switched = logged([&] { return readCsvPlaylist(text, sequentialLines, threads); });
    QDir::setSearchPaths(QStringLiteral("music"), {});

    QCOMPARE(switched.paths, model.paths);
    QCOMPARE(switched.messages, model.messages);
}

QString TestCSVPlaylistFormat::mixedPlaylist() const
{
    const QString music = m_music.path();
    const QStringList lines = {"A;a.ogg;1", "Gone;gone.ogg;2", "D;folder/;0", "N;a" + QString(QChar(0)) + "b",
        "R;:/nothing", "S;music:a.ogg", "", "title only", "C;a.ogg\r", "B;" + music + "/b.ogg", ";",
        "L;link.ogg", "X;broken.ogg", "Q;" + music + "/./folder/.."};
    QStringList text;
    // 14 lines three times over make 42, so each kind of line stands both before and after a
    // switch in the middle.
    for (int round = 0; round < 3; ++round)
        text += lines;
    return text.join(QLatin1Char('\n'));
}

void TestCSVPlaylistFormat::encode_data()
{
    QTest::addColumn<QList<Entry>>("entries");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("warnings");

    const QStringList none;
    // An empty list gives the empty text, without a line feed.
    QTest::newRow("no entries") << QList<Entry>() << "" << none;
    QTest::newRow("one entry") << QList<Entry>{{"Song A", "/music/a.ogg", 215}} << "Song A;/music/a.ogg;215"
                               << none;
    // A null title makes Records configure no tag, and the file's name is then written as the
    // title.
    QTest::newRow("two entries, one without tag")
        << QList<Entry>{{"Song A", "/music/a.ogg", 215}, {QString(), "/music/b.ogg", 0}}
        << "Song A;/music/a.ogg;215\nb.ogg;/music/b.ogg;0" << none;
    // The length is written as it is, not raised to zero.
    QTest::newRow("negative length") << QList<Entry>{{"T", "/m/t.ogg", -3}} << "T;/m/t.ogg;-3" << none;
    QTest::newRow("extreme lengths") << QList<Entry>{{"T", "/m/t.ogg", INT_MIN}, {"U", "/m/u.ogg", INT_MAX}}
                                     << "T;/m/t.ogg;-2147483648\nU;/m/u.ogg;2147483647" << none;
    // Without a tag, a stream's whole address serves as its title.
    QTest::newRow("stream") << QList<Entry>{{QString(), "http://host/live", 0}}
                            << "http://host/live;http://host/live;0" << none;
    QTest::newRow("same entry twice")
        << QList<Entry>{{"A", "/m/a.ogg", 1}, {"A", "/m/a.ogg", 1}} << "A;/m/a.ogg;1\nA;/m/a.ogg;1" << none;
    // Each separator is replaced by one character, so the title keeps its length of seven.
    QTest::newRow("title with separators")
        << QList<Entry>{{"A;B\nC\rD", "/m/a.ogg", 1}} << "A,B C D;/m/a.ogg;1" << none;
    // The entry goes together with its line feed: the text starts with B and has no empty line in
    // front.
    QTest::newRow("path with a semicolon is left out")
        << QList<Entry>{{"A", "/m/a;b.ogg", 1}, {"B", "/m/b.ogg", 2}} << "B;/m/b.ogg;2"
        << QStringList{"File /m/a;b.ogg cannot be stored in a CSV playlist"};
    // With the last entry left out, no line feed remains at the end.
    QTest::newRow("path with a line feed is left out")
        << QList<Entry>{{"A", "/m/a.ogg", 1}, {"B", "/m/b\nc.ogg", 2}} << "A;/m/a.ogg;1"
        << QStringList{"File /m/b\nc.ogg cannot be stored in a CSV playlist"};
    // Counted from 0, the title's first separator is at 10 and those of the paths at 16 and 15:
    // the start of a third group of eight, and the end of a second. A search by groups has to find
    // them all.
    QTest::newRow("separators past the first eight characters")
        << QList<Entry>{{"Long title;\nsecond\rthird", "/m/a.ogg", 1}, {"B", "/music/abcdefghi;x", 2},
               {"C", "/music/abcdefgh\nij", 3}}
        << "Long title, second third;/m/a.ogg;1"
        << QStringList{"File /music/abcdefghi;x cannot be stored in a CSV playlist",
               "File /music/abcdefgh\nij cannot be stored in a CSV playlist"};
    // The length follows the path, so this CR never ends a line and a reader keeps it.
    QTest::newRow("path with a carriage return is kept")
        << QList<Entry>{{"A", "/m/a\r.ogg", 1}} << "A;/m/a\r.ogg;1" << none;
}

void TestCSVPlaylistFormat::encode()
{
    QFETCH(QList<Entry>, entries);
    QFETCH(QString, text);
    QFETCH(QStringList, warnings);

    // Has to outlive the call below, because list() gives plain pointers to records owned here.
    const Records records(entries);
    // The log holds every message, unexpected ones too, on every Qt.
    const MessageLog log;
    QCOMPARE(m_format.encode(records.list()), text);
    QCOMPARE(log.messages(), MessageLog::warnings(warnings));
}

void TestCSVPlaylistFormat::encodePassesOverNullEntries()
{
    const Records records({{"A", "/m/a.ogg", 1}, {"B", "/m/b.ogg", 2}});
    QList<MediaFile *> list = records.list();
    // The list becomes null, A, null, B, null. A separator written for a null entry would show at
    // the start, in the middle or at the end.
    list.insert(1, nullptr);
    list.prepend(nullptr);
    list.append(nullptr);
    const MessageLog log;
    QCOMPARE(m_format.encode(list), QStringLiteral("A;/m/a.ogg;1\nB;/m/b.ogg;2"));
    QCOMPARE(log.messages(), QStringList());
}

void TestCSVPlaylistFormat::roundTrip()
{
    // The titles hold what would break a line if written unchanged, and paths are both absolute
    // and relative. Their own text is not compared, just the paths that come back.
    const Records records({{"A", m_music.filePath("a.ogg"), 1}, {"B", "b.ogg", 2},
        {"Gone", m_music.filePath("gone.ogg"), 3}, {"A again", m_music.filePath("a.ogg"), 1},
        {"Blank", " c.ogg", 4}, {"Semi;colon title", "b.ogg", 5}, {"Line\nfeed title", "folder", 0},
        {withNul("nul", "title"), controlName, 1},
        {QString(QChar(0xdc00)) + QChar(0xd800), carriageReturnName, 1},
        {QStringLiteral("\x01\x1b;\r\n\t"), withNul("a.ogg", ""), 1}});
    const MessageLog quiet; // the warnings are not at issue here
    // Of the ten entries eight return: gone.ogg does not exist, and the path with a NUL is no
    // file. Repeated paths come back as often as they were written, in order.
    const QStringList paths = m_format.decode(m_format.encode(records.list()));
    // The path with a NUL names no file; every other entry that exists comes back.
    QCOMPARE(paths,
        m_music.filePaths(
            {"a.ogg", "b.ogg", "a.ogg", " c.ogg", "b.ogg", "folder", controlName, carriageReturnName}));
}

// Runs the cases with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCSVPlaylistFormat)
#include "tst_csvplaylistformat.moc"
