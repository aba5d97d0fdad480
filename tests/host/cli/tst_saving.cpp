// Saving playlists end to end: save, its operands and its options, and what
// a failed or refused save leaves.
#include "commandlinefixture.h"
#include "testhome.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Who runs the host in a case, and who must run the test for it.
enum class Privilege {
    Any,
    // As nobody when the test runs as root, whom permission bits do not stop.
    Dropped,
    // The case makes a device node, which only root can.
    Root,
};

} // namespace

Q_DECLARE_METATYPE(Privilege)

class TestSaving : public CommandLineFixture
{
    Q_OBJECT

private slots:
    void titles_data();
    void titles();
    void failedSaveKeepsOldPlaylist_data();
    void failedSaveKeepsOldPlaylist();
    void saveOperands_data();
    void saveOperands();
    void unlistableFolderLeftOut();
    void refusedSaveChangesNothing_data();
    void refusedSaveChangesNothing();
    void forceSavesWhatCanBeStored();
    void appendKeepsExistingLines_data();
    void appendKeepsExistingLines();
    void relativePaths_data();
    void relativePaths();
    void filesFrom_data();
    void filesFrom();
    void manyEntriesKeepTheirOrder();
    void concurrentSavesLeaveOneWholePlaylist();
    void killedSaveLeavesOldOrNew();
};

void TestSaving::titles_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("length");

    const QString tagged = QStringLiteral("tagged.wav");
    QTest::newRow("no settings file") << QByteArray() << tagged << "Band - Song" << 3;
    QTest::newRow("track, title, album, year") << QByteArray("[PlayList]\ntitle_format=\"%n. %t (%a, %y)\"\n")
                                               << tagged << "7. Song (Album, 2001)" << 3;
    // Unquoted, the settings read a value with a comma as a list: the record
    // joins its parts again, as the user wrote them.
    QTest::newRow("unquoted comma") << QByteArray("[PlayList]\ntitle_format=%p, %t\n") << tagged
                                    << "Band, Song" << 3;
    QTest::newRow("genre and file name")
        << QByteArray("[PlayList]\ntitle_format=%g: %f\n") << tagged << "Rock: tagged.wav" << 3;
    QTest::newRow("whole path") << QByteArray("[PlayList]\ntitle_format=%F\n") << tagged << music(tagged)
                                << 3;
    QTest::newRow("tags not used") << QByteArray("[PlayList]\nload_metadata=false\n") << tagged << tagged
                                   << 0;
    QTest::newRow("non-ASCII tags and name")
        << QByteArray() << QStringLiteral("café.wav") << "Ensemble Ökö - Crème brûlée" << 2;
    QTest::newRow("tagless file") << QByteArray() << QStringLiteral("tagless.wav") << "tagless.wav" << 2;
    QTest::newRow("not audio") << QByteArray() << QStringLiteral("noise.wav") << "noise.wav" << 0;
    QTest::newRow("truncated audio") << QByteArray() << QStringLiteral("truncated.wav") << "truncated.wav"
                                     << 0;
}

void TestSaving::titles()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, file);
    QFETCH(QString, title);
    QFETCH(int, length);

    const TestHome home(settings);
    const QString playlist = scratch(QStringLiteral("titles.csv"));
    const ProgramRun saved = run({QStringLiteral("save"), playlist, music(file)});
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);
    QCOMPARE(QString::fromUtf8(readFile(playlist)),
        title + ';' + music(file) + ';' + QString::number(length) + '\n');
}

