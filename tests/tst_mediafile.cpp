// SPDX-License-Identifier: MIT
#include "fakedecoder.h"
#include "filetag.h"
#include "mediafile.h"
#include "messagelog.h"
#include "playersettings.h"
#include "tagledger.h"
#include "testhome.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <new>
#include <thread>

#include <cerrno>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The tests need no file at this path, as FakeDecoder answers for it.
const QString songPath = QStringLiteral("/music/Band/song.ogg");

// Whether the wrapped fstat fails, as the system's may with an input/output
// error where the file lies on a share that stops answering.
bool fstatFails = false;

// All fields are filled and differ from one another, so a value taken from the wrong field shows
// in the result.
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

// The length of 100 differs from the 215 in fullTag(), which shows which of the two tags a record
// holds.
FileTag tagWithTitle(const QString &title, uint year)
{
    FileTag::Fields fields;
    fields.title = title;
    fields.year = year;
    fields.length = 100;
    return FileTag(fields);
}

// A length alone leaves a tag empty. Such a tag tells apart keeping a tag, where the length shows,
// from using it for title and year.
FileTag emptyTagWithLength(int length)
{
    FileTag::Fields fields;
    fields.length = length;
    return FileTag(fields);
}

// The format is written without quotes or escapes, so commas and backslashes in it would have the
// special meaning of a settings file.
QByteArray titleFormatSettings(const QString &format)
{
    return "[PlayList]\ntitle_format=" + format.toUtf8() + "\n";
}

// What stands where the settings file or the home would be.
enum class Home {
    SettingsIsRegular,
    SettingsIsDirectory,
    SettingsIsFifo,
    SettingsIsDevice,
    SettingsIsSymlinkLoop,
    Unset,
    IsAFile,
    NameTooLong
};

} // namespace

Q_DECLARE_METATYPE(Home)
Q_DECLARE_METATYPE(PlayerSettings::FileState)

namespace {

// Makes the home, or what stands at its settings file, what home says.
void placeAtSettings(Home home, const TestHome &testHome)
{
    const QString settingsPath = TestHome::settingsPath();
    switch (home) {
    case Home::SettingsIsRegular: {
        QVERIFY(QDir().mkpath(QFileInfo(settingsPath).path()));
        QFile settings(settingsPath);
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(titleFormatSettings(QStringLiteral("%t")));
        break;
    }
    case Home::SettingsIsDirectory:
        QVERIFY(QDir().mkpath(settingsPath));
        break;
    case Home::SettingsIsFifo:
        QVERIFY(QDir().mkpath(QFileInfo(settingsPath).path()));
        QCOMPARE(mkfifo(QFile::encodeName(settingsPath).constData(), 0600), 0);
        break;
    case Home::SettingsIsDevice:
        QVERIFY(QDir().mkpath(QFileInfo(settingsPath).path()));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), settingsPath));
        break;
    case Home::SettingsIsSymlinkLoop:
        QVERIFY(QDir().mkpath(QFileInfo(settingsPath).path()));
        QVERIFY(QFile::link(settingsPath, settingsPath));
        break;
    case Home::Unset:
        qunsetenv("HOME");
        break;
    case Home::IsAFile: {
        const QString homeFile = testHome.path() + QStringLiteral("/home");
        QFile file(homeFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        qputenv("HOME", QFile::encodeName(homeFile));
        break;
    }
    case Home::NameTooLong:
        qputenv("HOME", testHome.path().toUtf8() + '/' + QByteArray(5000, 'a'));
        break;
    }
}

