// The command-line host on hostile files: playlists that cannot be read or
// hold no text, targets that cannot be written, plugin files that are no
// loadable library. Each ends in a one-line message or a result without
// entries, never in a crash, and leaves an old playlist as it was.
#include "programrun.h"
#include "testhome.h"

#include <QtTest>

#include <cerrno>

#include <string>

namespace {

const QString csvplaylist = QStringLiteral(CSVPLAYLIST_PATH);

ProgramRun run(const QStringList &arguments)
{
    return runProgram(csvplaylist, arguments);
}

// A folder marked immutable, which not even root can write in, for as long
// as the object lives.
class ImmutableFolder
{
public:
    explicit ImmutableFolder(const QString &path)
        : m_path(path)
        , m_marked(runProgram(QStringLiteral("chattr"), {QStringLiteral("+i"), path}).exitCode == 0)
    {}
    ~ImmutableFolder()
    {
        if (m_marked)
            runProgram(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
    }
    ImmutableFolder(const ImmutableFolder &) = delete;
    ImmutableFolder &operator=(const ImmutableFolder &) = delete;

    bool isMarked() const { return m_marked; }

private:
    QString m_path;
    bool m_marked;
};

// The bytes of UTF-16 or UTF-32 units, in this machine's byte order: the
// byte-order mark in front tells it to the host.
template <typename Units> QByteArray bytesOf(const Units &units)
{
    return QByteArray(reinterpret_cast<const char *>(units.data()), int(units.size() * sizeof(units[0])));
}

} // namespace

class TestHostileCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void unreadablePlaylist_data();
    void unreadablePlaylist();
    void playlistWithoutText_data();
    void playlistWithoutText();
    void unwritableTarget_data();
    void unwritableTarget();
    void pluginThatIsNoLibrary_data();
    void pluginThatIsNoLibrary();

private:
    QString scratch(const QString &name) const { return m_scratch.filePath(name); }

    QTemporaryDir m_scratch;
};

void TestHostileCommandLine::initTestCase()
{
    QVERIFY(m_scratch.isValid());
    QVERIFY(QFileInfo::exists(csvplaylist));
}

void TestHostileCommandLine::unreadablePlaylist_data()
{
    QTest::addColumn<QString>("playlist");
    QTest::addColumn<QString>("reason");

    // Both fail for root too: a read error after the file opened, and a
    // link that leads to itself.
    QTest::newRow("reading fails") << "/proc/self/mem" << qt_error_string(EIO);
    const QString loop = scratch(QStringLiteral("loop.csv"));
    QVERIFY(QFile::link(loop, loop));
    QTest::newRow("link to itself") << loop << qt_error_string(ELOOP);
}

void TestHostileCommandLine::unreadablePlaylist()
{
    QFETCH(QString, playlist);
    QFETCH(QString, reason);

    const ProgramRun opened = run({QStringLiteral("open"), playlist});
    QVERIFY2(opened.finished, describe(opened));
    QCOMPARE(opened.err, "csvplaylist: " + playlist + ": cannot read: " + reason + "\n");
    QCOMPARE(opened.exitCode, 1);
    QCOMPARE(opened.out, QString());
}

void TestHostileCommandLine::playlistWithoutText_data()
{
    QTest::addColumn<QByteArray>("bytes");

    // Each ends with an entry for the playlist itself, which must come out.
    QByteArray everyByte;
    for (int round = 0; round < 4; ++round) {
        for (int byte = 0; byte < 256; ++byte)
            everyByte.append(char(byte));
    }
    QTest::newRow("every byte value") << everyByte + "\xc3(;\xed\xa0\x80;\xf8\x88\x80\x80\x80\nE;binary.csv";
    const std::u16string utf16 = {0xfeff, 0xd800, ';', 0, 0xdc00, ';', '\n'};
    QTest::newRow("UTF-16 mark, odd length") << bytesOf(utf16 + u"E;binary.csv") + '\x01';
    const std::u32string utf32 = {0xfeff, 0x110000, ';', 0xd800, ';', 0xffffffff, '\n', 0xdfff, ';', 0, '\n'};
    QTest::newRow("UTF-32 mark, invalid code points") << bytesOf(utf32 + U"E;binary.csv");
}