void TestSaving::failedSaveKeepsOldPlaylist_data()
{
    QTest::addColumn<QString>("setup"); // shell commands run in an empty folder
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("fileSizeLimit"); // in blocks of the shell's ulimit; -1: none
    QTest::addColumn<Privilege>("privilege");

    QTest::newRow("folder is a file") << "printf 'not a folder' > file"
                                      << "file/list.csv" << -1 << Privilege::Any;
    QTest::newRow("folder missing") << ""
                                    << "missing/list.csv" << -1 << Privilege::Any;
    QTest::newRow("target is a folder") << "mkdir list.csv && printf old > list.csv/inside"
                                        << "list.csv" << -1 << Privilege::Any;
    // Saved over, a FIFO or a device would become a regular file. The device
    // is the test's own, never one of the machine's: the full device (1, 7),
    // so that writing to it would fail even where the check is missing.
    QTest::newRow("target is a FIFO") << "mkfifo list.csv"
                                      << "list.csv" << -1 << Privilege::Any;
    QTest::newRow("target is a device") << "mknod list.csv c 1 7"
                                        << "list.csv" << -1 << Privilege::Root;
    // Writing fails after the file is opened, also for root.
    QTest::newRow("write fails") << "printf 'Old;/old.wav;1' > list.csv"
                                 << "list.csv" << 0 << Privilege::Any;
    // The first write is cut short without a reason; the next one gives it.
    QTest::newRow("write cut short") << "printf 'Old;/old.wav;1' > list.csv"
                                     << "list.csv" << 2 << Privilege::Any;
    QTest::newRow("read-only folder") << "printf 'Old;/old.wav;1' > list.csv && chmod a-w ."
                                      << "list.csv" << -1 << Privilege::Dropped;
}

void TestSaving::failedSaveKeepsOldPlaylist()
{
    QFETCH(QString, setup);
    QFETCH(QString, target);
    QFETCH(int, fileSizeLimit);
    QFETCH(Privilege, privilege);

    if (privilege == Privilege::Root && geteuid() != 0)
        QSKIP("only root can make a device node");
    const TestHome home;
    QTemporaryDir place;
    QStringList command{hostProgram()};
    if (privilege == Privilege::Dropped) {
        QString problem;
        command = unprivilegedHost(&problem);
        if (command.isEmpty())
            QSKIP(qPrintable(problem));
        // The host enters the folder, and may not write in it.
        QVERIFY(openToOthers(place.path()));
    }
    // Writing past the limit fails; ignoring SIGXFSZ turns it into an error.
    if (fileSizeLimit >= 0) {
        command = QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("trap '' XFSZ; ulimit -f %1; exec \"$0\" \"$@\"").arg(fileSizeLimit)}
            + command;
    }
    QCOMPARE(runProgram(QStringLiteral("sh"), {QStringLiteral("-c"), setup}, place.path()).exitCode, 0);
    const QStringList before = snapshot(place.path());

    QStringList save{QStringLiteral("save"), target};
    for (int entry = 0; entry < 100; ++entry)
        save.append(music(QStringLiteral("tagged.wav")));
    const ProgramRun saved = runProgram(command.first(), command.mid(1) + save, place.path());
    QFile::setPermissions(place.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QCOMPARE(saved.exitCode, 1);
    QVERIFY2(saved.err.startsWith("csvplaylist: " + target + ": cannot write: "), qPrintable(saved.err));
    QVERIFY2(!saved.err.contains(QLatin1String("Unknown error")), qPrintable(saved.err));
    QCOMPARE(saved.err.count(QLatin1Char('\n')), 1);
    // Every entry of the folder stays what it was: a FIFO a FIFO, the device
    // a device with its numbers.
    QCOMPARE(snapshot(place.path()), before);
}