int openDescriptors()
{
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    return int(descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

} // namespace

extern "C" int __real_fstat(int descriptor, struct stat *status);

extern "C" int __wrap_fstat(int descriptor, struct stat *status)
{
    if (fstatFails) {
        errno = EIO;
        return -1;
    }
    return __real_fstat(descriptor, status);
}

class TestMediaFile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void settings_data();
    void settings();
    void settingsAreReadAtConstruction();
    void settingsOfAnotherHomeAlikeInSizeAndTime();
    void changedSettingsAreReadAgain_data();
    void changedSettingsAreReadAgain();
    void settingsSwappedForFifoNeverBlock();
    void unusableSettingsOrHome_data();
    void settingsFileState_data();
    void settingsFileState();
    void settingsReadWithoutStandardInput();
    void settingsReadWithNoDescriptorNumberLeft();
    void settingsOfHomesChangedInOneMillisecond_data();
    void settingsOfHomesChangedInOneMillisecond();
    void unusableSettingsOrHome();
    void settingsReadsKeepNoDescriptor_data();
    void settingsReadsKeepNoDescriptor();

    void titleFormat_data();
    void titleFormat();
    void fallbackTitle_data();
    void fallbackTitle();
    void emptyTagIsKeptButNotUsed();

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

// Runs before each row, so a test may change the tag or make reads fail without clearing up.
void TestMediaFile::init()
{
    TagLedger::setFailingReads(false);
    // This has to come before setTag(), because a reset also forgets the tags.
    FakeDecoder::reset();
    FakeDecoder::setTag(songPath, fullTag());
}

// tagAsked tells whether making the record should send a request to the decoder.
void TestMediaFile::settings_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("tagAsked");
    QTest::addColumn<QString>("title");

    const QString formatted = QStringLiteral("Band - Song");
    const QString fallback = QStringLiteral("song.ogg");
    QTest::newRow("no settings file") << QByteArray() << true << formatted;
    // A file without the record's keys: the defaults hold.
    QTest::newRow("keys in another group")
        << QByteArray("[General]\nload_metadata=false\ntitle_format=%t\n") << true << formatted;
    // Without metadata no tag is asked for, and the format is not applied to the missing values:
    // the title is the plain file name.
    QTest::newRow("metadata off, title format ignored")
        << QByteArray("[PlayList]\nload_metadata=false\ntitle_format=%t\n") << false << fallback;
    // With track 7, title "Song" and year 1999 the format gives "7. Song (1999)".
    QTest::newRow("metadata on, title format")
        << QByteArray("[PlayList]\nload_metadata=true\ntitle_format=%n. %t (%y)\n") << true
        << QStringLiteral("7. Song (1999)");
    // Read as UTF-8 by every Qt; the escapes the settings write keep their
    // meaning.
    QTest::newRow("title format in UTF-8, with an escape")
        << QByteArray("[PlayList]\ntitle_format=\xe2\x82\xac \\x2014 %t\n") << true
        << QStringLiteral("\u20ac \u2014 Song");
    // A value with unquoted commas is read as a list whose parts lose their outer blanks. The
    // parts are joined again with a comma and a blank, so "%n ,%p,  %t" works as "%n, %p, %t".
    QTest::newRow("title format with unquoted commas")
        << QByteArray("[PlayList]\ntitle_format=%n ,%p,  %t\n") << true << QStringLiteral("7, Band, Song");
    // Quotes keep the value in one piece, with the blank before the comma and none after it.
    QTest::newRow("title format with quoted comma")
        << QByteArray("[PlayList]\ntitle_format=\"%p ,%t\"\n") << true << QStringLiteral("Band ,Song");
}

// The home has to exist before the record is made. The log is checked first, as none of these
// settings may bring a warning.
void TestMediaFile::settings()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, tagAsked);
    QFETCH(QString, title);

    const TestHome home(ini);
    const MessageLog log;
    const MediaFile file(songPath);
    QCOMPARE(log.messages(), QStringList());
    QCOMPARE(FakeDecoder::requests(), tagAsked ? QStringList{songPath} : QStringList());
    QCOMPARE(file.title(), title);
    // The length comes from the tag, so it is 0 when none was asked for.
    QCOMPARE(file.length(), tagAsked ? 215 : 0);
    QCOMPARE(file.year(), tagAsked ? 1999u : 0u);
}

// A record keeps the settings it was made with, while a record made later sees the changed file.
void TestMediaFile::settingsAreReadAtConstruction()
{
    const TestHome home(titleFormatSettings(QStringLiteral("%t")));
    MediaFile before(songPath);

    QFile settings(TestHome::settingsPath());
    QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Another size, so that the change shows even within the same millisecond.
    settings.write("[PlayList]\ntitle_format=%a (%y)\n");
    // Closing writes out what is still buffered; the next record has to find the whole new text.
    settings.close();
    MediaFile after(songPath);

    const FileTag tag = fullTag();
    // Renewing the tag builds the title anew after the file has changed. The result "Song" thus
    // shows that the old format %t is still in use, and not just an old title.
    before.updateTags(&tag);
    QCOMPARE(before.title(), QStringLiteral("Song"));
    QCOMPARE(after.title(), QStringLiteral("Album (1999)"));
}

// Each home's settings are its own, even where two files agree in the size
// and modification time by which settings are known to be unchanged.
void TestMediaFile::settingsOfAnotherHomeAlikeInSizeAndTime()
{
    // The two values are the access and the modification time. Both files get the same ones, and
    // as "%a" and "%g" are equally long, the sizes agree too.
    const struct timespec sameTimes[2] = {{1700000000, 0}, {1700000000, 0}};
    // The path is asked for at each call, so the lambda follows the change from the first home to
    // the second.
    const auto setTimes = [&] {
        return utimensat(AT_FDCWD, QFile::encodeName(TestHome::settingsPath()).constData(), sameTimes, 0)
            == 0;
    };
    QString firstTitle;
    {
        const TestHome home(titleFormatSettings(QStringLiteral("%a")));
        QVERIFY(setTimes());
        // The title is copied out so that the first home is gone before the second is made.
        firstTitle = MediaFile(songPath).title();
    }
    const TestHome otherHome(titleFormatSettings(QStringLiteral("%g")));
    QVERIFY(setTimes());
    QCOMPARE(firstTitle, QStringLiteral("Album"));
    QCOMPARE(MediaFile(songPath).title(), QStringLiteral("Rock"));
}

void TestMediaFile::changedSettingsAreReadAgain_data()
{
    QTest::addColumn<bool>("replaced"); // by another file renamed over it, else rewritten in place
    QTest::addColumn<bool>("sameTime"); // its modification time set back as it was

    QTest::newRow("rewritten, a later time") << false << false;
    QTest::newRow("rewritten, its time set back") << false << true;
    QTest::newRow("replaced, the same size and time") << true << true;
}

