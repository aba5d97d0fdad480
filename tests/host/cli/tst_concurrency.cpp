// SPDX-License-Identifier: MIT
// Saves and rewrites of one playlist side by side: the lock they take in
// turn, what a save waiting for it does, and what a killed save leaves.
#include "commandlinefixture.h"
#include "testhome.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <sys/file.h>
#include <sys/stat.h>

class TestConcurrency : public CommandLineFixture
{
    Q_OBJECT

private slots:
    void concurrentSavesLeaveOneWholePlaylist();
    void concurrentAppendsKeepEveryEntry();
    void heldLockMakesSaveWait_data();
    void heldLockMakesSaveWait();
    void heldLockMakesRewriteWait_data();
    void heldLockMakesRewriteWait();
    void killedSaveLeavesOldOrNew();
    void killedCommitInUnlistableFolder();
};

// Two saves of the same playlist at once: the playlist is always one of
// them, whole.
void TestConcurrency::concurrentSavesLeaveOneWholePlaylist()
{
    const TestHome home;
    QTemporaryDir place;
    const QString playlist = place.filePath(QStringLiteral("shared.csv"));
    const QStringList first{music(QStringLiteral("tagged.wav"))};
    QStringList second;
    for (int index = 0; index < 50; ++index)
        second += {music(QStringLiteral("tagless.wav")), music(QStringLiteral("café.wav"))};
    const ProgramRun firstAlone
        = run(QStringList{QStringLiteral("save"), QStringLiteral("-")} + first, place.path());
    const ProgramRun secondAlone
        = run(QStringList{QStringLiteral("save"), QStringLiteral("-")} + second, place.path());
    QCOMPARE(firstAlone.exitCode, 0);
    QCOMPARE(secondAlone.exitCode, 0);

    for (int round = 0; round < 20; ++round) {
        QProcess one;
        QProcess other;
        one.start(hostProgram(), QStringList{QStringLiteral("save"), playlist} + first);
        other.start(hostProgram(), QStringList{QStringLiteral("save"), playlist} + second);
        QVERIFY(one.waitForFinished() && other.waitForFinished());
        QCOMPARE(one.exitCode(), 0);
        QCOMPARE(other.exitCode(), 0);
        const QByteArray text = readFile(playlist);
        QVERIFY2(text == firstAlone.out || text == secondAlone.out, text.constData());
        QCOMPARE(entriesOf(place.path()), QStringList{QStringLiteral("shared.csv")});
    }
}

// Appends side by side each read the playlist that the one before wrote:
// every entry is there once, whichever came first, also when none found a
// playlist to start from.
void TestConcurrency::concurrentAppendsKeepEveryEntry()
{
    const TestHome home;
    QTemporaryDir place;
    const QString folder = QDir(place.path()).canonicalPath();
    const QString playlist = QStringLiteral("list.csv");
    const int saves = 10;
    QStringList songs;
    QStringList expected;
    for (int index = 0; index < saves; ++index) {
        const QString song = QStringLiteral("song%1.wav").arg(index);
        writeFile(place.filePath(song), readFile(music(QStringLiteral("tagless.wav"))));
        songs.append(song);
        expected.append(song + ';' + folder + '/' + song + QStringLiteral(";2"));
    }
    expected.sort();

    for (int round = 0; round < 5; ++round) {
        QFile::remove(place.filePath(playlist));
        std::vector<std::unique_ptr<QProcess>> processes;
        for (const QString &song : songs) {
            processes.push_back(std::make_unique<QProcess>());
            processes.back()->setWorkingDirectory(folder);
            processes.back()->start(
                hostProgram(), {QStringLiteral("save"), QStringLiteral("--append"), playlist, song});
        }
        for (const std::unique_ptr<QProcess> &process : processes) {
            QVERIFY(process->waitForFinished());
            QCOMPARE(process->readAllStandardError(), QByteArray());
            QCOMPARE(process->exitCode(), 0);
        }
        QStringList saved = QString::fromUtf8(readFile(place.filePath(playlist))).split(QLatin1Char('\n'));
        QCOMPARE(saved.takeLast(), QString());
        saved.sort();
        QCOMPARE(saved, expected);
        // The lock files went with their saves.
        QCOMPARE(entriesOf(folder), QStringList{playlist} + songs);
    }
}

void TestConcurrency::heldLockMakesSaveWait_data()
{
    QTest::addColumn<bool>("released"); // the holder lets go while the save waits

    QTest::newRow("released while the save waits") << true;
    // Takes the whole wait: ten seconds.
    QTest::newRow("held past the wait") << false;
}