void TestSaving::saveOperands_data()
{
    QTest::addColumn<QStringList>("operands"); // named from the music folder
    QTest::addColumn<bool>("force"); // what cannot be added is left out
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("warnings");

    const QString tagless = QStringLiteral("tagless.wav");
    QTest::newRow("folder: audio files at any depth, sorted")
        << QStringList{QStringLiteral("library"), tagless} << false
        << QStringList{QStringLiteral("library/Upper.MP3"), QStringLiteral("library/a/c.ogg"),
               QStringLiteral("library/b.wav"), QStringLiteral("library/deep/er/d.flac"), tagless}
        << QStringList();
    QTest::newRow("empty folder adds nothing")
        << QStringList{QStringLiteral("empty"), tagless} << false << QStringList{tagless} << QStringList();
    QTest::newRow("missing path left out")
        << QStringList{QStringLiteral("gone.wav"), tagless} << true << QStringList{tagless}
        << QStringList{"gone.wav: " + qt_error_string(ENOENT) + "; left out"};
    // The format would read the URL back as a missing file.
    const QString stream = QStringLiteral("http://radio.example.com:8000/stream.mp3");
    QTest::newRow("URL left out") << QStringList{stream, tagless} << true << QStringList{tagless}
                                  << QStringList{
                                         stream + ": the playlist format cannot store this URL; left out"};
    QTest::newRow("the playlist itself left out")
        << QStringList{QStringLiteral("self.csv"), tagless} << true << QStringList{tagless}
        << QStringList{QStringLiteral("self.csv: the playlist itself; left out")};
    QTest::newRow("FIFO left out") << QStringList{QStringLiteral("fifo.wav"), tagless} << true
                                   << QStringList{tagless}
                                   << QStringList{QStringLiteral("fifo.wav: not a file or folder; left out")};
}

void TestSaving::saveOperands()
{
    QFETCH(QStringList, operands);
    QFETCH(bool, force);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, warnings);

    const TestHome home;
    const QString playlist = music(QStringLiteral("self.csv"));
    writeFile(playlist, "Old;/old.wav;1\n");
    QStringList arguments{QStringLiteral("save")};
    if (force)
        arguments.append(QStringLiteral("--force"));
    const ProgramRun saved = run(arguments + QStringList{playlist} + operands, musicPath());
    QString messages;
    for (const QString &warning : warnings)
        messages += said(playlist, warning);
    QCOMPARE(saved.err, messages);
    QCOMPARE(saved.exitCode, 0);
    QStringList paths;
    for (const QString &entry : entries)
        paths.append(music(entry));
    QCOMPARE(storedPaths(readFile(playlist)), paths);
}