// The settings parsed once serve the records that follow only while the
// file is the same and unchanged: a change of the same size is seen, even
// with the modification time as it was, and so is another file put in its
// place.
void TestMediaFile::changedSettingsAreReadAgain()
{
    QFETCH(bool, replaced);
    QFETCH(bool, sameTime);

    const TestHome home(titleFormatSettings(QStringLiteral("%a")));
    const QByteArray settingsPath = QFile::encodeName(TestHome::settingsPath());
    const struct timespec past[2] = {{1700000000, 0}, {1700000000, 0}};
    QVERIFY(utimensat(AT_FDCWD, settingsPath.constData(), past, 0) == 0);
    QCOMPARE(MediaFile(songPath).title(), QStringLiteral("Album"));
    QCOMPARE(MediaFile(songPath).title(), QStringLiteral("Album"));

    const QByteArray written = replaced ? settingsPath + ".new" : settingsPath;
    QFile settings(QFile::decodeName(written));
    QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    settings.write(titleFormatSettings(QStringLiteral("%g")));
    settings.close();
    const struct timespec later[2] = {{1700000001, 0}, {1700000001, 0}};
    QVERIFY(utimensat(AT_FDCWD, written.constData(), sameTime ? past : later, 0) == 0);
    if (replaced)
        QVERIFY(std::rename(written.constData(), settingsPath.constData()) == 0);
    QCOMPARE(MediaFile(songPath).title(), QStringLiteral("Rock"));
}