// The lock of another process, here the test's own, holds a save back: it
// saves once the lock is let go, and gives up, changing nothing, when it
// is held too long.
void TestConcurrency::heldLockMakesSaveWait()
{
    QFETCH(bool, released);

    const TestHome home;
    QTemporaryDir place;
    const QString folder = QDir(place.path()).canonicalPath();
    const QString playlist = folder + QStringLiteral("/held.csv");
    const QByteArray old("Old;/old/a.wav;1\n");
    writeFile(playlist, old);
    QFile lockFile(playlist + QStringLiteral(".lock"));
    QVERIFY(lockFile.open(QIODevice::ReadWrite));
    QCOMPARE(::flock(lockFile.handle(), LOCK_EX | LOCK_NB), 0);

    const QString tagless = music(QStringLiteral("tagless.wav"));
    QProcess save;
    save.start(hostProgram(), {QStringLiteral("save"), playlist, tagless});
    QVERIFY(save.waitForStarted());
    if (released) {
        // A save that did not wait would have written by now.
        QThread::sleep(1);
        QCOMPARE(save.state(), QProcess::Running);
        QCOMPARE(readFile(playlist), old);
        lockFile.close();
    }
    QVERIFY(save.waitForFinished());
    const QString err = QString::fromUtf8(save.readAllStandardError());
    if (released) {
        QCOMPARE(err, QString());
        QCOMPARE(save.exitCode(), 0);
        QCOMPARE(readFile(playlist), "tagless.wav;" + tagless.toUtf8() + ";2\n");
        QCOMPARE(entriesOf(folder), QStringList{QStringLiteral("held.csv")});
    } else {
        QCOMPARE(err,
            said(playlist,
                "not saved: another save of this playlist has held " + lockFile.fileName() + " for 10 s"));
        QCOMPARE(save.exitCode(), 1);
        QCOMPARE(readFile(playlist), old);
        QCOMPARE(
            entriesOf(folder), (QStringList{QStringLiteral("held.csv"), QStringLiteral("held.csv.lock")}));
    }
}

void TestConcurrency::heldLockMakesRewriteWait_data()
{
    QTest::addColumn<QStringList>("arguments"); // run in a folder holding list.csv, a.wav and b.wav
    QTest::addColumn<QString>("written"); // whose lock is held
    QTest::addColumn<QStringList>("entries"); // that it then holds

    const QString playlist = QStringLiteral("list.csv");
    const QString a = QStringLiteral("a.wav");
    const QString b = QStringLiteral("b.wav");
    QTest::newRow("prune") << QStringList{QStringLiteral("prune"), playlist} << playlist
                           << QStringList{b, a, b};
    QTest::newRow("sort") << QStringList{QStringLiteral("sort"), playlist} << playlist
                          << QStringList{a, b, b};
    QTest::newRow("dedup") << QStringList{QStringLiteral("dedup"), playlist} << playlist << QStringList{b, a};
    QTest::newRow("convert") << QStringList{QStringLiteral("convert"), playlist, QStringLiteral("out.pls")}
                             << "out.pls" << QStringList{b, a, b};
}

// A rewrite takes the lock of the playlist it writes as a save does: held
// by another process, here the test, it waits, and writes once it is let go.
void TestConcurrency::heldLockMakesRewriteWait()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, written);
    QFETCH(QStringList, entries);

    const TestHome home;
    QTemporaryDir place;
    const QDir folder(QDir(place.path()).canonicalPath());
    for (const char *song : {"a.wav", "b.wav"})
        QVERIFY(QFile::copy(music(QStringLiteral("tagless.wav")), folder.filePath(QLatin1String(song))));
    writeFile(folder.filePath(QStringLiteral("list.csv")), "B;b.wav;2\nA;a.wav;2\nB;b.wav;2\n");
    const QStringList before = snapshot(folder.path());
    QFile lockFile(folder.filePath(written + QStringLiteral(".lock")));
    QVERIFY(lockFile.open(QIODevice::ReadWrite));
    QCOMPARE(::flock(lockFile.handle(), LOCK_EX | LOCK_NB), 0);

    QProcess rewrite;
    rewrite.setWorkingDirectory(folder.path());
    rewrite.start(hostProgram(), arguments);
    QVERIFY(rewrite.waitForStarted());
    // A rewrite that did not wait would have written by now.
    QThread::sleep(1);
    QCOMPARE(rewrite.state(), QProcess::Running);
    QStringList waiting = snapshot(folder.path());
    waiting.removeOne(written + QStringLiteral(".lock: "));
    QCOMPARE(waiting, before);
    lockFile.close();
    QVERIFY(rewrite.waitForFinished());
    QCOMPARE(rewrite.exitCode(), 0);
    const ProgramRun opened = run({QStringLiteral("open"), folder.filePath(written)});
    QStringList paths;
    for (const QString &entry : entries)
        paths.append(folder.filePath(entry));
    QCOMPARE(opened.out, lines(paths));
    QVERIFY(!QFile::exists(lockFile.fileName()));
}