// A folder that cannot be listed is left out with a warning, and the save
// goes on with the other operands.
void TestSaving::unlistableFolderLeftOut()
{
    const TestHome home;
    QString problem;
    const QStringList command = unprivilegedHost(&problem);
    if (command.isEmpty())
        QSKIP(qPrintable(problem));
    QTemporaryDir place;
    const QDir folder(QDir(place.path()).canonicalPath());
    QVERIFY(openToOthers(folder.path()));
    QVERIFY(folder.mkdir(QStringLiteral("locked")));
    writeFile(
        folder.filePath(QStringLiteral("locked/hidden.wav")), readFile(music(QStringLiteral("tagless.wav"))));
    writeFile(folder.filePath(QStringLiteral("song.wav")), readFile(music(QStringLiteral("tagless.wav"))));
    QVERIFY(QFile::setPermissions(folder.filePath(QStringLiteral("locked")), {}));

    const ProgramRun saved = runProgram(command.first(),
        command.mid(1)
            + QStringList{QStringLiteral("save"), QStringLiteral("-"), QStringLiteral("locked"),
                QStringLiteral("song.wav")},
        folder.path());
    QFile::setPermissions(
        folder.filePath(QStringLiteral("locked")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(saved.err,
        said(QStringLiteral("standard output"),
            folder.filePath(QStringLiteral("locked")) + QStringLiteral(": cannot read the folder: ")
                + qt_error_string(EACCES) + QStringLiteral("; passed over")));
    QCOMPARE(saved.exitCode, 0);
    QCOMPARE(
        saved.out, "song.wav;" + QFile::encodeName(folder.filePath(QStringLiteral("song.wav"))) + ";2\n");
}

void TestSaving::refusedSaveChangesNothing_data()
{
    QTest::addColumn<QStringList>("arguments"); // run in a folder holding keep.csv, song.wav, etc.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err"); // %1 the folder
    QTest::addColumn<QString>("input"); // the entry of the folder on standard input; empty: nothing

    const QString save = QStringLiteral("save");
    const QString keep = QStringLiteral("keep.csv");
    const QString song = QStringLiteral("song.wav");
    const QString see = QStringLiteral(" (see csvplaylist --help)\n");
    QTest::newRow("target named like audio") << QStringList{save, song, QStringLiteral("other.wav")} << 1
                                             << "csvplaylist: song.wav: no playlist format states the "
                                                "extension \"wav\"; --format NAME names one of csv\n"
                                             << QString();
    QTest::newRow("path the format cannot store")
        << QStringList{save, keep, QStringLiteral("semi;colon.wav"), song} << 1
        << "csvplaylist: keep.csv: %1/semi;colon.wav: the playlist format cannot store this path\n"
           "csvplaylist: keep.csv: nothing saved: 1 of 2 entries cannot be stored; --force saves the "
           "others\n"
        << QString();
    QTest::newRow("no file left") << QStringList{save, keep, QStringLiteral("gone.wav")} << 1
                                  << "csvplaylist: keep.csv: gone.wav: " + qt_error_string(ENOENT)
            + "\ncsvplaylist: keep.csv: nothing saved: 1 of the names given cannot be added; --force saves "
              "the "
              "others\n" << QString();
    QTest::newRow("appending to a FIFO")
        << QStringList{save, QStringLiteral("--append"), QStringLiteral("fifo.csv"), song} << 1
        << "csvplaylist: fifo.csv: cannot read: not a regular file\n"
        << QString();
    QTest::newRow("list file missing")
        << QStringList{save, QStringLiteral("--files-from=gone.txt"), keep} << 1
        << "csvplaylist: keep.csv: cannot read the list gone.txt: " + qt_error_string(ENOENT) + '\n'
        << QString();
    QTest::newRow("unknown option") << QStringList{save, QStringLiteral("--shuffle"), keep, song} << 2
                                    << "csvplaylist: Unknown option 'shuffle'." + see << QString();
    QTest::newRow("option of another command")
        << QStringList{QStringLiteral("open"), QStringLiteral("--relative"), keep} << 2
        << "csvplaylist: --relative is an option of save" + see << QString();
    QTest::newRow("--null without a list") << QStringList{save, QStringLiteral("--null"), keep, song} << 2
                                           << "csvplaylist: --null is an option of open, and of save with "
                                              "--files-from"
            + see << QString();
    QTest::newRow("only an empty folder") << QStringList{save, keep, QStringLiteral("empty")} << 1
                                          << "csvplaylist: keep.csv: nothing saved: no files to add\n"
                                          << QString();
    const QString unstorable
        = "csvplaylist: keep.csv: %1/semi;colon.wav: the playlist format cannot store this path";
    QTest::newRow("no entry can be stored") << QStringList{save, keep, QStringLiteral("semi;colon.wav")} << 1
                                            << unstorable
            + "\ncsvplaylist: keep.csv: nothing saved: 1 of 1 entries cannot be stored; --force saves "
              "the others\n" << QString();
    QTest::newRow("no entry can be stored, --force")
        << QStringList{save, QStringLiteral("--force"), keep, QStringLiteral("semi;colon.wav")} << 1
        << unstorable + "; left out\ncsvplaylist: keep.csv: nothing saved: no entry can be stored\n"
        << QString();
    // Qt refuses to open a folder, in its own words.
    QTest::newRow("list is a folder")
        << QStringList{save, QStringLiteral("--files-from=empty"), keep} << 1
        << "csvplaylist: keep.csv: cannot read the list empty: file to open is a directory\n"
        << QString();
    // Standard input opened on a folder: reading it fails.
    QTest::newRow("list on standard input is a folder")
        << QStringList{save, QStringLiteral("--files-from=-"), keep} << 1
        << "csvplaylist: keep.csv: cannot read the list -: " + qt_error_string(EISDIR) + '\n'
        << QStringLiteral("empty");
    QTest::newRow("relative paths into a missing folder")
        << QStringList{save, QStringLiteral("--relative"), QStringLiteral("nofolder/list.csv"), song} << 1
        << "csvplaylist: nofolder/list.csv: cannot write: " + qt_error_string(ENOENT)
            + " (its lock file %1/nofolder/list.csv.lock)\n"
        << QString();
}

// Every bad input gets its message and a failing status, and every file
// stays as it was.
void TestSaving::refusedSaveChangesNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    QFETCH(QString, input);

    const TestHome home;
    QTemporaryDir place;
    const QString folder = QDir(place.path()).canonicalPath();
    writeFile(place.filePath(QStringLiteral("keep.csv")), "A;/old/a.wav;1\nB;/old/b.wav;2\n");
    writeFile(place.filePath(QStringLiteral("song.wav")), readFile(music(QStringLiteral("tagless.wav"))));
    writeFile(place.filePath(QStringLiteral("semi;colon.wav")), "not audio");
    QVERIFY(mkfifo(QFile::encodeName(place.filePath(QStringLiteral("fifo.csv"))).constData(), 0600) == 0);
    QVERIFY(QDir(place.path()).mkdir(QStringLiteral("empty")));
    const QStringList before = snapshot(place.path());

    // The shell opens standard input as the host would find it.
    const ProgramRun result = input.isEmpty()
        ? run(arguments, place.path())
        : runProgram(QStringLiteral("sh"),
            QStringList{
                QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" < \"%1\"").arg(input), hostProgram()}
                + arguments,
            place.path());
    QVERIFY2(result.finished, describe(result));
    QCOMPARE(result.err, err.replace(QLatin1String("%1"), folder));
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(snapshot(place.path()), before);
}