// The settings file swapped again and again with a FIFO while records are
// made: each record reads the settings or the defaults, and none waits for a
// writer to the FIFO.
void TestMediaFile::settingsSwappedForFifoNeverBlock()
{
    // The format %t gives "Song" and the default gives "Band - Song", so a title tells which of
    // the two a record used.
    const TestHome home(titleFormatSettings(QStringLiteral("%t")));
    // Both paths are worked out before the thread starts, so the threads share nothing but
    // constant byte arrays.
    const QByteArray settingsPath = QFile::encodeName(TestHome::settingsPath());
    const QByteArray fifoPath = settingsPath + ".fifo";
    QCOMPARE(mkfifo(fifoPath.constData(), 0600), 0);

    std::atomic<bool> done{false};
    std::thread swapper([&] {
        // A pause between swaps, so that under valgrind, which runs one
        // thread at a time, the records still get their turn.
        while (!done) {
            // RENAME_EXCHANGE swaps the two names in one step, so there is no moment without
            // something at the settings path.
            renameat2(AT_FDCWD, settingsPath.constData(), AT_FDCWD, fifoPath.constData(), RENAME_EXCHANGE);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    // Takes in the warnings of records that meet the FIFO. How many there are depends on timing,
    // so they are not compared.
    const MessageLog log;
    const int recordCount = 500;
    std::atomic<int> made{0};
    // The records are made on a thread of their own, which leaves this one free to notice when
    // they stop.
    auto records = std::async(std::launch::async, [&] {
        QStringList titles;
        // The counter goes up after a record is done, so a value that stands still means the next
        // record is stuck.
        for (; made < recordCount; ++made)
            titles.append(MediaFile(songPath).title());
        return titles;
    });
    // A blocked record makes no progress; a slow run (memcheck) still does.
    int madeBefore = -1;
    // Ends when all records are made or when ten seconds bring no new one. If the first wait ends
    // with 3 made, 3 is noted; the loop stops if the second wait also ends with 3.
    while (records.wait_for(std::chrono::seconds(10)) != std::future_status::ready && made != madeBefore)
        madeBefore = made;
    // The flag has to be set before join(), which would otherwise wait for a loop without end.
    done = true;
    // Joining comes before any check that may return, because destroying a running std::thread
    // ends the program. It also leaves the two names at rest for the step below.
    swapper.join();
    // Either path may hold the FIFO now, so both are opened for writing. That lets a reader
    // waiting in open() go on, and with O_NONBLOCK it fails instead of waiting where there is no
    // reader.
    if (records.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        // Lets the blocked reader go, so that the case can fail rather than hang.
        for (const QByteArray &path : {settingsPath, fifoPath})
            ::close(::open(path.constData(), O_WRONLY | O_NONBLOCK));
        // The task uses local variables by reference, so it has to finish before QFAIL returns.
        records.wait();
        QFAIL(qPrintable(QStringLiteral("record %1 waited on the FIFO").arg(madeBefore + 1)));
    }
    const QStringList titles = records.get();
    QCOMPARE(titles.size(), recordCount);
    // The swaps decide which of the two titles a record gets, so either is right, but nothing else
    // is.
    for (const QString &title : titles)
        QVERIFY2(title == QLatin1String("Song") || title == QLatin1String("Band - Song"), qPrintable(title));
}

// The flag marks the rows where something other than a regular file is found, which brings a
// warning. Where nothing can be opened the defaults are taken without a word.
void TestMediaFile::unusableSettingsOrHome_data()
{
    QTest::addColumn<Home>("home");
    QTest::addColumn<bool>("notRegular"); // warned about

    // Read as missing: no read can block on a FIFO or a device.
    QTest::newRow("settings file is a directory") << Home::SettingsIsDirectory << true;
    QTest::newRow("settings file is a FIFO") << Home::SettingsIsFifo << true;
    QTest::newRow("settings file is a device") << Home::SettingsIsDevice << true;
    // Unreadable even for root: opening it fails with a loop of links.
    QTest::newRow("settings file is a link to itself") << Home::SettingsIsSymlinkLoop << false;
    QTest::newRow("HOME unset") << Home::Unset << false;
    // The settings file's path runs through a file: the system says "not a
    // folder" rather than "no such file", and the record reads it as missing.
    QTest::newRow("HOME a file") << Home::IsAFile << false;
}

// Without settings to read, the defaults hold.
void TestMediaFile::unusableSettingsOrHome()
{
    QFETCH(Home, home);
    QFETCH(bool, notRegular);

    // The home is then the root folder.
    if (home == Home::Unset && QFileInfo::exists(QStringLiteral("/.zarn/zarnrc")))
        QSKIP("this machine has a settings file in its root folder");
    const TestHome testHome;
    const QString settingsPath = TestHome::settingsPath();
    placeAtSettings(home, testHome);
    if (QTest::currentTestFailed())
        return;

    const MessageLog log;
    const MediaFile file(songPath);
    QCOMPARE(FakeDecoder::requests(), QStringList{songPath});
    QCOMPARE(file.title(), QStringLiteral("Band - Song"));
    QCOMPARE(log.messages(),
        notRegular ? MessageLog::warnings(
            {"Settings file " + settingsPath + " is not a regular file: using the defaults"})
                   : QStringList());
}

void TestMediaFile::settingsFileState_data()
{
    QTest::addColumn<Home>("home");
    QTest::addColumn<int>("folderMode"); // of the home and its folder; 0: as made
    QTest::addColumn<int>("fileMode"); // 0: as made
    QTest::addColumn<bool>("asAnotherUser");
    QTest::addColumn<bool>("checkFails"); // fstat of the opened file
    QTest::addColumn<PlayerSettings::FileState>("state");

    using State = PlayerSettings::FileState;
    QTest::newRow("regular") << Home::SettingsIsRegular << 0 << 0 << false << false << State::Read;
    QTest::newRow("a directory") << Home::SettingsIsDirectory << 0 << 0 << false << false
                                 << State::NotRegular;
    QTest::newRow("a FIFO") << Home::SettingsIsFifo << 0 << 0 << false << false << State::NotRegular;
    QTest::newRow("a link to itself")
        << Home::SettingsIsSymlinkLoop << 0 << 0 << false << false << State::Missing;
    QTest::newRow("HOME a file") << Home::IsAFile << 0 << 0 << false << false << State::Missing;
    QTest::newRow("HOME a name too long") << Home::NameTooLong << 0 << 0 << false << false << State::Missing;
    // A folder on the way that the user may not enter hides the file as its
    // absence would; a file there that the user may not read is unreadable.
    QTest::newRow("a home the user may not enter")
        << Home::SettingsIsRegular << 0700 << 0 << true << false << State::Missing;
    QTest::newRow("a file the user may not read")
        << Home::SettingsIsRegular << 0755 << 0600 << true << false << State::Unreadable;
    QTest::newRow("a file opened but not checked")
        << Home::SettingsIsRegular << 0 << 0 << false << true << State::Unreadable;
}

// What the settings reader says of the file it found, as another user too
// (by the file system user, which is what opening a file checks).
void TestMediaFile::settingsFileState()
{
    QFETCH(Home, home);
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(bool, asAnotherUser);
    QFETCH(bool, checkFails);
    QFETCH(PlayerSettings::FileState, state);

    if (asAnotherUser && ::geteuid() != 0)
        QSKIP("only root may read as another user");
    const TestHome testHome;
    placeAtSettings(home, testHome);
    if (QTest::currentTestFailed())
        return;
    const QString settingsPath = TestHome::settingsPath();
    for (const QString &folder : {testHome.path(), QFileInfo(settingsPath).path()}) {
        if (folderMode != 0)
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
    }
    if (fileMode != 0)
        QCOMPARE(::chmod(QFile::encodeName(settingsPath).constData(), mode_t(fileMode)), 0);
    const uid_t user = ::setfsuid(asAnotherUser ? 65534 : ::geteuid());
    fstatFails = checkFails;
    const PlayerSettings settings = PlayerSettings::read();
    fstatFails = false;
    ::setfsuid(user);
    QCOMPARE(settings.fileState, state);
    QCOMPARE(settings.filePath, settingsPath);
}

// A host started with its standard input closed: the settings file gets
// descriptor 0, is read and closed again.
void TestMediaFile::settingsReadWithoutStandardInput()
{
    const TestHome home(titleFormatSettings(QStringLiteral("%a")));
    const int input = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    ::close(STDIN_FILENO);
    const PlayerSettings settings = PlayerSettings::read();
    const bool leftOpen = ::fcntl(STDIN_FILENO, F_GETFD) >= 0;
    ::dup2(input, STDIN_FILENO);
    ::close(input);
    QCOMPARE(settings.fileState, PlayerSettings::FileState::Read);
    QCOMPARE(settings.titleFormat, QStringLiteral("%a"));
    QVERIFY(!leftOpen);
}

// With no descriptor number left above the settings file's, reads of
// settings alike in size and times to those last read under its number, in
// three homes in turn, each end and keep no descriptor.
void TestMediaFile::settingsReadWithNoDescriptorNumberLeft()
{
    const TestHome homes[] = {TestHome(titleFormatSettings(QStringLiteral("%a"))),
        TestHome(titleFormatSettings(QStringLiteral("%g"))),
        TestHome(titleFormatSettings(QStringLiteral("%y")))};
    const struct timespec sameTimes[2] = {{1600000000, 0}, {1600000000, 0}};
    for (const TestHome &home : homes) {
        const QByteArray path = QFile::encodeName(home.path() + QStringLiteral("/.zarn/zarnrc"));
        QCOMPARE(utimensat(AT_FDCWD, path.constData(), sameTimes, 0), 0);
    }
    const int before = openDescriptors();
    qputenv("HOME", QFile::encodeName(homes[0].path()));
    QCOMPARE(PlayerSettings::read().fileState, PlayerSettings::FileState::Read);

    rlimit limit = {};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    QVERIFY(lowestFree >= 0);
    ::close(lowestFree);
    rlimit oneLeft = limit;
    oneLeft.rlim_cur = rlim_t(lowestFree) + 1;
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &oneLeft), 0);
    QVector<PlayerSettings::FileState> states;
    QStringList titleFormats;
    for (const TestHome &home : homes) {
        qputenv("HOME", QFile::encodeName(home.path()));
        const PlayerSettings settings = PlayerSettings::read();
        states.append(settings.fileState);
        titleFormats.append(settings.titleFormat);
    }
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &limit), 0);
    QCOMPARE(states, QVector<PlayerSettings::FileState>(3, PlayerSettings::FileState::Read));
    // Each home's own settings, not those read before under the same name.
    QCOMPARE(titleFormats, QStringList({QStringLiteral("%a"), QStringLiteral("%g"), QStringLiteral("%y")}));
    QCOMPARE(openDescriptors(), before);
}