// Bytes that are no text read as text with replacement characters: only the
// last entry names a file, and each other line with a path field is
// reported (Qt adds its own warning for a path that holds a NUL).
void TestHostileCommandLine::playlistWithoutText()
{
    QFETCH(QByteArray, bytes);

    const QString playlist = scratch(QStringLiteral("binary.csv"));
    writeFile(playlist, bytes);
    const ProgramRun opened = run({QStringLiteral("open"), playlist});
    QVERIFY2(opened.finished, describe(opened));
    QCOMPARE(opened.exitCode, 0);
    QCOMPARE(opened.out, QDir(m_scratch.path()).canonicalPath() + QStringLiteral("/binary.csv\n"));
    QVERIFY(!opened.err.isEmpty());
    const QRegularExpression reported(QStringLiteral("^csvplaylist: ") + QRegularExpression::escape(playlist)
            + QStringLiteral(
                ": (File .* does not exist|'File .* does not exist'|Broken filename passed to function)$"),
        QRegularExpression::DotMatchesEverythingOption);
    for (const QString &line : opened.err.chopped(1).split(QLatin1Char('\n')))
        QVERIFY2(reported.match(line).hasMatch(), qPrintable(line));
}

void TestHostileCommandLine::unwritableTarget_data()
{
    QTest::addColumn<bool>("immutableFolder");
    QTest::addColumn<QString>("reason");

    // Writing to the device fails with "no space left"; saved over, it would
    // become a regular file.
    QTest::newRow("the full device") << false << "not a regular file";
    // Read-only for root without a mount: the immutable mark.
    QTest::newRow("folder marked immutable") << true << qt_error_string(EPERM);
}

void TestHostileCommandLine::unwritableTarget()
{
    QFETCH(bool, immutableFolder);
    QFETCH(QString, reason);

    const TestHome home;
    QTemporaryDir place;
    const QString target
        = immutableFolder ? place.filePath(QStringLiteral("list.csv")) : QStringLiteral("/dev/full");
    const QByteArray old("Old;/old.wav;1");
    if (immutableFolder)
        writeFile(target, old);
    const QString song = place.filePath(QStringLiteral("song.wav"));
    writeFile(song, "not audio");
    const ImmutableFolder mark(place.path());
    if (immutableFolder && !mark.isMarked())
        QSKIP("this file system has no immutable mark");

    // The device's name is no playlist name.
    const ProgramRun saved = run({QStringLiteral("save"), QStringLiteral("--force"), target, song});
    QVERIFY2(saved.finished, describe(saved));
    QCOMPARE(saved.err, "csvplaylist: " + target + ": cannot write: " + reason + "\n");
    QCOMPARE(saved.exitCode, 1);
    if (immutableFolder) {
        QCOMPARE(readFile(target), old);
        QCOMPARE(QDir(place.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            (QStringList{QStringLiteral("list.csv"), QStringLiteral("song.wav")}));
    } else {
        QVERIFY(!QFileInfo(target).isFile());
    }
}

void TestHostileCommandLine::pluginThatIsNoLibrary_data()
{
    QTest::addColumn<QString>("plugin");

    QFile built(QStringLiteral(PLUGIN_PATH));
    QVERIFY(built.open(QIODevice::ReadOnly));
    const QByteArray library = built.readAll();
    const auto file = [this](const char *name, const QByteArray &bytes) {
        const QString path = scratch(QString::fromLatin1(name));
        writeFile(path, bytes);
        return path;
    };
    QTest::newRow("empty file") << file("empty.so", QByteArray());
    QTest::newRow("ELF mark only") << file("elfmark.so",
        "\x7f"
        "ELF"
            + QByteArray(60, '\0'));
    QTest::newRow("cut inside the ELF header") << file("header.so", library.left(32));
    // The program headers are whole, the segments they describe are not.
    QTest::newRow("cut after 4 KiB") << file("truncated.so", library.left(4096));
    const QString folder = scratch(QStringLiteral("folder.so"));
    QVERIFY(QDir().mkpath(folder));
    QTest::newRow("folder") << folder;
}

void TestHostileCommandLine::pluginThatIsNoLibrary()
{
    QFETCH(QString, plugin);
    QVERIFY(!plugin.isEmpty());

    const ProgramRun result = run({QStringLiteral("--plugin"), plugin, QStringLiteral("info")});
    const QString refusal = "csvplaylist: cannot load plugin " + plugin + ": not a loadable library: ";
    QVERIFY2(result.finished && result.exitCode == 1 && result.err.startsWith(refusal)
            && result.err.count(QLatin1Char('\n')) == 1,
        describe(result));
    QCOMPARE(result.out, QString());
}

QTEST_GUILESS_MAIN(TestHostileCommandLine)
#include "tst_hostilecommandline.moc"