void TestSaving::forceSavesWhatCanBeStored()
{
    const TestHome home;
    QTemporaryDir place;
    const QString folder = QDir(place.path()).canonicalPath();
    writeFile(place.filePath(QStringLiteral("song.wav")), readFile(music(QStringLiteral("tagless.wav"))));
    writeFile(place.filePath(QStringLiteral("semi;colon.wav")), "not audio");

    const ProgramRun kept
        = run({QStringLiteral("save"), QStringLiteral("--force"), QStringLiteral("keep.csv"),
                  QStringLiteral("semi;colon.wav"), QStringLiteral("song.wav")},
            place.path());
    QCOMPARE(kept.err,
        said(QStringLiteral("keep.csv"),
            folder
                + QStringLiteral("/semi;colon.wav: the playlist format cannot store this path; left out")));
    QCOMPARE(kept.exitCode, 0);
    QCOMPARE(readFile(place.filePath(QStringLiteral("keep.csv"))),
        "song.wav;" + folder.toUtf8() + "/song.wav;2\n");

    const ProgramRun anyName = run({QStringLiteral("save"), QStringLiteral("--force"),
                                       QStringLiteral("list.txt"), QStringLiteral("song.wav")},
        place.path());
    QCOMPARE(anyName.err, QString());
    QCOMPARE(anyName.exitCode, 0);
    QCOMPARE(readFile(place.filePath(QStringLiteral("list.txt"))),
        "song.wav;" + folder.toUtf8() + "/song.wav;2\n");
}

void TestSaving::appendKeepsExistingLines_data()
{
    QTest::addColumn<QByteArray>("existing"); // null: no playlist yet
    QTest::addColumn<QByteArray>("separator"); // what the host puts between
    QTest::addColumn<QString>("lineEnd"); // of the added line: the text's own
    QTest::addColumn<int>("unitSize"); // 1: UTF-8
    QTest::addColumn<bool>("bigEndian");

    const QString old = QStringLiteral("Gone;/share/offline.wav;1");
    const QString lf = QStringLiteral("\n");
    const bool utf8 = false;
    QTest::newRow("no playlist yet") << QByteArray() << QByteArray() << lf << 1 << utf8;
    QTest::newRow("missing entries kept") << (old + '\n').toUtf8() << QByteArray() << lf << 1 << utf8;
    QTest::newRow("no final line break") << old.toUtf8() << QByteArray("\n") << lf << 1 << utf8;
    QTest::newRow("CR LF") << (old + "\r\n").toUtf8() << QByteArray() << QStringLiteral("\r\n") << 1 << utf8;
    QTest::newRow("UTF-8 mark") << "\xEF\xBB\xBF" + (old + '\n').toUtf8() << QByteArray() << lf << 1 << utf8;
    QTest::newRow("UTF-16 little-endian")
        << withMark(old, 2, QSysInfo::LittleEndian) << QByteArray("\n\0", 2) << lf << 2 << false;
    QTest::newRow("UTF-32 big-endian")
        << withMark(old + '\n', 4, QSysInfo::BigEndian) << QByteArray() << lf << 4 << true;
}