void TestMediaFile::settingsOfHomesChangedInOneMillisecond_data()
{
    QTest::addColumn<qint64>("seconds"); // of every row its own
    QTest::addColumn<long>("firstNanoseconds");
    QTest::addColumn<long>("secondNanoseconds");
    QTest::newRow("the earlier first") << qint64(1700000000) << 1000000L << 1999998L;
    QTest::newRow("the later first") << qint64(1700000100) << 1999998L << 1000000L;
}

// Qt keeps what it read under a name and compares modification times to
// the millisecond: two homes' settings of one size changed within the same
// millisecond, read in turn under a reused descriptor's name, each give
// their own.
void TestMediaFile::settingsOfHomesChangedInOneMillisecond()
{
    QFETCH(qint64, seconds);
    QFETCH(long, firstNanoseconds);
    QFETCH(long, secondNanoseconds);
    const TestHome homes[] = {TestHome(titleFormatSettings(QStringLiteral("%a"))),
        TestHome(titleFormatSettings(QStringLiteral("%g")))};
    const long nanoseconds[] = {firstNanoseconds, secondNanoseconds};
    for (int index = 0; index < 2; ++index) {
        const struct timespec times[2]
            = {{time_t(seconds), nanoseconds[index]}, {time_t(seconds), nanoseconds[index]}};
        const QByteArray path = QFile::encodeName(homes[index].path() + QStringLiteral("/.zarn/zarnrc"));
        QCOMPARE(utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    }
    QStringList titleFormats;
    for (const TestHome &home : homes) {
        qputenv("HOME", QFile::encodeName(home.path()));
        titleFormats.append(PlayerSettings::read().titleFormat);
    }
    QCOMPARE(titleFormats, QStringList({QStringLiteral("%a"), QStringLiteral("%g")}));
}

void TestMediaFile::settingsReadsKeepNoDescriptor_data()
{
    QTest::addColumn<Home>("home");
    // Read in turn with another home's settings of the same size and times:
    // each read parses again, and moves its descriptor off the number that
    // the other file was read under.
    QTest::addColumn<bool>("inTurn");
    QTest::newRow("settings file") << Home::SettingsIsRegular << false;
    QTest::newRow("settings file is a FIFO") << Home::SettingsIsFifo << false;
    QTest::newRow("settings file is a directory") << Home::SettingsIsDirectory << false;
    QTest::newRow("settings files of two homes alike, in turn") << Home::SettingsIsRegular << true;
}

// Each record reads the settings; a save builds a record for each of
// thousands of files, so a read must give back every descriptor it opened.
void TestMediaFile::settingsReadsKeepNoDescriptor()
{
    QFETCH(Home, home);
    QFETCH(bool, inTurn);
    const TestHome testHome;
    placeAtSettings(home, testHome);
    if (QTest::currentTestFailed())
        return;
    const TestHome otherHome(titleFormatSettings(QStringLiteral("%a")));
    const QByteArray homes[] = {QFile::encodeName(testHome.path()), QFile::encodeName(otherHome.path())};
    const struct timespec sameTimes[2] = {{1700000000, 0}, {1700000000, 0}};
    if (inTurn) {
        for (const QByteArray &path : homes)
            QCOMPARE(utimensat(AT_FDCWD, (path + "/.zarn/zarnrc").constData(), sameTimes, 0), 0);
    }
    const MessageLog log;
    const int before = openDescriptors();
    for (int record = 0; record < 2000; ++record) {
        qputenv("HOME", homes[inTurn ? record % 2 : 0]);
        QVERIFY(!MediaFile(songPath).title().isEmpty());
    }
    QCOMPARE(openDescriptors(), before);
}

// The format is filled in by steps, one placeholder after the other, and each step also sees what
// earlier ones put in. Several rows pin down that order, as a change of it would change titles.
void TestMediaFile::titleFormat_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("values"); // artist, album, title, genre
    QTest::addColumn<uint>("track");
    QTest::addColumn<uint>("year");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    const QStringList tag = {"Band", "Album", "Song", "Rock"};
    const QString path = QStringLiteral("/m/a.ogg");
    QTest::newRow("artist and title") << "%p - %t" << tag << 1u << 2000u << path << "Band - Song";
    // An empty value leaves the text around its placeholder standing.
    QTest::newRow("empty artist") << "%p - %t" << QStringList{"", "Album", "Song", "Rock"} << 1u << 2000u
                                  << path << " - Song";
    QTest::newRow("track without leading zero") << "%n" << tag << 7u << 2000u << path << "7";
    QTest::newRow("track zero") << "%n" << tag << 0u << 2000u << path << "0";
    // 4294967295 is the largest 32-bit unsigned number; printed as a signed one it would come out
    // as -1.
    QTest::newRow("largest track and year")
        << "%n %y" << tag << 4294967295u << 4294967295u << path << "4294967295 4294967295";
    QTest::newRow("placeholder twice") << "%t/%t" << tag << 1u << 2000u << path << "Song/Song";
    // Later steps replace inside the values of earlier ones, never the reverse.
    QTest::newRow("later step replaces in artist")
        << "%p" << QStringList{"A%tB", "Album", "X", "Rock"} << 1u << 2000u << path << "AXB";
    // The artist step is over when the title brings in "%p", so it stays as text.
    QTest::newRow("earlier step misses title")
        << "%t" << QStringList{"Band", "Album", "%p", "Rock"} << 1u << 2000u << path << "%p";
    // The artist holds all placeholders, and those of later steps are filled in. Its own "%p"
    // stays, since a step does not go over what it has just put in, and so does the "%p" that
    // comes with the file name.
    QTest::newRow("every placeholder in the artist")
        << "%p" << QStringList{"%a|%t|%n|%g|%f|%F|%y|%p", "A", "T", "G"} << 7u << 1999u << "/m/%p.ogg"
        << "A|T|7|G|%p.ogg|/m/%p.ogg|1999|%p";
    QTest::newRow("every placeholder in the genre")
        << "%g" << QStringList{"A", "B", "T", "%p%a%t%n%g|%f|%F|%y"} << 7u << 1999u << "/m/x.ogg"
        << "%p%a%t%n%g|x.ogg|/m/x.ogg|1999";
    // The file name brings in "%y-%n.ogg" after the track step but before the year step, which
    // gives "1984-%n.ogg".
    QTest::newRow("year replaced in file name, track not") << "%f" << tag << 3u << 1984u << "/m/%y-%n.ogg"
                                                           << "1984-%n.ogg";
    QTest::newRow("file name and whole path") << "%f|%F" << tag << 1u << 2000u << path << "a.ogg|/m/a.ogg";
    QTest::newRow("capitals are no placeholders")
        << "%P%A%T%N%G%Y" << tag << 1u << 2000u << path << "%P%A%T%N%G%Y";
    // A percent sign has no special meaning by itself: in "%%t" the first stays and "%t" is
    // replaced, and the one at the end stays too.
    QTest::newRow("no escape") << "%%t 100%" << tag << 1u << 2000u << path << "%Song 100%";
    QTest::newRow("empty format") << "" << tag << 1u << 2000u << path << "";
    QTest::newRow("all placeholders") << "%p|%a|%t|%n|%g|%f|%F|%y" << tag << 5u << 2001u << path
                                      << "Band|Album|Song|5|Rock|a.ogg|/m/a.ogg|2001";
    // The title step builds titles of up to 1 << 20 characters: here the
    // title's 4 characters take the place of the format's 2.
    const QString beforeTitle((1 << 20) - 4, QLatin1Char('x'));
    QTest::newRow("title of 1 << 20 characters")
        << beforeTitle + "%t" << tag << 1u << 2000u << path << beforeTitle + "Song";
    // 1,048,573 characters and the 4 of "Song" make 1,048,577, one above the limit, so the title
    // is the file name.
    QTest::newRow("title one character longer")
        << "x" + beforeTitle + "%t" << tag << 1u << 2000u << path << "a.ogg";
    // The format itself is 1,048,576 characters long, and each pair shrinks to one character, so
    // the result has 524,288.
    QTest::newRow("a megabyte of placeholders")
        << QStringLiteral("%t").repeated(1 << 19) << QStringList{"Band", "Album", "S", "Rock"} << 1u << 2000u
        << path << QStringLiteral("S").repeated(1 << 19);
    // Each value holds the next placeholder 13 times: the title would be
    // 13^5 years long, so the title step keeps the fallback title instead.
    const auto thirteen
        = [](const char *placeholder) { return QString::fromLatin1(placeholder).repeated(13); };
    // Artist, album, title, genre and file name multiply by 13 in turn, which makes 371,293 year
    // placeholders. With four digits each that is 1,485,172 characters, above 1,048,576, so the
    // file name stands with its "%y" unfilled.
    QTest::newRow("placeholders that multiply the title")
        << "%p" << QStringList{thirteen("%a"), thirteen("%t"), thirteen("%g"), thirteen("%f")} << 7u << 1999u
        << "/m/" + thirteen("%y") << thirteen("%y");
}