// A save killed at any moment leaves the old playlist or the new one, whole,
// and nothing beside it but its lock file.
void TestConcurrency::killedSaveLeavesOldOrNew()
{
    const TestHome home;
    QTemporaryDir place;
    const QString playlist = place.filePath(QStringLiteral("killed.csv"));
    const QString lockFile = QStringLiteral("killed.csv.lock");
    QStringList files;
    for (int index = 0; index < 400; ++index)
        files.append(music(index % 2 ? QStringLiteral("tagged.wav") : QStringLiteral("tagless.wav")));
    const QByteArray old("Old;/old/a.wav;1\nOld;/old/b.wav;2\n");
    QElapsedTimer timer;
    timer.start();
    const ProgramRun whole
        = run(QStringList{QStringLiteral("save"), QStringLiteral("-")} + files, place.path());
    const qint64 saveTime = timer.nsecsElapsed() / 1000;
    QCOMPARE(whole.exitCode, 0);

    for (int round = 0; round < 20; ++round) {
        writeFile(playlist, old);
        QProcess save;
        save.start(hostProgram(), QStringList{QStringLiteral("save"), playlist} + files);
        QVERIFY(save.waitForStarted());
        QThread::usleep(QRandomGenerator::global()->bounded(quint32(saveTime) + 1));
        save.kill();
        QVERIFY(save.waitForFinished());
        const QByteArray text = readFile(playlist);
        QVERIFY2(text == old || text == whole.out, text.left(200).constData());
        // Beside it at most the killed save's lock file, no longer locked,
        // and the temporary file it was writing, which the lock file names.
        QStringList entries = entriesOf(place.path());
        entries.removeOne(lockFile);
        const QRegularExpression temporary(QStringLiteral("^killed\\.csv\\.[A-Za-z0-9]{6}$"));
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                          [&](const QString &entry) { return temporary.match(entry).hasMatch(); }),
            entries.end());
        QCOMPARE(entries.join(QStringLiteral(", ")), QStringLiteral("killed.csv"));
    }
    // The next save takes such a lock file over, and removes it and what the
    // killed save left.
    if (!QFile::exists(place.filePath(lockFile)))
        writeFile(place.filePath(lockFile), QByteArray());
    const ProgramRun next = run(QStringList{QStringLiteral("save"), playlist} + files, place.path());
    QCOMPARE(next.err, QString());
    QCOMPARE(next.exitCode, 0);
    QCOMPARE(readFile(playlist), whole.out);
    QCOMPARE(entriesOf(place.path()), QStringList{QStringLiteral("killed.csv")});
}

// A save killed as it committed, in a folder that it may not list: the next
// save takes no user's file of a temporary file's name for the leftover of
// the killed save.
void TestConcurrency::killedCommitInUnlistableFolder()
{
    QString problem;
    const QStringList host = unprivilegedHost(&problem);
    if (host.isEmpty())
        QSKIP(qPrintable(problem));
    const QStringList killing
        = traced(QStringLiteral("inject=rename,renameat,renameat2:signal=KILL"), host, &problem);
    if (killing.isEmpty())
        QSKIP(qPrintable(problem));
    const TestHome home;
    // The plugins' trial loads cached first, where the user may write the
    // cache: it is written with a rename of its own, which the killing would
    // reach first.
    runCommand(host, {QStringLiteral("info")}, QDir::tempPath());
    // The plugins' trial loads cached first, where the user may write the
    // cache: it is written with a rename of its own, which the killing would
    // reach first.
    runCommand(host, {QStringLiteral("info")}, QDir::tempPath());
    QTemporaryDir place;
    const QString playlist = place.filePath(QStringLiteral("killed.csv"));
    const QString usersFile = place.filePath(QStringLiteral("killed.csv.backup"));
    writeFile(playlist, "Old;/old/a.wav;1\n");
    writeFile(usersFile, "the user's");
    QVERIFY(QFile::setPermissions(playlist,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther | QFileDevice::WriteOther));
    // Others, and the owner, may make and rename files there, not list them.
    const QByteArray folder = QFile::encodeName(place.path());
    QCOMPARE(::chmod(folder.constData(), 0333), 0);

    const ProgramRun killed = runCommand(
        killing, {QStringLiteral("save"), playlist, music(QStringLiteral("tagged.wav"))}, place.path());
    QVERIFY2(killed.exitCode == -1, qPrintable(describe(killed))); // killed as it put the new file in place
    const ProgramRun next = run({QStringLiteral("save"), playlist, music(QStringLiteral("tagged.wav"))});
    QCOMPARE(::chmod(folder.constData(), 0700), 0);
    QCOMPARE(next.err, QString());
    QCOMPARE(next.exitCode, 0);
    QCOMPARE(readFile(usersFile), QByteArray("the user's"));
}

QTEST_GUILESS_MAIN(TestConcurrency)
#include "tst_concurrency.moc"