void TestSaving::appendKeepsExistingLines()
{
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, separator);
    QFETCH(QString, lineEnd);
    QFETCH(int, unitSize);
    QFETCH(bool, bigEndian);
    const QSysInfo::Endian order = bigEndian ? QSysInfo::BigEndian : QSysInfo::LittleEndian;

    const TestHome home;
    const QString playlist = scratch(QStringLiteral("append.csv"));
    QFile::remove(playlist);
    if (!existing.isNull())
        writeFile(playlist, existing);
    const QString tagless = music(QStringLiteral("tagless.wav"));
    const ProgramRun saved = run({QStringLiteral("save"), QStringLiteral("--append"), playlist, tagless});
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);

    const QString added = "tagless.wav;" + tagless + ";2" + lineEnd;
    const QByteArray addedBytes
        = unitSize == 1 ? added.toUtf8() : withMark(added, unitSize, order).mid(unitSize);
    QCOMPARE(readFile(playlist), existing + separator + addedBytes);
    const ProgramRun opened = run({QStringLiteral("open"), playlist});
    QCOMPARE(opened.out, lines({tagless}));
}

void TestSaving::relativePaths_data()
{
    QTest::addColumn<QString>("playlist"); // in the tree of the case
    QTest::addColumn<QString>("stored");

    QTest::newRow("beside the music") << "lib/list.csv"
                                      << "x/song.wav";
    QTest::newRow("in the music's folder") << "lib/x/list.csv"
                                           << "song.wav";
    QTest::newRow("in another branch") << "lists/deep/list.csv"
                                       << "../../lib/x/song.wav";
    // ".." goes where the system takes it: out of the linked folder.
    QTest::newRow("through a linked folder") << "linked/list.csv"
                                             << "../../lib/x/song.wav";
    QTest::newRow("standard output: from the current folder") << "-"
                                                              << "../lib/x/song.wav";
}

void TestSaving::relativePaths()
{
    QFETCH(QString, playlist);
    QFETCH(QString, stored);

    const TestHome home;
    QTemporaryDir tree;
    const QDir root(QDir(tree.path()).canonicalPath());
    QVERIFY(root.mkpath(QStringLiteral("lib/x")) && root.mkpath(QStringLiteral("lists/deep")));
    QVERIFY(
        QFile::link(root.filePath(QStringLiteral("lists/deep")), root.filePath(QStringLiteral("linked"))));
    const QString song = root.filePath(QStringLiteral("lib/x/song.wav"));
    writeFile(song, readFile(music(QStringLiteral("tagless.wav"))));

    const QString target = playlist == QLatin1String("-") ? playlist : root.filePath(playlist);
    const ProgramRun saved = run({QStringLiteral("save"), QStringLiteral("--relative"), target,
                                     root.filePath(QStringLiteral("lib/./x/song.wav"))},
        root.filePath(QStringLiteral("lists")));
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);
    const QByteArray text = playlist == QLatin1String("-") ? saved.out : readFile(root.filePath(playlist));
    QCOMPARE(text, "song.wav;" + stored.toUtf8() + ";2\n");
    if (playlist == QLatin1String("-"))
        return;
    // Read back against the playlist's folder, from anywhere.
    const ProgramRun opened = run({QStringLiteral("open"), root.filePath(playlist)}, elsewhere());
    QCOMPARE(opened.out, lines({song}));
}