// The tag is stored under the row's path before the record is made. The year is compared as well,
// since it has to be right even where the title falls back to the file name.
void TestMediaFile::titleFormat()
{
    QFETCH(QString, format);
    QFETCH(QStringList, values);
    QFETCH(uint, track);
    QFETCH(uint, year);
    QFETCH(QString, path);
    QFETCH(QString, expected);

    FileTag::Fields fields;
    fields.artist = values.at(0);
    fields.album = values.at(1);
    fields.title = values.at(2);
    fields.genre = values.at(3);
    fields.track = track;
    fields.year = year;
    FakeDecoder::setTag(path, FileTag(fields));

    const TestHome home(titleFormatSettings(format));
    const MediaFile file(path);
    QCOMPARE(file.title(), expected);
    QCOMPARE(file.year(), year);
}

// None of these paths has a tag in the decoder, so the title comes from the path alone.
void TestMediaFile::fallbackTitle_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("tagAsked");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("local file") << "/music/x.ogg" << true << "x.ogg"
                                << "x.ogg";
    // A stream is not asked for a tag. Its title is the whole address, while fileName() still
    // gives the part after the last slash.
    QTest::newRow("stream") << "http://radio.example/live/stream" << false
                            << "http://radio.example/live/stream"
                            << "stream";
    QTest::newRow("capital HTTP is no stream") << "HTTP://host/a.mp3" << true << "a.mp3"
                                               << "a.mp3";
    QTest::newRow("https is no stream") << "https://host/a.mp3" << true << "a.mp3"
                                        << "a.mp3";
    QTest::newRow("no slash") << "x.ogg" << true << "x.ogg"
                              << "x.ogg";
    // Nothing follows the last slash, so name and title are empty. The decoder is asked all the
    // same, as it is for the empty path.
    QTest::newRow("trailing slash") << "/music/" << true << ""
                                    << "";
    QTest::newRow("empty path") << "" << true << ""
                                << "";
}

