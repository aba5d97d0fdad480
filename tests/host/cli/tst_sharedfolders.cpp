// SPDX-License-Identifier: MIT
// What a save trusts in a folder that others may write in: the links it
// follows to the playlist, the lock file and the record of a killed save's
// temporary file in it; and what a save stopped by a signal leaves. Files
// of another user are the test's own, given to the user nobody; the cases
// that need that skip unless the test runs as root.
#include "commandlinefixture.h"
#include "testhome.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Another user, who owns what the test gives away: nobody.
const uid_t otherUser = 65534;

const QByteArray oldPlaylist("Old;/old/a.wav;1\n");

// The inode and owner of the name itself, a link's own when it is one.
struct stat statusOf(const QString &path)
{
    struct stat status = {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

bool giveTo(const QString &path, uid_t owner)
{
    return ::lchown(QFile::encodeName(path).constData(), owner, gid_t(-1)) == 0;
}

bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// The record a save keeps in its lock file while it commits.
QByteArray commitRecord(quint64 inode, uint owner, const QString &name)
{
    return "committing\ninode " + QByteArray::number(inode) + "\nowner " + QByteArray::number(owner)
        + "\nname " + name.toUtf8() + '\n';
}

// Whether a process that the one of the pid started has the file open.
bool childHasOpen(qint64 pid, const QString &path)
{
    QFile childList(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!childList.open(QIODevice::ReadOnly))
        return false;
    const QByteArray name = QFile::encodeName(path);
    for (const QByteArray &child : childList.readAll().split(' ')) {
        if (child.isEmpty())
            continue;
        const QString fdFolder
            = QStringLiteral("/proc/") + QString::fromLatin1(child) + QStringLiteral("/fd");
        for (const QString &fd :
            QDir(fdFolder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[4096];
            const QByteArray link = QFile::encodeName(fdFolder + QLatin1Char('/') + fd);
            const ssize_t length = ::readlink(link.constData(), target, sizeof target);
            if (length > 0 && QByteArray(target, int(length)) == name)
                return true;
        }
    }
    return false;
}

// The lock file made again at its name and held, as another save makes it
// once the holder has removed it.
void remakeAndHold(const QString &lockName, QFile &remade)
{
    QVERIFY(QFile::remove(lockName));
    remade.setFileName(lockName);
    QVERIFY(remade.open(QIODevice::ReadWrite | QIODevice::NewOnly));
    QCOMPARE(::flock(remade.handle(), LOCK_EX | LOCK_NB), 0);
}

// The save waits while the remade lock is held (one that went on under the
// removed file's lock would have written the playlist within settle), and
// saves the song once it is let go, leaving nothing beside the playlist.
void savesOnceLetGo(QProcess &save, QFile &remade, const QString &playlist, const QString &song, int settle)
{
    QThread::msleep(ulong(settle));
    QCOMPARE(save.state(), QProcess::Running);
    QCOMPARE(readFile(playlist), oldPlaylist);
    remade.close();
    QVERIFY(save.waitForFinished());
    QCOMPARE(save.readAllStandardError(), QByteArray());
    QCOMPARE(save.exitCode(), 0);
    QCOMPARE(readFile(playlist), "tagless.wav;" + song.toUtf8() + ";2\n");
    QCOMPARE(entriesOf(QFileInfo(playlist).path()), QStringList{QFileInfo(playlist).fileName()});
}

} // namespace

class TestSharedFolders : public CommandLineFixture
{
    Q_OBJECT

private slots:
    void linkToPlaylist_data();
    void linkToPlaylist();
    void killedCommitRecord();
    void recordRemovesOnlyItsFile_data();
    void recordRemovesOnlyItsFile();
    void lockRemovedAndMadeAgain();
    void lockGrantedOnARemovedFile();
    void lockFails();
    void signalRemovesLockAndTemporary_data();
    void signalRemovesLockAndTemporary();

private:
    // The host under strace with the fault injected; empty, with the reason
    // in *problem, where strace is missing.
};

void TestSharedFolders::linkToPlaylist_data()
{
    QTest::addColumn<int>("folderMode"); // of the folder "shared" that holds the link
    QTest::addColumn<bool>("othersFolder"); // the folder belongs to the other user
    QTest::addColumn<bool>("othersLink"); // the link belongs to the other user
    QTest::addColumn<QString>("link"); // made in "shared", leading into the folder "private"
    QTest::addColumn<QString>("leadsTo");
    QTest::addColumn<QString>("playlist"); // saved, in "shared"
    QTest::addColumn<bool>("followed");

    const QString list = QStringLiteral("list.csv");
    const QString victim = QStringLiteral("../private/victim.csv");
    const QString fresh = QStringLiteral("../private/fresh.csv");
    const int shared = 01777;
    QTest::newRow("the user's link") << shared << false << false << list << victim << list << true;
    QTest::newRow("the folder owner's link") << shared << true << true << list << victim << list << true;
    QTest::newRow("another's link, the folder not sticky")
        << 0777 << false << true << list << victim << list << true;
    QTest::newRow("another's link, the folder sticky, not open to all")
        << 01775 << false << true << list << victim << list << true;
    QTest::newRow("the user's dangling link") << shared << false << false << list << fresh << list << true;
    QTest::newRow("another's link refused") << shared << false << true << list << victim << list << false;
    QTest::newRow("another's dangling link refused")
        << shared << false << true << list << fresh << list << false;
    QTest::newRow("another's link to a folder on the way refused")
        << shared << false << true << QStringLiteral("folder") << QStringLiteral("../private")
        << QStringLiteral("folder/victim.csv") << false;
}

// Root saves through a link in a folder "shared": the link is followed
// where the system's guard for links in shared folders would follow it,
// and otherwise refused, naming it, with nothing made or changed. The file
// it leads to is root's, in a folder of root's alone.
void TestSharedFolders::linkToPlaylist()
{
    QFETCH(int, folderMode);
    QFETCH(bool, othersFolder);
    QFETCH(bool, othersLink);
    QFETCH(QString, link);
    QFETCH(QString, leadsTo);
    QFETCH(QString, playlist);
    QFETCH(bool, followed);

    if (::geteuid() != 0)
        QSKIP("giving a link to another user needs root");
    const TestHome home;
    QTemporaryDir place;
    const QDir root(QDir(place.path()).canonicalPath());
    QVERIFY(root.mkdir(QStringLiteral("private")) && root.mkdir(QStringLiteral("shared")));
    QVERIFY(setMode(root.filePath(QStringLiteral("private")), 0700));
    const QString victim = root.filePath(QStringLiteral("private/victim.csv"));
    writeFile(victim, oldPlaylist);
    QVERIFY(setMode(victim, 0600));
    const QDir shared(root.filePath(QStringLiteral("shared")));
    QVERIFY(QFile::link(leadsTo, shared.filePath(link)));
    QVERIFY(!othersLink || giveTo(shared.filePath(link), otherUser));
    QVERIFY(!othersFolder || giveTo(shared.path(), otherUser));
    QVERIFY(setMode(shared.path(), mode_t(folderMode)));
    const QStringList before = snapshot(root.path());

    const QString tagless = music(QStringLiteral("tagless.wav"));
    const ProgramRun saved = run({QStringLiteral("save"), shared.filePath(playlist), tagless});
    const QString written = QDir::cleanPath(shared.filePath(leadsTo))
        + (link == playlist ? QString() : QStringLiteral("/victim.csv"));
    if (followed) {
        QCOMPARE(saved.err, QString());
        QCOMPARE(saved.exitCode, 0);
        QCOMPARE(readFile(written), "tagless.wav;" + tagless.toUtf8() + ";2\n");
        QCOMPARE(entriesOf(shared.path()), QStringList{link});
    } else {
        QCOMPARE(saved.err,
            said(shared.filePath(playlist),
                "not saved: the link " + shared.filePath(link)
                    + " is not followed: another user made it, in a folder that anyone may write in"));
        QCOMPARE(saved.exitCode, 1);
        QCOMPARE(snapshot(root.path()), before);
    }
}

// A save killed as it puts its file in place leaves it, and the record that
// names it in the lock file: its inode, its owner and its name. The next
// save removes that file and no other of a temporary file's look.
void TestSharedFolders::killedCommitRecord()
{
    QString problem;
    const QStringList killing
        = traced(QStringLiteral("inject=rename,renameat,renameat2:signal=KILL"), {hostProgram()}, &problem);
    if (killing.isEmpty())
        QSKIP(qPrintable(problem));
    const TestHome home;
    // The plugins' trial loads cached first: the cache is written with a
    // rename of its own, which the killing would reach first.
    QCOMPARE(run({QStringLiteral("info")}).exitCode, 0);
    QTemporaryDir place;
    const QDir folder(QDir(place.path()).canonicalPath());
    const QString playlist = folder.filePath(QStringLiteral("party.csv"));
    writeFile(playlist, oldPlaylist);
    const QStringList users{QStringLiteral("party.csv.backup"), QStringLiteral("party.csv.orig01")};
    for (const QString &name : users)
        writeFile(folder.filePath(name), "the user's");
    const QString tagless = music(QStringLiteral("tagless.wav"));
    const QStringList save{QStringLiteral("save"), playlist, tagless};

    const ProgramRun killed = runCommand(killing, save, folder.path());
    QVERIFY2(killed.exitCode == -1, describe(killed));
    QStringList left = entriesOf(folder.path());
    QCOMPARE(left.size(), 5);
    for (const QString &name :
        users + QStringList{QStringLiteral("party.csv"), QStringLiteral("party.csv.lock")})
        QVERIFY(left.removeOne(name));
    const QString temporary = left.constFirst();
    QVERIFY2(QRegularExpression(QStringLiteral("^party\\.csv\\.[A-Za-z0-9]{6}$")).match(temporary).hasMatch(),
        qPrintable(temporary));
    const QByteArray written = "tagless.wav;" + tagless.toUtf8() + ";2\n";
    QCOMPARE(readFile(folder.filePath(temporary)), written);
    QCOMPARE(readFile(playlist), oldPlaylist);
    QCOMPARE(readFile(folder.filePath(QStringLiteral("party.csv.lock"))),
        commitRecord(statusOf(folder.filePath(temporary)).st_ino, ::geteuid(), temporary));

    const ProgramRun next = run(save);
    QCOMPARE(next.err, QString());
    QCOMPARE(next.exitCode, 0);
    QCOMPARE(readFile(playlist), written);
    QCOMPARE(entriesOf(folder.path()), QStringList({QStringLiteral("party.csv")}) + users);
    for (const QString &name : users)
        QCOMPARE(readFile(folder.filePath(name)), QByteArray("the user's"));
}

void TestSharedFolders::recordRemovesOnlyItsFile_data()
{
    QTest::addColumn<QString>("planted"); // what stands at the recorded name
    QTest::addColumn<bool>("othersLock"); // the lock file belongs to the other user
    QTest::addColumn<bool>("sharedFolder"); // sticky and open to all
    QTest::addColumn<bool>("removed");
    QTest::addColumn<bool>("needsRoot");

    QTest::newRow("the file recorded") << "recorded" << false << false << true << false;
    QTest::newRow("the file recorded, in a shared folder") << "recorded" << false << true << true << false;
    QTest::newRow("another file of that name") << "remade" << false << false << false << false;
    QTest::newRow("the file, given to another owner") << "given away" << false << false << false << true;
    QTest::newRow("a link, by its own inode") << "link" << false << false << false << false;
    QTest::newRow("a name no temporary file has") << "user's name" << false << false << false << false;
    QTest::newRow("another's lock file, in a folder not shared")
        << "recorded" << true << false << true << true;
    QTest::newRow("another's lock file, in a shared folder") << "recorded" << true << true << false << true;
}

// The record of a killed commit, as a save writes it, with what stands at
// its name changed since: the next save removes a regular file of that
// name, inode and owner alone, and trusts no record in a lock file that
// another user made in a shared folder (nor writes nor removes that file).
void TestSharedFolders::recordRemovesOnlyItsFile()
{
    QFETCH(QString, planted);
    QFETCH(bool, othersLock);
    QFETCH(bool, sharedFolder);
    QFETCH(bool, removed);
    QFETCH(bool, needsRoot);

    if (needsRoot && ::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    const TestHome home;
    QTemporaryDir place;
    const QDir folder(QDir(place.path()).canonicalPath());
    const QString playlist = folder.filePath(QStringLiteral("party.csv"));
    writeFile(playlist, oldPlaylist);
    const QString victim = folder.filePath(QStringLiteral("victim.csv"));
    writeFile(victim, "the victim's");
    const QString name = planted == QLatin1String("user's name") ? QStringLiteral("party.csv.old")
                                                                 : QStringLiteral("party.csv.Ab12Cd");
    const QString left = folder.filePath(name);
    if (planted == QLatin1String("link"))
        QVERIFY(QFile::link(victim, left));
    else
        writeFile(left, "left by a killed save");
    const struct stat recorded = statusOf(left);
    if (planted == QLatin1String("remade")) {
        // Made while the first one still exists: another inode.
        QVERIFY(QFile::rename(left, left + QStringLiteral(".old")));
        writeFile(left, "the user's");
        QVERIFY(QFile::remove(left + QStringLiteral(".old")));
    }
    QVERIFY(planted != QLatin1String("given away") || giveTo(left, otherUser));
    const QString lockFile = playlist + QStringLiteral(".lock");
    const QByteArray record = commitRecord(recorded.st_ino, recorded.st_uid, name);
    writeFile(lockFile, record);
    QVERIFY(!othersLock || giveTo(lockFile, otherUser));
    QVERIFY(setMode(folder.path(), sharedFolder ? 01777 : 0700));
    const QByteArray before = readFile(left);

    const QString tagless = music(QStringLiteral("tagless.wav"));
    const ProgramRun saved = run({QStringLiteral("save"), playlist, tagless});
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);
    QCOMPARE(readFile(playlist), "tagless.wav;" + tagless.toUtf8() + ";2\n");
    QCOMPARE(readFile(victim), QByteArray("the victim's"));
    QCOMPARE(QFileInfo::exists(left) || QFileInfo(left).isSymLink(), !removed);
    if (!removed)
        QCOMPARE(readFile(left), before);
    const bool lockTrusted = !(othersLock && sharedFolder);
    QCOMPARE(QFileInfo::exists(lockFile), !lockTrusted);
    if (!lockTrusted)
        QCOMPARE(readFile(lockFile), record);
}

// A save waiting for a lock file that its holder removes, and another save
// makes again and holds, waits for the new one: it never writes while the
// lock file at the name is held.
void TestSharedFolders::lockRemovedAndMadeAgain()
{
    const TestHome home;
    QTemporaryDir place;
    const QDir folder(QDir(place.path()).canonicalPath());
    const QString playlist = folder.filePath(QStringLiteral("held.csv"));
    writeFile(playlist, oldPlaylist);
    const QString lockName = playlist + QStringLiteral(".lock");
    QFile first(lockName);
    QVERIFY(first.open(QIODevice::ReadWrite));
    QCOMPARE(::flock(first.handle(), LOCK_EX | LOCK_NB), 0);

    const QString tagless = music(QStringLiteral("tagless.wav"));
    QProcess save;
    save.start(hostProgram(), {QStringLiteral("save"), playlist, tagless});
    QVERIFY(save.waitForStarted());
    QThread::msleep(500);
    // The holder lets go as a save does: the file removed while held.
    QFile second;
    remakeAndHold(lockName, second);
    if (QTest::currentTestFailed())
        return;
    first.close();
    savesOnceLetGo(save, second, playlist, tagless, 500);
}

// A save whose lock is granted on a lock file that its holder removed while
// the save had it open, and that another save made again and holds, waits
// for the new one: the lock of a file no longer at the name locks nothing.
// The host's flock is slowed, so that the file is swapped in that time.
void TestSharedFolders::lockGrantedOnARemovedFile()
{
    QString problem;
    const QStringList slowed
        = traced(QStringLiteral("inject=flock:delay_enter=500000"), {hostProgram()}, &problem);
    if (slowed.isEmpty())
        QSKIP(qPrintable(problem));
    const TestHome home;
    QTemporaryDir place;
    const QDir folder(QDir(place.path()).canonicalPath());
    const QString playlist = folder.filePath(QStringLiteral("held.csv"));
    writeFile(playlist, oldPlaylist);
    const QString lockName = playlist + QStringLiteral(".lock");
    writeFile(lockName, QByteArray());

    const QString tagless = music(QStringLiteral("tagless.wav"));
    QProcess save;
    save.start(slowed.constFirst(), slowed.mid(1) + QStringList{QStringLiteral("save"), playlist, tagless});
    QVERIFY(save.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    while (!childHasOpen(save.processId(), lockName) && waited.elapsed() < 20000)
        QThread::msleep(2);
    QVERIFY(childHasOpen(save.processId(), lockName));
    // Within the slowed flock: the file removed as a holder lets go, and
    // made again and held by another.
    QFile second;
    remakeAndHold(lockName, second);
    if (QTest::currentTestFailed())
        return;
    savesOnceLetGo(save, second, playlist, tagless, 1500);
}

// Where the system cannot lock the lock file (as a share without locks),
// the save does not go on unlocked: it fails, saying why, and the playlist
// stays as it was. The lock file stays, as after a killed save.
void TestSharedFolders::lockFails()
{
    QString problem;
    const QStringList failing
        = traced(QStringLiteral("inject=flock:error=ENOLCK"), {hostProgram()}, &problem);
    if (failing.isEmpty())
        QSKIP(qPrintable(problem));
    const TestHome home;
    QTemporaryDir place;
    const QDir folder(QDir(place.path()).canonicalPath());
    const QString playlist = folder.filePath(QStringLiteral("list.csv"));
    writeFile(playlist, oldPlaylist);

    const ProgramRun saved = runCommand(
        failing, {QStringLiteral("save"), playlist, music(QStringLiteral("tagless.wav"))}, folder.path());
    QCOMPARE(saved.err, said(playlist, "cannot lock " + playlist + ".lock: " + qt_error_string(ENOLCK)));
    QCOMPARE(saved.exitCode, 1);
    QCOMPARE(readFile(playlist), oldPlaylist);
    QCOMPARE(
        entriesOf(folder.path()), QStringList({QStringLiteral("list.csv"), QStringLiteral("list.csv.lock")}));
}

void TestSharedFolders::signalRemovesLockAndTemporary_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("committing"); // as it puts its file in place; else as it writes it

    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        const QByteArray name = QByteArray(strsignal(signalNumber));
        QTest::newRow(name + ", committing") << signalNumber << true;
        QTest::newRow(name + ", writing") << signalNumber << false;
    }
}

// A save that SIGINT, SIGTERM or SIGHUP stops, as it writes its temporary
// file or puts it in place, leaves the old playlist as it was, and neither
// its lock file nor its temporary file.
void TestSharedFolders::signalRemovesLockAndTemporary()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, committing);

    // The host inherits an ignored signal, which then stops nothing.
    struct sigaction disposition = {};
    QCOMPARE(::sigaction(signalNumber, nullptr, &disposition), 0);
    if (disposition.sa_handler == SIG_IGN)
        QSKIP("the test runs with the signal ignored");
    const TestHome home;
    QTemporaryDir place;
    const QDir folder(QDir(place.path()).canonicalPath());
    const QString playlist = folder.filePath(QStringLiteral("list.csv"));
    writeFile(playlist, oldPlaylist);

    // As it commits, the rename interrupted and the signal handled before
    // the host sees that it failed: the temporary file has its name. As it
    // writes, the lock is held and the temporary file has none yet.
    const QString injection = committing
        ? QStringLiteral("inject=rename,renameat,renameat2:error=EINTR:signal=%1").arg(signalNumber)
        : QStringLiteral("inject=fsync:signal=%1").arg(signalNumber);
    QString problem;
    const QStringList stopping = traced(injection, {hostProgram()}, &problem);
    if (stopping.isEmpty())
        QSKIP(qPrintable(problem));
    const ProgramRun stopped = runCommand(
        stopping, {QStringLiteral("save"), playlist, music(QStringLiteral("tagless.wav"))}, folder.path());
    QVERIFY2(stopped.exitCode == -1, describe(stopped));
    QCOMPARE(entriesOf(folder.path()), QStringList{QStringLiteral("list.csv")});
    QCOMPARE(readFile(playlist), oldPlaylist);
}

QTEST_GUILESS_MAIN(TestSharedFolders)
#include "tst_sharedfolders.moc"