void TestSaving::filesFrom_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("nullSeparated");
    QTest::addColumn<bool>("fromStandardInput");

    const QByteArray names = QStringLiteral("tagless.wav\ncafé.wav\n\n").toUtf8();
    QTest::newRow("lines, from a file") << names << false << false;
    QTest::newRow("lines, from standard input") << names << false << true;
    QTest::newRow("NUL-separated") << QStringLiteral("tagless.wav").toUtf8() + '\0'
            + QStringLiteral("café.wav").toUtf8()
            + '\0' << true << false;
}

// The list's files come after the operands.
void TestSaving::filesFrom()
{
    QFETCH(QByteArray, list);
    QFETCH(bool, nullSeparated);
    QFETCH(bool, fromStandardInput);

    const TestHome home;
    const QString playlist = scratch(QStringLiteral("fromlist.csv"));
    const QString listFile = scratch(QStringLiteral("list.txt"));
    writeFile(listFile, list);
    QStringList arguments{QStringLiteral("save"), QStringLiteral("--files-from"),
        fromStandardInput ? QStringLiteral("-") : listFile};
    if (nullSeparated)
        arguments.append(QStringLiteral("--null"));
    arguments += {playlist, QStringLiteral("tagged.wav")};
    const ProgramRun saved = run(arguments, musicPath(), fromStandardInput ? list : QByteArray());
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);
    QCOMPARE(storedPaths(readFile(playlist)),
        (QStringList{music(QStringLiteral("tagged.wav")), music(QStringLiteral("tagless.wav")),
            music(QStringLiteral("café.wav"))}));
}

// Records built side by side keep the order of the files.
void TestSaving::manyEntriesKeepTheirOrder()
{
    const TestHome home;
    const QStringList kinds{QStringLiteral("tagged.wav"), QStringLiteral("tagless.wav"),
        QStringLiteral("café.wav"), QStringLiteral("noise.wav")};
    QStringList lineOf;
    for (const QString &kind : kinds) {
        const ProgramRun one = run({QStringLiteral("save"), QStringLiteral("-"), kind}, musicPath());
        QCOMPARE(one.exitCode, 0);
        lineOf.append(QString::fromUtf8(one.out));
    }
    QStringList files;
    QString expected;
    for (int index = 0; index < 240; ++index) {
        const int kind = (index * 7 + index / 5) % int(kinds.size());
        files.append(kinds.at(kind));
        expected += lineOf.at(kind);
    }
    const ProgramRun saved
        = run(QStringList{QStringLiteral("save"), QStringLiteral("-")} + files, musicPath());
    QCOMPARE(saved.exitCode, 0);
    QCOMPARE(QString::fromUtf8(saved.out), expected);

    const ProgramRun listed = run({QStringLiteral("list"), QStringLiteral("-")}, elsewhere(), saved.out);
    QCOMPARE(listed.exitCode, 0);
    QCOMPARE(listed.out.count('\n'), 240);
    const QList<QByteArray> listedLines = listed.out.split('\n');
    for (int index = 0; index < 240; ++index)
        QVERIFY(listedLines.at(index).endsWith('\t' + QFile::encodeName(music(files.at(index)))));
}

// Two saves of the same playlist at once: the playlist is always one of
// them, whole.
void TestSaving::concurrentSavesLeaveOneWholePlaylist()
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

// A save killed at any moment leaves the old playlist or the new one, whole,
// and nothing beside it but its lock file.
void TestSaving::killedSaveLeavesOldOrNew()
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
        // Beside it at most the killed save's lock file, no longer locked.
        QStringList entries = entriesOf(place.path());
        entries.removeOne(lockFile);
        QCOMPARE(entries.join(QStringLiteral(", ")), QStringLiteral("killed.csv"));
    }
    // The next save takes such a lock file over, and removes it.
    writeFile(place.filePath(lockFile), QByteArray());
    const ProgramRun next = run(QStringList{QStringLiteral("save"), playlist} + files, place.path());
    QCOMPARE(next.err, QString());
    QCOMPARE(next.exitCode, 0);
    QCOMPARE(readFile(playlist), whole.out);
    QCOMPARE(entriesOf(place.path()), QStringList{QStringLiteral("killed.csv")});
}

QTEST_GUILESS_MAIN(TestSaving)
#include "tst_saving.moc"