void TestMediaFile::fallbackTitle()
{
    QFETCH(QString, path);
    QFETCH(bool, tagAsked);
    QFETCH(QString, title);
    QFETCH(QString, fileName);

    const TestHome home;
    const MediaFile file(path);
    QCOMPARE(FakeDecoder::requests(), tagAsked ? QStringList{path} : QStringList());
    QCOMPARE(file.title(), title);
    QCOMPARE(file.path(), path);
    QCOMPARE(file.fileName(), fileName);
    QCOMPARE(file.length(), 0);
    QCOMPARE(file.year(), 0u);
}

// The length of 42 shows that the record holds the tag, while title and year are left as they
// would be without one.
void TestMediaFile::emptyTagIsKeptButNotUsed()
{
    FakeDecoder::setTag(songPath, emptyTagWithLength(42));
    const TestHome home;
    const MediaFile file(songPath);
    QCOMPARE(file.title(), QStringLiteral("song.ogg"));
    QCOMPARE(file.length(), 42);
    QCOMPARE(file.year(), 0u);
}

void TestMediaFile::updateTagsFromFile()
{
    const TestHome home(titleFormatSettings(QStringLiteral("%t")));
    MediaFile file(songPath);
    // A title unlike that of either tag makes sure that the update is what changes it.
    file.changeTitle(QStringLiteral("Renamed"));
    FakeDecoder::setTag(songPath, tagWithTitle(QStringLiteral("New"), 2020));

    file.updateTags();
    // The first request comes from the constructor and the second from the update.
    QCOMPARE(FakeDecoder::requests(), QStringList({songPath, songPath}));
    QCOMPARE(file.title(), QStringLiteral("New"));
    QCOMPARE(file.year(), 2020u);
    QCOMPARE(file.length(), 100);

    // After the reset the decoder has no tag for this path. The next update therefore gives up the
    // old one: title and length fall back.
    FakeDecoder::reset();
    file.updateTags();
    QCOMPARE(file.title(), QStringLiteral("song.ogg"));
    // The year is set from a tag that has content and is not cleared when there is none, so the
    // earlier value stays.
    QCOMPARE(file.year(), 2020u);
    QCOMPARE(file.length(), 0);
}

// Without a tag handed to it, updateTags() leaves a stream alone: no request is made and the
// changed title is kept.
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

// The setting stops the request at construction but not one made by an explicit update. The new
// tag then supplies the length, while title and year stay untouched.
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
        // The tag lives in this block only, so a record that kept the pointer would read freed
        // memory below.
        const FileTag supplied = tagWithTitle(QStringLiteral("Given"), 1970);
        file.updateTags(&supplied);
    }
    // The entry answers from its own copy once the supplied tag is gone.
    QCOMPARE(file.title(), QStringLiteral("Given"));
    QCOMPARE(file.year(), 1970u);
    QCOMPARE(file.length(), 100);
    // The single request is the constructor's; a tag that is handed over makes another one
    // needless.
    QCOMPARE(FakeDecoder::requests(), QStringList{songPath});
}

void TestMediaFile::updateTagsWithEmptyOrNullTag_data()
{
    QTest::addColumn<bool>("null");
    QTest::newRow("empty tag") << false;
    QTest::newRow("null pointer") << true;
}

// An empty tag and a null pointer have the same effect: the record gives up its tag, the title
// falls back and the year stays.
void TestMediaFile::updateTagsWithEmptyOrNullTag()
{
    QFETCH(bool, null);

    const TestHome home;
    MediaFile file(songPath);
    const FileTag empty = emptyTagWithLength(42);
    file.updateTags(null ? nullptr : &empty);
    QCOMPARE(file.title(), QStringLiteral("song.ogg"));
    QCOMPARE(file.year(), 1999u);
    // Neither 215 nor 42: the old tag is gone and the empty one was not taken over. This differs
    // from an empty tag met at construction, which is kept.
    QCOMPARE(file.length(), 0);
}

void TestMediaFile::updateTagsWithOwnTag()
{
    const TestHome home(titleFormatSettings(QStringLiteral("%t")));
    MediaFile file(songPath);
    file.changeTitle(QStringLiteral("Renamed"));
    // The decoder's last tag is the one the record itself holds, so the record must not delete it
    // before it has read or copied it.
    file.updateTags(FakeDecoder::lastTag());
    QCOMPARE(file.title(), QStringLiteral("Song"));
    QCOMPARE(file.year(), 1999u);
    QCOMPARE(file.length(), 215);
}

// The rule that a stream has no tag applies to asking the decoder. A tag handed over is used as
// for a file, default format included.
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
    // The baseline takes in the copies that exist before any record, such as those kept by the
    // fake decoder. The expected counts below do not include supplied and empty either, so what is
    // added is the record's own tag.
    const int templates = TagLedger::liveCopies();
    const FileTag supplied = fullTag();
    const FileTag empty = emptyTagWithLength(1);
    {
        auto file = std::make_unique<MediaFile>(songPath);
        QCOMPARE(TagLedger::liveCopies(), templates + 1);
        file->updateTags();
        // Still one more than the baseline: the old tag was deleted when the new one came.
        QCOMPARE(TagLedger::liveCopies(), templates + 1);
        file->updateTags(FakeDecoder::lastTag());
        QCOMPARE(TagLedger::liveCopies(), templates + 1);
        file->updateTags(&supplied);
        QCOMPARE(TagLedger::liveCopies(), templates + 1);
        // An empty tag is not copied, so the record is left without one and the count returns to
        // the baseline.
        file->updateTags(&empty);
        QCOMPARE(TagLedger::liveCopies(), templates);
        // Goes from no tag to one, where there is nothing old to delete.
        file->updateTags(&supplied);
        QCOMPARE(TagLedger::liveCopies(), templates + 1);
    }
    // The record's destructor has deleted its last tag.
    QCOMPARE(TagLedger::liveCopies(), templates);
    {
        // With metadata off the constructor gets no tag, so there is nothing to count while the
        // record lives or to delete afterwards.
        const TestHome off("[PlayList]\nload_metadata=false\n");
        const MediaFile withoutTag(songPath);
        QCOMPARE(TagLedger::liveCopies(), templates);
    }
    QCOMPARE(TagLedger::liveCopies(), templates);
}

// Two places of failure times two moments. Failing reads of the tag stand for a failure in the
// title step, which comes after the tag has been received.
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
    // Turns the row's kind of failure on or off, so the steps below are the same for both.
    const auto fail = [&](bool failing) {
        if (tagSourceFails)
            FakeDecoder::setFailing(failing);
        else
            TagLedger::setFailingReads(failing);
    };
    // Stays null if the constructor throws, as make_unique() then returns nothing to assign.
    std::unique_ptr<MediaFile> file;
    // For a renewal the record is made while nothing fails yet, so it starts out with a good tag.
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
    // Turned off before the first check, which may leave the function.
    fail(false);
    QVERIFY(thrown);
    // A request counts even when the decoder fails on it. For a renewal the constructor's
    // successful request comes on top.
    QCOMPARE(FakeDecoder::requests().size(), atConstruction ? 1 : 2);
    if (atConstruction) {
        // The object was not completed, so its destructor does not run; a tag it had already
        // received must have been released on the way out.
        QVERIFY(!file);
        QCOMPARE(TagLedger::liveCopies(), templates);
        return;
    }
    // From here on the entry holds the tag it got, or none.
    QCOMPARE(TagLedger::liveCopies(), templates + (tagSourceFails ? 0 : 1));
    // When the source fails the old tag has already been given up, hence 0. When the title step
    // fails the new tag is in place, hence 215.
    QCOMPARE(file->length(), tagSourceFails ? 0 : 215);
    // A failed renewal leaves the record fit for use: the next one brings back tag and title.
    file->updateTags();
    QCOMPARE(file->title(), QStringLiteral("Band - Song"));
    // Destroys the record before the last count, which shows that each copy has been released.
    file.reset();
    QCOMPARE(TagLedger::liveCopies(), templates);
}

QTEST_GUILESS_MAIN(TestMediaFile)
#include "tst_mediafile.moc"
