// SPDX-License-Identifier: MIT
// Saving playlists end to end: save, its operands and its options, and what
// a failed or refused save leaves.
#include "commandlinefixture.h"
#include "testhome.h"

#include <QScopeGuard>
#include <QtTest>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

// Runs the host program as a user would, from a command line, and checks what a save writes,
// prints and returns. Qt Test calls a slot once for each row its _data slot builds, and QFETCH
// reads that row's columns by name. Most tests build a folder, take a snapshot of it, run the host
// and compare messages, exit code and file bytes; a refused save must leave the snapshot equal. A
// TestHome is made before the host runs, and rows that need a certain privilege are skipped where
// it cannot be had.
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
    void operandsThatCannotBeAdded_data();
    void operandsThatCannotBeAdded();
    void namesThatAreNoText_data();
    void namesThatAreNoText();
    void unreadableInAWalkPassedOver_data();
    void unreadableInAWalkPassedOver();
    void refusedSaveChangesNothing_data();
    void refusedSaveChangesNothing();
    void forceSavesWhatCanBeStored();
    void appendKeepsExistingLines_data();
    void appendKeepsExistingLines();
    void appendKeepsTheOldText_data();
    void appendKeepsTheOldText();
    void appendRefusesWhatIsNoText_data();
    void appendRefusesWhatIsNoText();
    void ownerAndModeKept_data();
    void ownerAndModeKept();
    void relativePaths_data();
    void relativePaths();
    void pathsAsTheSystemResolvesThem_data();
    void pathsAsTheSystemResolvesThem();
    void filesFrom_data();
    void filesFrom();
    void manyEntriesKeepTheirOrder();
    void currentFolderRemoved_data();
    void currentFolderRemoved();
    void settingsWarningShownOnce_data();
    void settingsWarningShownOnce();
};

// The rows pair a settings text and an audio file with the title and the length the record must
// hold. Where tagged.wav is read for its tags it gives 3 seconds; a row that expects 0 is one
// where no length is read from the file.
void TestSaving::titles_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("length");

    const QString tagged = QStringLiteral("tagged.wav");
    QTest::newRow("no settings file") << QByteArray() << tagged << "Band - Song" << 3;
    // The placeholders trace to the tags of tagged.wav: %n gives 7, %t gives Song, %a gives Album
    // and %y gives 2001, while the dots, brackets and commas between them are copied as they
    // stand. The value is quoted here, so its comma does not split it.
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
    // With metadata off neither tags nor length are taken from the file: the title falls back to
    // the file name and the length is 0, though the same file gives "Band - Song" and 3 in the
    // first row.
    QTest::newRow("tags not used") << QByteArray("[PlayList]\nload_metadata=false\n") << tagged << tagged
                                   << 0;
    QTest::newRow("non-ASCII tags and name")
        << QByteArray() << QStringLiteral("café.wav") << "Ensemble Ökö - Crème brûlée" << 2;
    // No tags does not mean no length: the title falls back to the file name, and the 2 seconds
    // are still stored. Other tests rely on this, expecting "tagless.wav" or the copy's own name
    // with a 2.
    QTest::newRow("tagless file") << QByteArray() << QStringLiteral("tagless.wav") << "tagless.wav" << 2;
    // What cannot be read as audio is still saved, with its file name and length 0. The test
    // expects no message and exit code 0 for it, since an operand is judged by its extension and
    // not by its contents.
    QTest::newRow("not audio") << QByteArray() << QStringLiteral("noise.wav") << "noise.wav" << 0;
    QTest::newRow("truncated audio") << QByteArray() << QStringLiteral("truncated.wav") << "truncated.wav"
                                     << 0;
}

// Saves one file and compares the whole playlist, so that an extra line or a missing line break
// fails too. The first row must give "Band - Song;", the file's full path and ";3" with a line
// feed.
void TestSaving::titles()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, file);
    QFETCH(QString, title);
    QFETCH(int, length);

    const TestHome home(settings);
    const QString playlist = scratch(QStringLiteral("titles.csv"));
    const ProgramRun saved = run({QStringLiteral("save"), playlist, music(file)});
    // The messages are compared before the exit code, here and in most tests: QCOMPARE leaves the
    // function at the first mismatch, and the text the host printed says more in the test log than
    // a bare number.
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);
    QCOMPARE(QString::fromUtf8(readFile(playlist)),
        title + ';' + music(file) + ';' + QString::number(length) + '\n');
}

// Each row is a way for writing to fail: the setup builds the obstacle, the target names the
// playlist, and the last two columns say under which file size limit and with which rights the
// host runs.
void TestSaving::failedSaveKeepsOldPlaylist_data()
{
    QTest::addColumn<QString>("setup"); // shell commands run in an empty folder
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("fileSizeLimit"); // in blocks of the shell's ulimit; -1: none
    QTest::addColumn<Privilege>("privilege");

    QTest::newRow("folder is a file") << "printf 'not a folder' > file"
                                      << "file/list.csv" << -1 << Privilege::Any;
    // The empty setup is still given to sh -c, which does nothing and exits with 0, so this row
    // needs no path of its own through the test.
    QTest::newRow("folder missing") << ""
                                    << "missing/list.csv" << -1 << Privilege::Any;
    // The file inside the folder makes the snapshot tell more: a save that emptied the folder or
    // put a file in its place would lose that entry.
    QTest::newRow("target is a folder") << "mkdir list.csv && printf old > list.csv/inside"
                                        << "list.csv" << -1 << Privilege::Any;
    // Saved over, a FIFO or a device would become a regular file. The device
    // is the test's own, never one of the machine's: the full device (1, 7),
    // so that writing to it would fail even where the check is missing.
    QTest::newRow("target is a FIFO") << "mkfifo list.csv"
                                      << "list.csv" << -1 << Privilege::Any;
    // Making a device node takes root, hence the Root privilege; elsewhere the row is skipped
    // instead of failing in its setup.
    QTest::newRow("target is a device") << "mknod list.csv c 1 7"
                                        << "list.csv" << -1 << Privilege::Root;
    // Writing fails after the file is opened, also for root.
    QTest::newRow("write fails") << "printf 'Old;/old.wav;1' > list.csv"
                                 << "list.csv" << 0 << Privilege::Any;
    // The first write is cut short without a reason; the next one gives it.
    QTest::newRow("write cut short") << "printf 'Old;/old.wav;1' > list.csv"
                                     << "list.csv" << 2 << Privilege::Any;
    // Root may write in a folder whatever its mode bits say, so this failure needs a host that has
    // dropped its privileges. The playlist itself stays writable: what is refused is making or
    // replacing a file in the folder.
    QTest::newRow("read-only folder") << "printf 'Old;/old.wav;1' > list.csv && chmod a-w ."
                                      << "list.csv" << -1 << Privilege::Dropped;
}

void TestSaving::failedSaveKeepsOldPlaylist()
{
    QFETCH(QString, setup);
    QFETCH(QString, target);
    QFETCH(int, fileSizeLimit);
    QFETCH(Privilege, privilege);

    QString problem;
    // An empty command means that the host cannot be run with the rights asked for, and problem
    // then holds the reason to show for the skip. Testing it first keeps command.first() below
    // from being called on an empty list.
    QStringList command = hostWith(privilege, &problem);
    if (command.isEmpty())
        QSKIP(qPrintable(problem));
    const TestHome home;
    QTemporaryDir place;
    // The host enters the folder, and may not write in it.
    if (privilege == Privilege::Dropped)
        QVERIFY(openToOthers(place.path()));
    // Writing past the limit fails; ignoring SIGXFSZ turns it into an error.
    if (fileSizeLimit >= 0) {
        // With sh -c the first word after the script becomes $0 and the others $@, so the host's
        // command is appended unchanged and run by exec. Both the ignored signal and the limit
        // outlive exec. The limit is set in this shell alone, so the setup and the test's own
        // writes are not bound by it.
        command = QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("trap '' XFSZ; ulimit -f %1; exec \"$0\" \"$@\"").arg(fileSizeLimit)}
            + command;
    }
    QCOMPARE(runProgram(QStringLiteral("sh"), {QStringLiteral("-c"), setup}, place.path()).exitCode, 0);
    // Taken after the setup and before the save, so that it holds the obstacle itself, with the
    // old playlist where there is one.
    const QStringList before = snapshot(place.path());

    QStringList save{QStringLiteral("save"), target};
    // A hundred entries make the playlist larger than the two blocks of the "write cut short" row.
    // A line holds at least "Band - Song;", "/tagged.wav" and ";3" with a line feed, 12 + 11 + 3 =
    // 26 bytes, so the text is at least 2600 bytes, over the 2048 of two blocks even where a block
    // is 1024 bytes. With fewer entries the write could fit and the save succeed.
    for (int entry = 0; entry < 100; ++entry)
        save.append(music(QStringLiteral("tagged.wav")));
    const ProgramRun saved = runProgram(command.first(), command.mid(1) + save, place.path());
    // Write permission comes back before the first check, because a failing check returns at once,
    // and QTemporaryDir could not remove the contents of a folder it may not write in.
    QFile::setPermissions(place.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QCOMPARE(saved.exitCode, 1);
    QVERIFY2(saved.err.startsWith("csvplaylist: " + target + ": cannot write: "), qPrintable(saved.err));
    // "Unknown error" is the text Qt gives for a device on which no error was set. It would appear
    // if the host reported the short write itself and not the reason that the next write gives.
    QVERIFY2(!saved.err.contains(QLatin1String("Unknown error")), qPrintable(saved.err));
    // One line break means one message: the failure is told once and not again by a later step
    // such as closing the file.
    QCOMPARE(saved.err.count(QLatin1Char('\n')), 1);
    // Every entry of the folder stays what it was: a FIFO a FIFO, the device
    // a device with its numbers.
    QCOMPARE(snapshot(place.path()), before);
}

// Rows give the operands, the entries expected in order, and the warnings expected. Entries are
// listed relative to the music folder and made absolute in the test, as the playlist stores them.
void TestSaving::saveOperands_data()
{
    QTest::addColumn<QStringList>("operands"); // named from the music folder
    QTest::addColumn<QStringList>("entries"); // a URL as it is, a file from the music folder
    QTest::addColumn<QStringList>("warnings");

    const QString tagless = QStringLiteral("tagless.wav");
    // Files and folders are sorted together by name without regard to case: a, b.wav, deep,
    // Upper.MP3. Sorting by bytes would put Upper.MP3 first, and listing files before folders
    // would put b.wav before a/c.ogg. The capital extension counts as audio too, and tagless.wav
    // comes last because operands keep their own order.
    QTest::newRow("folder: audio files at any depth, sorted")
        << QStringList{QStringLiteral("library"), tagless}
        << QStringList{QStringLiteral("library/a/c.ogg"), QStringLiteral("library/b.wav"),
               QStringLiteral("library/deep/er/d.flac"), QStringLiteral("library/Upper.MP3"), tagless}
        << QStringList();
    // Numbers by their value, letters in any case, equal ones by their bytes.
    QTest::newRow("folder: natural order")
        << QStringList{QStringLiteral("natural")}
        << QStringList{QStringLiteral("natural/2.wav"), QStringLiteral("natural/10.wav"),
               QStringLiteral("natural/a.wav"), QStringLiteral("natural/b1.wav"),
               QStringLiteral("natural/b2.wav"), QStringLiteral("natural/B10.wav"),
               QStringLiteral("natural/Z.wav")}
        << QStringList();
    // An audio extension on a folder must not make it one entry. Its files stand where the folder
    // was named, 2 before 10, and tagless.wav, named twice, is stored twice: a save does not drop
    // duplicates.
    QTest::newRow("folder named like an audio file: its files in its place")
        << QStringList{tagless, QStringLiteral("Live.flac"), tagless}
        << QStringList{tagless, QStringLiteral("Live.flac/2.wav"), QStringLiteral("Live.flac/10.wav"),
               tagless}
        << QStringList();
    // An empty folder is no error as long as something else is left to save. Named alone it leaves
    // no files, and the save is refused, as a row of refusedSaveChangesNothing shows.
    QTest::newRow("empty folder adds nothing")
        << QStringList{QStringLiteral("empty"), tagless} << QStringList{tagless} << QStringList();
    // A dangling link met while reading a folder gives a warning and the save still succeeds,
    // while a missing file named as an operand makes it fail. The warning names the link by its
    // full path although the operand was relative.
    QTest::newRow("folder: hidden names passed over, a dangling link named")
        << QStringList{QStringLiteral("scan")} << QStringList{QStringLiteral("scan/01 Song.mp3")}
        << QStringList{
               music(QStringLiteral("scan/dangling.mp3")) + QStringLiteral(": a dangling link; passed over")};
    // The format reads an http:// stream back as it stands.
    const QString stream = QStringLiteral("http://radio.example.com:8000/stream.mp3");
    QTest::newRow("http stream kept")
        << QStringList{stream, tagless} << QStringList{stream, tagless} << QStringList();
}

void TestSaving::saveOperands()
{
    QFETCH(QStringList, operands);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, warnings);

    const TestHome home;
    // The host runs in the music folder, so the relative operands are found there. The playlist
    // starts with an old line, which must be gone afterwards: a plain save replaces the text and
    // does not add to it.
    const QString playlist = music(QStringLiteral("self.csv"));
    writeFile(playlist, "Old;/old.wav;1\n");
    const ProgramRun saved = run(QStringList{QStringLiteral("save"), playlist} + operands, musicPath());
    QString messages;
    for (const QString &warning : warnings)
        messages += said(playlist, warning);
    QCOMPARE(saved.err, messages);
    QCOMPARE(saved.exitCode, 0);
    QStringList paths;
    // Entries with "://" are streams and are compared as written; the others are made into full
    // paths in the music folder. Order counts in the comparison, and so do duplicates.
    for (const QString &entry : entries)
        paths.append(entry.contains(QLatin1String("://")) ? entry : music(entry));
    QCOMPARE(storedPaths(readFile(playlist)), paths);
}

// Each case names one operand that must be refused and the reason given for it. The same table
// serves operands on the command line and names read from standard input.
void TestSaving::operandsThatCannotBeAdded_data()
{
    QTest::addColumn<QString>("operand"); // run in a folder of its own holding list.csv and song.wav
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("summary"); // of the refused save
    QTest::addColumn<bool>("fromList"); // named on standard input by --files-from -
    QTest::addColumn<Privilege>("privilege");

    struct Case
    {
        const char *name;
        QString operand;
        QString reason;
        Privilege privilege;
    };
    // These texts are shared by several cases, and url is also compared with below to choose the
    // summary, so it must stay the very string used in the cases.
    const QString notAudio = QStringLiteral("not an audio file by its extension");
    const QString itself = QStringLiteral("the playlist itself");
    const QString url = QStringLiteral("the playlist format cannot store this URL");
    const Case cases[] = {
        {"missing file", QStringLiteral("gone.wav"), qt_error_string(ENOENT), Privilege::Any},
        {"unreadable file", QStringLiteral("locked.wav"), qt_error_string(EACCES), Privilege::Dropped},
        {"picture", QStringLiteral("cover.jpg"), notAudio, Privilege::Any},
        {"text file", QStringLiteral("notes.txt"), notAudio, Privilege::Any},
        {"another playlist", QStringLiteral("other.csv"), notAudio, Privilege::Any},
        {"the playlist itself", QStringLiteral("list.csv"), itself, Privilege::Any},
        {"the playlist itself, by another path", QStringLiteral("./sub/../list.csv"), itself, Privilege::Any},
        {"the playlist itself, by a link named like audio", QStringLiteral("alias.wav"), itself,
            Privilege::Any},
        {"FIFO", QStringLiteral("fifo.wav"), QStringLiteral("not a file or folder"), Privilege::Any},
        {"device, by a link named like audio", QStringLiteral("null.wav"),
            QStringLiteral("not a file or folder"), Privilege::Any},
        // The format keeps only http:// streams.
        {"https URL", QStringLiteral("https://radio.example.com/stream.mp3"), url, Privilege::Any},
        {"ftp URL", QStringLiteral("ftp://radio.example.com/stream.mp3"), url, Privilege::Any},
        {"URL with its scheme in capitals", QStringLiteral("HTTP://radio.example.com:8000/stream.mp3"), url,
            Privilege::Any},
    };
    for (const Case &refused : cases) {
        // A URL is refused when the format cannot store it, after the names.
        const QString summary = refused.reason == url
            ? QStringLiteral("nothing saved: 1 of 2 entries cannot be stored; --force saves the others")
            : QStringLiteral("nothing saved: 1 of the names given cannot be added; --force saves the others");
        // Every case becomes two rows, so the 13 cases make 26. The row name gets a suffix for the
        // list variant, which keeps names distinct when one row is picked on the command line of
        // the test.
        for (const bool fromList : {false, true}) {
            QTest::addRow("%s%s", refused.name, fromList ? ", in --files-from -" : "")
                << refused.operand << refused.reason << summary << fromList << refused.privilege;
        }
    }
}

// One rule for every name given, on the command line or in a list: what
// cannot go into the playlist fails the save, changing nothing, and with
// --force is left out with a warning.
void TestSaving::operandsThatCannotBeAdded()
{
    QFETCH(QString, operand);
    QFETCH(QString, reason);
    QFETCH(QString, summary);
    QFETCH(bool, fromList);
    QFETCH(Privilege, privilege);

    QString problem;
    const QStringList command = hostWith(privilege, &problem);
    if (command.isEmpty())
        QSKIP(qPrintable(problem));
    const TestHome home;
    QTemporaryDir place;
    // The resolved path is used throughout, since the host stores and prints resolved paths. Were
    // the temporary folder reached through a link, comparing with the path as given would fail.
    const QDir folder(QDir(place.path()).canonicalPath());
    const QString playlist = QStringLiteral("list.csv");
    const QString song = QStringLiteral("song.wav");
    const QByteArray audio = readFile(music(QStringLiteral("tagless.wav")));
    writeFile(folder.filePath(playlist), "Old;/old.wav;1\n");
    writeFile(folder.filePath(song), audio);
    writeFile(folder.filePath(QStringLiteral("locked.wav")), audio);
    writeFile(folder.filePath(QStringLiteral("cover.jpg")), "not audio");
    writeFile(folder.filePath(QStringLiteral("notes.txt")), "not audio");
    writeFile(folder.filePath(QStringLiteral("other.csv")), "A;song.wav;2\n");
    QVERIFY(folder.mkdir(QStringLiteral("sub")));
    QVERIFY(mkfifo(QFile::encodeName(folder.filePath(QStringLiteral("fifo.wav"))).constData(), 0600) == 0);
    // The link's target is the bare name list.csv, which the system resolves in the folder of the
    // link, so alias.wav leads to the very playlist being saved.
    QVERIFY(QFile::link(playlist, folder.filePath(QStringLiteral("alias.wav"))));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), folder.filePath(QStringLiteral("null.wav"))));
    // No permission bits at all. Root would still read the file, which is why the "unreadable
    // file" case asks for dropped privileges.
    QVERIFY(QFile::setPermissions(folder.filePath(QStringLiteral("locked.wav")), {}));
    // The unprivileged host replaces the playlist too.
    const QFile::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
        | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    // The folder ends with mode 0777 and the playlist with 0666. The execute bits are added for
    // the folder alone, where they allow entering it; write permission there is what lets another
    // user make and replace files.
    QVERIFY(
        QFile::setPermissions(folder.path(), everyone | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
    QVERIFY(QFile::setPermissions(folder.filePath(playlist), everyone));
    // The snapshot comes after the last change of permissions, or the test's own changes could be
    // taken for the host's.
    const QStringList before = snapshot(folder.path());

    // The good song goes second. It shows that one bad name is enough to refuse the whole save,
    // that the host does not stop with the bad one when forced, and it makes the "1 of 2 entries"
    // of the URL cases true.
    const QStringList names{operand, song};
    // Both runs are built here so that they differ in --force alone. With fromList the names go
    // one a line to standard input and the command line holds just the playlist; otherwise they
    // follow the playlist as operands.
    const auto save = [&](bool force) {
        QStringList arguments{QStringLiteral("save")};
        if (force)
            arguments.append(QStringLiteral("--force"));
        if (fromList)
            arguments.append(QStringLiteral("--files-from=-"));
        arguments.append(playlist);
        if (!fromList)
            arguments += names;
        return runCommand(command, arguments, folder.path(), fromList ? lines(names) : QByteArray());
    };
    const ProgramRun refused = save(false);
    // Two messages are expected in this order: the name with its reason, then the summary. The
    // playlist is named as it was given, relative, and so is the operand.
    QCOMPARE(refused.err, said(playlist, operand + QStringLiteral(": ") + reason) + said(playlist, summary));
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(snapshot(folder.path()), before);

    // The second run can use the same folder because the first one changed nothing, which was
    // checked just above. The reason is the same text with "; left out" added, and the summary is
    // gone.
    const ProgramRun forced = save(true);
    QCOMPARE(
        forced.err, said(playlist, operand + QStringLiteral(": ") + reason + QStringLiteral("; left out")));
    QCOMPARE(forced.exitCode, 0);
    // The old line is replaced, and the one entry left is song.wav with the 2 seconds of
    // tagless.wav, whose bytes it holds. Without tags its title is the name of the copy.
    QCOMPARE(
        readFile(folder.filePath(playlist)), "song.wav;" + QFile::encodeName(folder.filePath(song)) + ";2\n");
}

// The rows use shell words because the byte 0xE9 alone, é in Latin-1, is not valid UTF-8 and
// cannot pass through a QString. Octal 351 is that byte: 3 * 64 + 5 * 8 + 1 = 233, or 0xE9.
void TestSaving::namesThatAreNoText_data()
{
    QTest::addColumn<QString>("words"); // save's words after the playlist, as the shell reads them
    QTest::addColumn<QStringList>("named"); // the names refused as the host shows them; %1 the folder
    QTest::addColumn<QString>("saved"); // the audio file of the folder that is saved

    // The host shows the name in shell quoting, as three pieces that join to one word:
    // 'mixed/caf', then $'\351' for the raw byte, then '.flac'. Pasted into a shell that knows
    // $'...', it names the file again.
    const QStringList asGiven{QStringLiteral("'mixed/caf'$'\\351''.flac'")};
    const QString good = QStringLiteral("mixed/good.wav");
    // Beside it a text file whose name is no text either: it would not be
    // saved, so it does not matter.
    QTest::newRow("found in a folder")
        << "mixed" << QStringList{QStringLiteral("'%1/mixed/caf'$'\\351''.flac'")} << good;
    // The file's own name is plain here and the folder above it is not text. The whole path goes
    // into the playlist, so it is refused just the same.
    QTest::newRow("in a folder whose name is no text")
        << "deep" << QStringList{QStringLiteral("'%1/deep/d'$'\\351''/x.wav'")} << "deep/good.wav";
    QTest::newRow("on the command line") << "\"$(printf 'mixed/caf\\351.flac')\" " + good << asGiven << good;
    // Two names whose text would be the same: each is named by its own bytes.
    QTest::newRow("two on the command line")
        << "\"$(printf 'mixed/caf\\351.flac')\" \"$(printf 'mixed/caf\\350.flac')\" " + good
        << (asGiven + QStringList{QStringLiteral("'mixed/caf'$'\\350''.flac'")}) << good;
    // The same bad name as on the command line, now read from a list: it is shown as the list
    // gives it, relative, where a name found by reading a folder is shown with its full path.
    QTest::newRow("in a list, one a line") << "--files-from=lines.txt" << asGiven << good;
    QTest::newRow("in a NUL-separated list") << "--files-from=names.txt --null" << asGiven << good;
}

// A name that is no text in the locale's encoding cannot go into the
// playlist's text: it is refused as any other operand, named with its bytes
// escaped, wherever it came from.
void TestSaving::namesThatAreNoText()
{
    QFETCH(QString, words);
    QFETCH(QStringList, named);
    QFETCH(QString, saved);

    const TestHome home;
    QTemporaryDir place;
    const QString folder = QDir(place.path()).canonicalPath();
    const QByteArray root = QFile::encodeName(folder) + '/';
    const QByteArray audio = readFile(music(QStringLiteral("tagless.wav")));
    // The escape \xe9 takes in every hexadecimal digit that follows, so the next character has to
    // be one that is none, as the dots and the slash here are. The names stay bytes all the way
    // and never become a QString.
    const char *const rawFiles[] = {"mixed/caf\xe9.flac", "mixed/notes\xe9.txt", "deep/d\xe9/x.wav"};
    // Qt cannot remove what it cannot name.
    const auto removeRawNames = qScopeGuard([&] {
        // Files go before the folder, since rmdir removes empty folders only. The guard is
        // declared after place and so runs before its destructor, which then finds only names that
        // Qt can remove, also when a check has failed and returned early.
        for (const char *name : rawFiles)
            ::unlink((root + name).constData());
        ::rmdir((root + "deep/d\xe9").constData());
    });
    // The system call is used because the last name is no text. The order counts: deep must exist
    // before the folder inside it can be made.
    for (const char *subfolder : {"mixed", "deep", "deep/d\xe9"})
        QVERIFY(::mkdir((root + subfolder).constData(), 0755) == 0);
    for (const char *name : rawFiles) {
        // The files are left empty: they are refused for their names, so no audio is needed in
        // them. O_EXCL makes the test fail if the name exists already.
        const int descriptor = ::open((root + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(descriptor >= 0);
        ::close(descriptor);
    }
    writeFile(folder + QStringLiteral("/mixed/good.wav"), audio);
    writeFile(folder + QStringLiteral("/deep/good.wav"), audio);
    // The lists hold the raw bytes, which no argument of QProcess can.
    writeFile(folder + QStringLiteral("/lines.txt"), "mixed/caf\xe9.flac\nmixed/good.wav\n");
    // The NULs are added as single characters. Inside one string literal the first of them would
    // end the text, and the list would lose its second name.
    writeFile(folder + QStringLiteral("/names.txt"),
        QByteArray("mixed/caf\xe9.flac") + '\0' + "mixed/good.wav" + '\0');
    const QStringList before = snapshot(folder);

    const QString playlist = QStringLiteral("list.csv");
    // The words are put into the script unquoted so that the shell evaluates the printf in them.
    // With --force the first command-line row becomes: exec "$0" save --force list.csv "$(printf
    // 'mixed/caf\351.flac')" mixed/good.wav. The options text carries its own trailing space, so
    // that an empty one leaves nothing behind.
    const auto save = [&](const QString &options) {
        return runProgram(QStringLiteral("sh"),
            {QStringLiteral("-c"), QStringLiteral("exec \"$0\" save %1%2 %3").arg(options, playlist, words),
                hostProgram()},
            folder);
    };
    QString refusals;
    QString warnings;
    // The name is taken by value because replace() changes it in place while named is still
    // needed. Names without %1 pass through as they are.
    for (QString name : named) {
        const QString refusal
            = name.replace(QLatin1String("%1"), folder) + QStringLiteral(": the name is not valid text");
        refusals += said(playlist, refusal);
        warnings += said(playlist, refusal + QStringLiteral("; left out"));
    }
    // One message comes for each bad name and then the summary with their number, so the row with
    // two names expects three lines and a count of 2, although their texts would look alike once
    // decoded.
    const ProgramRun refused = save(QString());
    QCOMPARE(refused.err,
        refusals
            + said(playlist,
                QStringLiteral(
                    "nothing saved: %1 of the names given cannot be added; --force saves the others")
                    .arg(named.size())));
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(snapshot(folder), before);

    const ProgramRun forced = save(QStringLiteral("--force "));
    QCOMPARE(forced.err, warnings);
    QCOMPARE(forced.exitCode, 0);
    QCOMPARE(
        readFile(folder + '/' + playlist), "good.wav;" + QFile::encodeName(folder + '/' + saved) + ";2\n");
}

// The row's folder a holds one readable song and one folder that cannot be entered. The columns
// name what is warned about and what is still saved.
void TestSaving::unreadableInAWalkPassedOver_data()
{
    QTest::addColumn<QStringList>("operands"); // from a folder holding a/ and b/
    QTest::addColumn<QString>("passedOver"); // in the folder
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("kept"); // in the folder

    const QString folderReason = "cannot read the folder: " + qt_error_string(EACCES);
    // A folder named itself is an operand that cannot be added: refused.
    QTest::newRow("a folder in a walk")
        << QStringList{QStringLiteral("a")} << "a/locked" << folderReason << "a/song.wav";
}

// What cannot be read in a folder is passed over with a warning, and the
// save goes on with the rest.
void TestSaving::unreadableInAWalkPassedOver()
{
    QFETCH(QStringList, operands);
    QFETCH(QString, passedOver);
    QFETCH(QString, reason);
    QFETCH(QString, kept);

    const TestHome home;
    QString problem;
    // Root reads a folder whatever its mode is, so without an unprivileged host there is nothing
    // to test here.
    const QStringList command = unprivilegedHost(&problem);
    if (command.isEmpty())
        QSKIP(qPrintable(problem));
    QTemporaryDir place;
    const QDir folder(QDir(place.path()).canonicalPath());
    QVERIFY(openToOthers(folder.path()));
    QVERIFY(folder.mkpath(QStringLiteral("a/locked")) && folder.mkdir(QStringLiteral("b")));
    const QByteArray audio = readFile(music(QStringLiteral("tagless.wav")));
    // The song in b must not turn up in the output: the row names a, and nothing beside it is to
    // be read. The one in a/locked must not either, and the warning names the folder rather than
    // the file that nobody could see.
    for (const char *name : {"a/locked/hidden.wav", "a/song.wav", "b/song.wav"})
        writeFile(folder.filePath(QLatin1String(name)), audio);
    QVERIFY(QFile::setPermissions(folder.filePath(QStringLiteral("a/locked")), {}));

    // Saving to "-" writes the playlist to standard output, so the host needs no right to write in
    // the folder, and its messages name the target as "standard output".
    const ProgramRun result = runCommand(
        command, QStringList{QStringLiteral("save"), QStringLiteral("-")} + operands, folder.path());
    // The permissions are given back before the first check for the sake of the cleanup:
    // QTemporaryDir has to enter the folder to remove hidden.wav from it.
    QFile::setPermissions(
        folder.filePath(QStringLiteral("a/locked")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(result.err,
        said(QStringLiteral("standard output"),
            folder.filePath(passedOver) + QStringLiteral(": ") + reason + QStringLiteral("; passed over")));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, "song.wav;" + QFile::encodeName(folder.filePath(kept)) + ";2\n");
}

// The rows expect 2 for a command line that is wrong in itself and 1 for a save that was
// understood and could not be done. The expected text is the whole of standard error.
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
    // This is what happens when the playlist is forgotten: the first audio file is taken for the
    // target. The missing other.wav is not mentioned, so the target is judged before the operands,
    // and the song is not overwritten.
    QTest::newRow("target named like audio")
        << QStringList{save, song, QStringLiteral("other.wav")} << 1
        << "csvplaylist: song.wav: no playlist format states the "
           "extension \"wav\"; --format NAME names one of csv, m3u, pls, xspf\n"
        << QString();
    // A format on the command line settles how to write but not whether the file may be replaced:
    // the song exists and has an extension of no playlist format, so a second check asks for
    // --force.
    QTest::newRow("target named like audio, a format named")
        << QStringList{save, QStringLiteral("--format=csv"), song, QStringLiteral("other.wav")} << 1
        << "csvplaylist: song.wav: an existing file whose extension \"wav\" no playlist format states is "
           "not overwritten without --force\n"
        << QString();
    // The semicolon separates the fields of the CSV format, so a path holding one could not be
    // read back. The good song does not rescue the save: without --force it is all or nothing.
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
    // Opening a FIFO to read waits until someone writes to it. The host has to look at the kind of
    // file first, or this row would hang instead of getting its message.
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
        << "csvplaylist: --relative is an option of save and convert and prune and sort and dedup and "
           "relocate"
            + see
        << QString();
    QTest::newRow("--null without a list") << QStringList{save, QStringLiteral("--null"), keep, song} << 2
                                           << "csvplaylist: --null is an option of open, and of save with "
                                              "--files-from"
            + see << QString();
    // Nothing was wrong with the name given, yet no entry came of it. The save is refused rather
    // than replacing keep.csv and its two entries by an empty playlist.
    QTest::newRow("only an empty folder") << QStringList{save, keep, QStringLiteral("empty")} << 1
                                          << "csvplaylist: keep.csv: nothing saved: no files to add\n"
                                          << QString();
    const QString unstorable
        = "csvplaylist: keep.csv: %1/semi;colon.wav: the playlist format cannot store this path";
    QTest::newRow("no entry can be stored") << QStringList{save, keep, QStringLiteral("semi;colon.wav")} << 1
                                            << unstorable
            + "\ncsvplaylist: keep.csv: nothing saved: 1 of 1 entries cannot be stored; --force saves "
              "the others\n" << QString();
    // --force leaves out what cannot be stored, but it does not go as far as writing an empty
    // playlist over the old one.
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
    // Endless lists stop at a bound: a name longer than a path, shown by its
    // start, or more names than any list holds.
    const QString listRefused = QStringLiteral("csvplaylist: keep.csv: cannot read the list %1: %2\n");
    // Read as lines, /dev/zero is one name without an end, as no line feed ever comes. The message
    // shows its first 32 bytes, written as 32 times \000, so it stays short however long the name
    // is.
    QTest::newRow("endless name")
        << QStringList{save, QStringLiteral("--files-from=/dev/zero"), keep} << 1
        << listRefused.arg(QStringLiteral("/dev/zero"),
               "a name is over 4095 bytes long, longer than a path can be (it starts $'"
                   + QStringLiteral("\\000").repeated(32) + "'...)")
        << QString();
    // With --null each zero byte ends an empty name. No single name gets long, so the bound on
    // length never applies, and a second bound on the number of names has to stop the reading.
    // Empty ones must count for that.
    QTest::newRow("endless list of empty names")
        << QStringList{save, QStringLiteral("--null"), QStringLiteral("--files-from=/dev/zero"), keep} << 1
        << listRefused.arg(
               QStringLiteral("/dev/zero"), QStringLiteral("more than 10000000 names, empty ones counted"))
        << QString();
    // The first 32 bytes shown are 16 times "./". They need no quoting, so the $'...' of the row
    // with /dev/zero is missing here.
    QTest::newRow("a name one byte longer than a path, on standard input")
        << QStringList{save, QStringLiteral("--files-from=-"), keep} << 1
        << listRefused.arg(QStringLiteral("-"),
               "a name is over 4095 bytes long, longer than a path can be (it starts "
                   + QStringLiteral("./").repeated(16) + "...)")
        << QStringLiteral("long.txt");
    // The message names the lock file because making it beside the playlist is the step that
    // fails: its folder does not exist. The host must not make the missing folder, which the
    // snapshot would show.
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
    // A FIFO as the target of an append. It is part of the snapshot as well, so it must still be a
    // FIFO after each of the rows.
    QVERIFY(mkfifo(QFile::encodeName(place.filePath(QStringLiteral("fifo.csv"))).constData(), 0600) == 0);
    QVERIFY(QDir(place.path()).mkdir(QStringLiteral("empty")));
    // 4096 bytes that would name song.wav, were a path that long.
    writeFile(place.filePath(QStringLiteral("long.txt")), QByteArray("./").repeated(2044) + "song.wav\n");
    // From here on the folder must not change, whatever the row does. That covers leftovers too: a
    // temporary or lock file that a refused save left behind would be a new entry.
    const QStringList before = snapshot(place.path());

    // The shell opens standard input as the host would find it.
    const ProgramRun result = input.isEmpty()
        ? run(arguments, place.path())
        : runProgram(QStringLiteral("sh"),
            QStringList{
                QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" < \"%1\"").arg(input), hostProgram()}
                + arguments,
            place.path());
    // Checked first, since the rows with a FIFO or an endless list would show a mistake by not
    // ending, and the other results mean little for a run that did not finish.
    QVERIFY2(result.finished, describe(result));
    QCOMPARE(result.err, err.replace(QLatin1String("%1"), folder));
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(snapshot(place.path()), before);
}

// Four saves in one folder, in an order that counts: the second makes list.txt, which the third
// must find there and refuse, and the fourth replaces it.
void TestSaving::forceSavesWhatCanBeStored()
{
    const TestHome home;
    QTemporaryDir place;
    const QString folder = QDir(place.path()).canonicalPath();
    writeFile(place.filePath(QStringLiteral("song.wav")), readFile(music(QStringLiteral("tagless.wav"))));
    writeFile(place.filePath(QStringLiteral("semi;colon.wav")), "not audio");

    // keep.csv does not exist yet, and the unstorable name comes before the good one. The host has
    // to go on past it and end with exit code 0 and one entry.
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

    // Any name, in the format named.
    const ProgramRun anyName = run({QStringLiteral("save"), QStringLiteral("--format=csv"),
                                       QStringLiteral("list.txt"), QStringLiteral("song.wav")},
        place.path());
    QCOMPARE(anyName.err, QString());
    QCOMPARE(anyName.exitCode, 0);
    QCOMPARE(readFile(place.filePath(QStringLiteral("list.txt"))),
        "song.wav;" + folder.toUtf8() + "/song.wav;2\n");
    // Once it exists, a name of no format is no playlist: overwritten with --force only.
    const QStringList again{
        QStringLiteral("--format=csv"), QStringLiteral("list.txt"), QStringLiteral("song.wav")};
    // The same command as the one that has just succeeded. The difference is that list.txt now
    // exists, so the refusal depends on the file and not on the name alone.
    const ProgramRun refused = run(QStringList{QStringLiteral("save")} + again, place.path());
    QCOMPARE(refused.err,
        said(QStringLiteral("list.txt"),
            QStringLiteral("an existing file whose extension \"txt\" no playlist format states is not "
                           "overwritten without --force")));
    QCOMPARE(refused.exitCode, 1);
    // The file already holds just what the forced save is to write. Other text is put in first, or
    // the last comparison would pass even if that save wrote nothing.
    writeFile(place.filePath(QStringLiteral("list.txt")), "notes");
    const ProgramRun forced
        = run(QStringList{QStringLiteral("save"), QStringLiteral("--force")} + again, place.path());
    QCOMPARE(forced.err, QString());
    QCOMPARE(forced.exitCode, 0);
    QCOMPARE(readFile(place.filePath(QStringLiteral("list.txt"))),
        "song.wav;" + folder.toUtf8() + "/song.wav;2\n");
}

// An append has to go on in the file's own manner: its encoding, its byte order, its line ends.
// The rows give the old bytes, what must be put between them and the new line, and how that line
// has to end.
void TestSaving::appendKeepsExistingLines_data()
{
    QTest::addColumn<QByteArray>("existing"); // null: no playlist yet
    QTest::addColumn<QByteArray>("separator"); // what the host puts between
    QTest::addColumn<QString>("lineEnd"); // of the added line: the text's own
    QTest::addColumn<int>("unitSize"); // 1: UTF-8
    QTest::addColumn<bool>("bigEndian");

    const QString old = QStringLiteral("Gone;/share/offline.wav;1");
    const QString lf = QStringLiteral("\n");
    // The last column means nothing where a unit is one byte, so the UTF-8 rows pass this named
    // false to say so.
    const bool utf8 = false;
    QTest::newRow("no playlist yet") << QByteArray() << QByteArray() << lf << 1 << utf8;
    QTest::newRow("missing entries kept") << (old + '\n').toUtf8() << QByteArray() << lf << 1 << utf8;
    // Without the added line feed the new entry would run on from the old one: ";1" and
    // "tagless.wav" would join in one line, and both entries would be spoiled.
    QTest::newRow("no final line break") << old.toUtf8() << QByteArray("\n") << lf << 1 << utf8;
    QTest::newRow("CR LF") << (old + "\r\n").toUtf8() << QByteArray() << QStringLiteral("\r\n") << 1 << utf8;
    // The three bytes of the mark stay at the start of the file, and none may be written before
    // the added line, where a reader would take them for part of the title.
    QTest::newRow("UTF-8 mark") << "\xEF\xBB\xBF" + (old + '\n').toUtf8() << QByteArray() << lf << 1 << utf8;
    // The break to add is taken from the line before: the text has one CR LF inside, so the
    // separator and the end of the new line are CR LF too.
    QTest::newRow("CR LF, no final line break")
        << (old + "\r\n" + old).toUtf8() << QByteArray("\r\n") << QStringLiteral("\r\n") << 1 << utf8;
    // The separator has the size of a unit and the file's byte order: a line feed is 0A 00 here. A
    // single byte 0A would shift all that follows by one byte and make it unreadable. The size is
    // given since the literal holds a NUL.
    QTest::newRow("UTF-16 little-endian")
        << withMark(old, 2, QSysInfo::LittleEndian) << QByteArray("\n\0", 2) << lf << 2 << false;
    QTest::newRow("UTF-16 big-endian")
        << withMark(old + '\n', 2, QSysInfo::BigEndian) << QByteArray() << lf << 2 << true;
    // Each character of the break takes two bytes with the high one first, so CR LF is 00 0D 00
    // 0A.
    QTest::newRow("UTF-16 big-endian, CR LF, no final line break")
        << withMark(old + "\r\n" + old, 2, QSysInfo::BigEndian) << QByteArray("\0\r\0\n", 4)
        << QStringLiteral("\r\n") << 2 << true;
    QTest::newRow("UTF-32 little-endian")
        << withMark(old, 4, QSysInfo::LittleEndian) << QByteArray("\n\0\0\0", 4) << lf << 4 << false;
    QTest::newRow("UTF-32 big-endian")
        << withMark(old + '\n', 4, QSysInfo::BigEndian) << QByteArray() << lf << 4 << true;
}

// Checks the file twice: byte by byte against the old text with the new line behind it, then by
// opening it with the host, which must find the new entry.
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
    // The "no playlist yet" row needs the file to be absent, so whatever stands there is removed.
    // A null array then leaves it absent, while other rows write their text.
    QFile::remove(playlist);
    if (!existing.isNull())
        writeFile(playlist, existing);
    const QString tagless = music(QStringLiteral("tagless.wav"));
    const ProgramRun saved = run({QStringLiteral("save"), QStringLiteral("--append"), playlist, tagless});
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);

    const QString added = "tagless.wav;" + tagless + ";2" + lineEnd;
    // withMark puts a byte order mark first, which takes one unit: 2 bytes in UTF-16 and 4 in
    // UTF-32. The added line must not have it, so mid(unitSize) cuts it off. UTF-8 is encoded
    // directly.
    const QByteArray addedBytes
        = unitSize == 1 ? added.toUtf8() : withMark(added, unitSize, order).mid(unitSize);
    QCOMPARE(readFile(playlist), existing + separator + addedBytes);
    // Opening lists the new file alone: the old entry is missing on this machine and is passed
    // over when opened, though the comparison above has shown that its line is still in the
    // playlist.
    const ProgramRun opened = run({QStringLiteral("open"), playlist});
    QCOMPARE(opened.out, lines({tagless}));
}

// The rows cover the formats, each as generated and some as written by hand. The head must occur
// once in the result: a second one would mean that a whole playlist was put behind the first.
void TestSaving::appendKeepsTheOldText_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QByteArray>("oldText"); // in a folder holding old.wav, not gone.wav
    QTest::addColumn<QByteArray>("head"); // what the text has once
    // The count that the format must change, as it is written after and
    // before the append.
    QTest::addColumn<QByteArray>("countAfter");
    QTest::addColumn<QByteArray>("countBefore");
    QTest::addColumn<QStringList>("options");

    const auto generated = [](const QString &extension, const QStringList &locations) {
        return playlistText(extension, locations).toUtf8();
    };
    const QStringList old{QStringLiteral("old.wav")};
    const QStringList withGone{QStringLiteral("gone.wav"), QStringLiteral("old.wav")};
    const QByteArray none;
    const QStringList absolute;
    QTest::newRow("CSV") << "csv" << generated("csv", withGone) << QByteArray(";old.wav;") << none << none
                         << absolute;
    QTest::newRow("M3U") << "m3u" << generated("m3u", old) << QByteArray("#EXTM3U") << none << none
                         << absolute;
    QTest::newRow("M3U, a missing old entry")
        << "m3u" << generated("m3u", withGone) << QByteArray("#EXTM3U") << none << none << absolute;
    QTest::newRow("PLS") << "pls" << generated("pls", old) << QByteArray("[playlist]")
                         << QByteArray("NumberOfEntries=2") << QByteArray("NumberOfEntries=1") << absolute;
    // The missing entry counts as well: the old text has two entries, so the append makes it
    // three, although opening the playlist gives two files.
    QTest::newRow("PLS, a missing old entry")
        << "pls" << generated("pls", withGone) << QByteArray("[playlist]") << QByteArray("NumberOfEntries=3")
        << QByteArray("NumberOfEntries=2") << absolute;
    // The text ends without a line break, after keys that belong to no entry. All of it must
    // survive, comment and unknown key included, with just the count going from 1 to 2.
    QTest::newRow("PLS by hand: CR LF, comments, a key of its own, no last line break")
        << "pls"
        << QByteArray("[playlist]\r\n; the car\r\nNumberOfEntries=1\r\nFile1=old.wav\r\nTitle1=By hand\r\n"
                      "X-Station=mine\r\nVersion=2")
        << QByteArray("[playlist]") << QByteArray("NumberOfEntries=2") << QByteArray("NumberOfEntries=1")
        << absolute;
    // The count to set is the number of entries, 2, and not the highest entry number, which starts
    // from 3. The old text has none, so the count before is empty: the test takes out the whole
    // added line, its line feed included.
    QTest::newRow("PLS without a count, numbered from 3")
        << "pls" << QByteArray("[playlist]\nFile3=old.wav\n") << QByteArray("[playlist]")
        << QByteArray("NumberOfEntries=2\n") << none << absolute;
    QTest::newRow("XSPF") << "xspf" << generated("xspf", old) << QByteArray("<playlist ") << none << none
                          << absolute;
    QTest::newRow("XSPF, a missing old entry")
        << "xspf" << generated("xspf", withGone) << QByteArray("<playlist ") << none << none << absolute;
    QTest::newRow("XSPF by hand: a title, a creator, a comment, a track's image")
        << "xspf"
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- the car -->\n"
                      "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n  <title>Road</title>\n"
                      "  <creator>Me</creator>\n  <trackList>\n    <track><location>old.wav</location>"
                      "<image>cover.jpg</image></track>\n  </trackList>\n</playlist>\n")
        << QByteArray("<playlist ") << none << none << absolute;
    // The elements carry a prefix here, so a search for the plain text "<trackList>" would find
    // nothing. There is also no line break to insert after.
    QTest::newRow("XSPF on one line, with a prefix")
        << "xspf"
        << QByteArray("<x:playlist xmlns:x=\"http://xspf.org/ns/0/\" version=\"1\"><x:trackList><x:track>"
                      "<x:location>old.wav</x:location></x:track></x:trackList></x:playlist>")
        << QByteArray("<x:playlist ") << none << none << absolute;
    // The new entry relative to the base, which is not the playlist's folder.
    QTest::newRow("XSPF with a base, relative")
        << "xspf"
        << QByteArray(
               "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\" xml:base=\"sub/\">\n"
               "  <title>Based</title>\n  <trackList>\n    <track><location>../old.wav</location></track>\n"
               "  </trackList>\n</playlist>\n")
        << QByteArray("<playlist ") << none << none << QStringList{QStringLiteral("--relative")};
}

// An append keeps every byte of the old playlist, its missing entries too,
// but what the format must change: the new entries after the old ones, a
// count of them set anew; the whole reads as one playlist of the format.
void TestSaving::appendKeepsTheOldText()
{
    QFETCH(QString, extension);
    QFETCH(QByteArray, oldText);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, countAfter);
    QFETCH(QByteArray, countBefore);
    QFETCH(QStringList, options);

    const TestHome home;
    QTemporaryDir place;
    const QDir folder(QDir(place.path()).canonicalPath());
    const QString oldSong = folder.filePath(QStringLiteral("old.wav"));
    const QString newSong = folder.filePath(QStringLiteral("new.wav"));
    QVERIFY(QFile::copy(music(QStringLiteral("tagless.wav")), oldSong));
    QVERIFY(QFile::copy(music(QStringLiteral("tagged.wav")), newSong));
    // The row with a base of "sub/" needs this folder: its old entry "../old.wav" goes into sub
    // and out again, and so reaches old.wav.
    QVERIFY(folder.mkdir(QStringLiteral("sub")));
    const QString playlist = "list." + extension;
    writeFile(folder.filePath(playlist), oldText);
    const ProgramRun saved = run(QStringList{QStringLiteral("save"), QStringLiteral("--append")} + options
            + QStringList{playlist, QStringLiteral("new.wav")},
        folder.path());
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);

    QByteArray text = readFile(folder.filePath(playlist));
    QCOMPARE(text.count(head), 1);
    if (!countAfter.isEmpty()) {
        // The count must be there once with its new value. Setting it back to the old one leaves
        // the inserted block as the only difference, which the next steps look for.
        QCOMPARE(text.count(countAfter), 1);
        text.replace(countAfter, countBefore);
    }
    // What is left is the old text with one block inserted.
    qsizetype same = 0;
    while (same < oldText.size() && text.at(same) == oldText.at(same))
        ++same;
    // The loop finds how far the two texts agree from the start, and the rest of the old text must
    // then end the new one. For "AC" made into "ABC" they agree for 1 byte and "C" is left. Should
    // the block begin like the text behind it, the loop runs on a little and the rest is shorter,
    // but it still has to be the end.
    QVERIFY2(text.endsWith(oldText.mid(same)), text.constData());
    // Without this an append that did nothing would pass in the formats that have no count, since
    // the old text ends with itself.
    QVERIFY(text.size() > oldText.size());
    // Opened from another folder, so the relative entries must be resolved against the playlist's
    // folder and not the current one. Missing entries do not appear, so the rows with gone.wav
    // expect the same two files.
    const ProgramRun opened = run({QStringLiteral("open"), folder.filePath(playlist)}, elsewhere());
    QCOMPARE(opened.exitCode, 0);
    QCOMPARE(opened.out, lines({oldSong, newSong}));
}

// Each text is cut in the middle of a character or holds a NUL. The message has to name the
// encoding that the start of the file shows.
void TestSaving::appendRefusesWhatIsNoText_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QString>("reason");

    const QString old = QStringLiteral("Gone;/share/offline.wav;1\n");
    const QString utf16 = QStringLiteral("it is not valid UTF-16 text");
    const QString utf32 = QStringLiteral("it is not valid UTF-32 text");
    QTest::newRow("UTF-16 little-endian, last unit cut")
        << withMark(old, 2, QSysInfo::LittleEndian).chopped(1) << utf16;
    QTest::newRow("UTF-16 big-endian, last unit cut")
        << withMark(old, 2, QSysInfo::BigEndian).chopped(1) << utf16;
    // Three bytes less leaves one of the last unit's four, and the row below leaves three. A check
    // for an even number of bytes would catch both, but one that looked at a single remainder
    // would miss one of them.
    QTest::newRow("UTF-32 little-endian, last unit cut short by three bytes")
        << withMark(old, 4, QSysInfo::LittleEndian).chopped(3) << utf32;
    QTest::newRow("UTF-32 big-endian, last unit cut short by a byte")
        << withMark(old, 4, QSysInfo::BigEndian).chopped(1) << utf32;
    // In UTF-8 the é takes two bytes, C3 A9. Cutting one leaves C3, which announces a byte that
    // never comes.
    QTest::newRow("UTF-8, last character cut")
        << (old + QStringLiteral("Café")).toUtf8().chopped(1) << "it is not valid UTF-8 text";
    // A NUL is valid UTF-8, so the encoding check lets it pass, and it gets a reason of its own.
    QTest::newRow("NUL character") << old.toUtf8() + '\0' << "it holds NUL characters";
}

// Text added to what is no text would not read back: the playlist is left
// as it was.
void TestSaving::appendRefusesWhatIsNoText()
{
    QFETCH(QByteArray, existing);
    QFETCH(QString, reason);

    const TestHome home;
    QTemporaryDir place;
    const QString playlist = place.filePath(QStringLiteral("cut.csv"));
    writeFile(playlist, existing);
    // The snapshot covers the whole folder and not just the playlist, so a copy or lock file left
    // by the refused append would show too.
    const QStringList before = snapshot(place.path());
    const ProgramRun saved = run(
        {QStringLiteral("save"), QStringLiteral("--append"), playlist, music(QStringLiteral("tagless.wav"))});
    QCOMPARE(saved.err, said(playlist, "cannot append to it: " + reason));
    QCOMPARE(saved.exitCode, 1);
    QCOMPARE(saved.out, QByteArray());
    QCOMPARE(snapshot(place.path()), before);
}

void TestSaving::ownerAndModeKept_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("throughLink"); // the playlist named by a link to it

    QTest::newRow("saved over") << QStringList() << false;
    QTest::newRow("appended to") << QStringList{QStringLiteral("--append")} << false;
    QTest::newRow("through a link") << QStringList() << true;
}

// The new file that replaces a playlist of another user is still that
// user's, in the same group, with the same mode.
void TestSaving::ownerAndModeKept()
{
    QFETCH(QStringList, options);
    QFETCH(bool, throughLink);

    // Giving a file away with chown takes root, so for other users the test is skipped before
    // anything is made.
    if (geteuid() != 0)
        QSKIP("only root can give a file to another user");
    // The entry returned belongs to the C library and may be overwritten by a later lookup, so the
    // two numbers are copied out at once.
    const passwd *nobody = ::getpwnam("nobody");
    if (!nobody)
        QSKIP("no user nobody");
    const uid_t owner = nobody->pw_uid;
    const gid_t group = nobody->pw_gid;
    const TestHome home;
    QTemporaryDir place;
    const QString file = place.filePath(QStringLiteral("real.csv"));
    const QByteArray native = QFile::encodeName(file);
    const QByteArray old("Old;/old.wav;1\n");
    writeFile(file, old);
    QCOMPARE(::chown(native.constData(), owner, group), 0);
    // 0640 is a mode that a new file would hardly get by chance: with the usual mask it would be
    // 0644, and a private temporary file has 0600. If the mode is still there, the host has set
    // it.
    QCOMPARE(::chmod(native.constData(), 0640), 0);
    const QString playlist = throughLink ? place.filePath(QStringLiteral("list.csv")) : file;
    if (throughLink)
        QVERIFY(QFile::link(file, playlist));

    const QString tagless = music(QStringLiteral("tagless.wav"));
    const ProgramRun saved
        = run(QStringList{QStringLiteral("save")} + options + QStringList{playlist, tagless});
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);
    const QByteArray added = "tagless.wav;" + QFile::encodeName(tagless) + ";2\n";
    // No options means saved over, so just the new line is there; with --append the old line comes
    // first. The file is read by its real name, so a save through the link must have reached it.
    QCOMPARE(readFile(file), options.isEmpty() ? added : old + added);
    struct stat status;
    // lstat does not follow links, so it describes what now stands under the real name. Were that
    // a link, its own owner and mode would be compared.
    QCOMPARE(::lstat(native.constData(), &status), 0);
    QCOMPARE(status.st_uid, owner);
    QCOMPARE(status.st_gid, group);
    // The mask keeps the permission bits with the set-id and sticky ones, and drops the bits for
    // the kind of file that st_mode also holds.
    QCOMPARE(uint(status.st_mode & 07777), 0640u);
    // The link has to stay a link. Replacing it by a new file would leave the real playlist with
    // its old text and the user with two different ones.
    QCOMPARE(QFileInfo(playlist).isSymLink(), throughLink);
}

// The song is at lib/x/song.wav in every row. Just the place of the playlist moves, and with it
// the path from there to the song.
void TestSaving::relativePaths_data()
{
    QTest::addColumn<QString>("playlist"); // in the tree of the case
    QTest::addColumn<QString>("stored");

    QTest::newRow("beside the music") << "lib/list.csv"
                                      << "x/song.wav";
    QTest::newRow("in the music's folder") << "lib/x/list.csv"
                                           << "song.wav";
    // From lists/deep two steps up lead to the root of the tree, then down again to lib/x.
    QTest::newRow("in another branch") << "lists/deep/list.csv"
                                       << "../../lib/x/song.wav";
    // ".." goes where the system takes it: out of the linked folder.
    QTest::newRow("through a linked folder") << "linked/list.csv"
                                             << "../../lib/x/song.wav";
    // Standard output has no folder, so the current one takes its place. The test runs in lists,
    // from where one step up is enough.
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
    // The song is named with a "./" in the middle, which must not reach the stored path: the rows
    // expect it cleaned.
    const ProgramRun saved = run({QStringLiteral("save"), QStringLiteral("--relative"), target,
                                     root.filePath(QStringLiteral("lib/./x/song.wav"))},
        root.filePath(QStringLiteral("lists")));
    QCOMPARE(saved.err, QString());
    QCOMPARE(saved.exitCode, 0);
    const QByteArray text = playlist == QLatin1String("-") ? saved.out : readFile(root.filePath(playlist));
    QCOMPARE(text, "song.wav;" + stored.toUtf8() + ";2\n");
    // What went to standard output is no file that could be opened again, so these rows end with
    // the comparison of the text.
    if (playlist == QLatin1String("-"))
        return;
    // Read back against the playlist's folder, from anywhere.
    const ProgramRun opened = run({QStringLiteral("open"), root.filePath(playlist)}, elsewhere());
    QCOMPARE(opened.out, lines({song}));
}

void TestSaving::pathsAsTheSystemResolvesThem_data()
{
    // Run in a folder holding real/song.wav, real/song.mp3, the link
    // link -> real/sub and the links list.csv -> real/list.csv,
    // tune.csv -> real/song.mp3, and fresh.csv and gone.csv to the missing
    // real/fresh.csv and real/gone.mp3; %1 in the texts is the folder.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("written"); // in the folder; empty: nothing changes
    QTest::addColumn<QString>("contents");

    const QString save = QStringLiteral("save");
    const QString relative = QStringLiteral("--relative");
    const QString song = QStringLiteral("real/song.wav");
    // link/.. is real, not the folder the link is in.
    QTest::newRow("a file named through link/..")
        << QStringList{save, QStringLiteral("-"), QStringLiteral("link/../song.wav")} << 0 << QString()
        << "song.wav;%1/real/song.wav;2\n"
        << QString() << QString();
    QTest::newRow("relative paths through a linked playlist")
        << QStringList{save, relative, QStringLiteral("list.csv"), song} << 0 << QString() << QString()
        << "real/list.csv"
        << "song.wav;song.wav;2\n";
    // link leads to real/sub, so the system takes link/.. to be real, and the playlist becomes
    // real/new.csv beside the song. Shortening the text first would give new.csv in the top folder
    // and the stored path "real/song.wav".
    QTest::newRow("relative paths into link/..")
        << QStringList{save, relative, QStringLiteral("link/../new.csv"), song} << 0 << QString() << QString()
        << "real/new.csv"
        << "song.wav;song.wav;2\n";
    QTest::newRow("a dangling link: the file it leads to made")
        << QStringList{save, QStringLiteral("fresh.csv"), song} << 0 << QString() << QString()
        << "real/fresh.csv"
        << "song.wav;%1/real/song.wav;2\n";
    // The file written would be song.mp3, which is no playlist by its name.
    const QString noPlaylist = QStringLiteral("csvplaylist: %1: no playlist format states the extension "
                                              "\"mp3\"; --format NAME names one of csv, m3u, pls, xspf\n");
    // The playlist is judged by the file that would be written and not by the link's own name:
    // tune.csv looks like a playlist, but song.mp3 is behind it. The message still uses the name
    // that was given.
    QTest::newRow("a link to an audio file")
        << QStringList{save, QStringLiteral("tune.csv"), song} << 1
        << noPlaylist.arg(QLatin1String("tune.csv")) << QString() << QString() << QString();
    // Nothing would be overwritten here, as real/gone.mp3 does not exist, and the save is refused
    // all the same: it would make a playlist under an audio name.
    QTest::newRow("a dangling link to an audio name")
        << QStringList{save, QStringLiteral("gone.csv"), song} << 1
        << noPlaylist.arg(QLatin1String("gone.csv")) << QString() << QString() << QString();
}

// Names with links in them mean to the host what they mean to the system:
// ".." after a link leaves the link's target, and a link to a playlist is
// written through.
void TestSaving::pathsAsTheSystemResolvesThem()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    QFETCH(QString, out);
    QFETCH(QString, written);
    QFETCH(QString, contents);

    const TestHome home;
    QTemporaryDir place;
    const QDir root(QDir(place.path()).canonicalPath());
    QVERIFY(root.mkpath(QStringLiteral("real/sub")));
    writeFile(root.filePath(QStringLiteral("real/song.wav")), readFile(music(QStringLiteral("tagless.wav"))));
    writeFile(root.filePath(QStringLiteral("real/song.mp3")), "not a playlist");
    QVERIFY(QFile::link(root.filePath(QStringLiteral("real/sub")), root.filePath(QStringLiteral("link"))));
    // These links hold relative targets, which the system resolves from the folder the link is in,
    // so the host must do so too and not start from its own current folder.
    QVERIFY(QFile::link(QStringLiteral("real/list.csv"), root.filePath(QStringLiteral("list.csv"))));
    writeFile(root.filePath(QStringLiteral("real/list.csv")), "Old;/old.wav;1\n");
    QVERIFY(QFile::link(QStringLiteral("real/song.mp3"), root.filePath(QStringLiteral("tune.csv"))));
    QVERIFY(QFile::link(QStringLiteral("real/fresh.csv"), root.filePath(QStringLiteral("fresh.csv"))));
    QVERIFY(QFile::link(QStringLiteral("real/gone.mp3"), root.filePath(QStringLiteral("gone.csv"))));
    QStringList unchanged = snapshot(root.path());

    const ProgramRun result = run(arguments, root.path());
    QCOMPARE(result.err, err.replace(QLatin1String("%1"), root.path()));
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(QString::fromUtf8(result.out), out.replace(QLatin1String("%1"), root.path()));
    QStringList after = snapshot(root.path());
    if (!written.isEmpty()) {
        QCOMPARE(QString::fromUtf8(readFile(root.filePath(written))),
            contents.replace(QLatin1String("%1"), root.path()));
        // Read back from the file written, the entries are there.
        const ProgramRun checked = run({QStringLiteral("check"), root.filePath(written)}, elsewhere());
        QCOMPARE(checked.err, QString());
        QCOMPARE(checked.exitCode, 0);
        // The snapshot's entries start with the name and a colon. The colon is part of the match,
        // so another file whose name merely begins with the same text is not dropped.
        const auto isWritten
            = [&](const QString &entry) { return entry.startsWith(written + QLatin1Char(':')); };
        // The written file is taken out of both lists, since it may be new or have new contents.
        // All the rest is compared below, so a link replaced by a file or a playlist made in the
        // wrong folder still fails. In the refused rows nothing is taken out.
        unchanged.erase(std::remove_if(unchanged.begin(), unchanged.end(), isWritten), unchanged.end());
        after.erase(std::remove_if(after.begin(), after.end(), isWritten), after.end());
    }
    QCOMPARE(after, unchanged);
}

// The same two names come as lines or separated by NULs, from a file or from standard input, and
// must give the same playlist.
void TestSaving::filesFrom_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("nullSeparated");
    QTest::addColumn<bool>("fromStandardInput");

    // The blank line at the end is an empty name, which is passed over without a message and adds
    // no entry.
    const QByteArray names = QStringLiteral("tagless.wav\ncafé.wav\n\n").toUtf8();
    QTest::newRow("lines, from a file") << names << false << false;
    QTest::newRow("lines, from standard input") << names << false << true;
    // 4095 bytes, PATH_MAX less the NUL that ends it.
    const QByteArray longestPath = ".///" + QByteArray("./").repeated(2040) + "tagless.wav";
    // Four bytes of ".///", 2040 times "./" and the 11 of tagless.wav make 4 + 4080 + 11 = 4095.
    // One more is refused in refusedSaveChangesNothing, so the two tests hold the bound from both
    // sides. The last name has no line break after it and still counts.
    QTest::newRow("a name as long as a path can be")
        << longestPath + '\n' + QStringLiteral("café.wav").toUtf8() << false << false;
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
    // The option and its value are two arguments here, while other tests join them with "=". Both
    // forms are to work.
    QStringList arguments{QStringLiteral("save"), QStringLiteral("--files-from"),
        fromStandardInput ? QStringLiteral("-") : listFile};
    if (nullSeparated)
        arguments.append(QStringLiteral("--null"));
    // tagged.wav is given as an operand behind the options, and the expected playlist has it
    // first, before the names from the list.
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
    // Each kind is saved alone first, and its line is kept as the expected one. The long save is
    // thus compared with what the host itself writes for a single file, whatever that text is.
    QStringList lineOf;
    for (const QString &kind : kinds) {
        const ProgramRun one = run({QStringLiteral("save"), QStringLiteral("-"), kind}, musicPath());
        QCOMPARE(one.exitCode, 0);
        lineOf.append(QString::fromUtf8(one.out));
    }
    QStringList files;
    QString expected;
    for (int index = 0; index < 240; ++index) {
        // Adding index / 5 shifts the pattern every five files, so it does not repeat every four:
        // the kinds go 0, 3, 2, 1, 0, then 0, 3, 2. Records handed out in fixed groups and put
        // back in the wrong order would be seen.
        const int kind = (index * 7 + index / 5) % int(kinds.size());
        files.append(kinds.at(kind));
        expected += lineOf.at(kind);
    }
    const ProgramRun saved
        = run(QStringList{QStringLiteral("save"), QStringLiteral("-")} + files, musicPath());
    QCOMPARE(saved.exitCode, 0);
    QCOMPARE(QString::fromUtf8(saved.out), expected);

    // The playlist just written is read back through standard input. The run is started elsewhere,
    // which works because the stored paths are absolute.
    const ProgramRun listed = run({QStringLiteral("list"), QStringLiteral("-")}, elsewhere(), saved.out);
    QCOMPARE(listed.exitCode, 0);
    QCOMPARE(listed.out.count('\n'), 240);
    const QList<QByteArray> listedLines = listed.out.split('\n');
    // The path is the last field, after a tab, so the end of the line is enough to tell the file.
    // split() gives one more part, empty, after the last line break, which the loop does not
    // reach.
    for (int index = 0; index < 240; ++index)
        QVERIFY(listedLines.at(index).endsWith('\t' + QFile::encodeName(music(files.at(index)))));
}

// Rows that need the current folder must be refused with the same reason, wherever the relative
// name stands: among the operands, in the list or as the playlist. The last row needs no such
// folder and succeeds.
void TestSaving::currentFolderRemoved_data()
{
    QTest::addColumn<QStringList>("arguments"); // run in a removed folder of the place, %1 the place
    QTest::addColumn<QString>("err"); // %1 the place
    QTest::addColumn<QStringList>("stored"); // in new.csv; empty: the place stays as it was

    const QString save = QStringLiteral("save");
    const QString song = QStringLiteral("%1/song.wav");
    const QString saved = QStringLiteral("%1/new.csv");
    const QString gone = QStringLiteral("the current folder no longer exists");
    QTest::newRow("to standard output") << QStringList{save, QStringLiteral("-"), song}
                                        << said(QStringLiteral("standard output"), gone) << QStringList();
    QTest::newRow("a relative file") << QStringList{save, saved, QStringLiteral("../song.wav")}
                                     << said(saved, gone) << QStringList();
    // The list itself is named by its full path and can be read. It is the relative name inside it
    // that cannot be made absolute.
    QTest::newRow("a relative file in the list")
        << QStringList{save, QStringLiteral("--files-from=%1/list.txt"), saved} << said(saved, gone)
        << QStringList();
    QTest::newRow("a relative playlist") << QStringList{save, QStringLiteral("../new.csv"), song}
                                         << said(QStringLiteral("../new.csv"), gone) << QStringList();
    const QString stream = QStringLiteral("http://radio.example.com:8000/stream.mp3");
    // --relative needs the playlist's folder and not the current one, so it works with full names.
    // The song is stored as "song.wav", and the stream stays as it is.
    QTest::newRow("absolute names and a URL need no current folder")
        << QStringList{save, QStringLiteral("--relative"), saved, song, stream} << QString()
        << QStringList{QStringLiteral("song.wav"), stream};
}

// Relative names are found by the system from a removed folder, but their
// absolute paths cannot be made: refused, rather than saved relative or
// written in another folder.
void TestSaving::currentFolderRemoved()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);
    QFETCH(QStringList, stored);

    const TestHome home;
    QTemporaryDir place;
    const QString folder = QDir(place.path()).canonicalPath();
    writeFile(place.filePath(QStringLiteral("song.wav")), readFile(music(QStringLiteral("tagless.wav"))));
    writeFile(place.filePath(QStringLiteral("list.txt")), "../song.wav\n");
    const QStringList before = snapshot(folder);

    // The rows are built before the temporary folder exists, so its path is filled in here, in the
    // arguments and later in the messages.
    arguments.replaceInStrings(QStringLiteral("%1"), folder);
    // The removed folder was directly inside the place, so "../song.wav" would lead to the song
    // and "../new.csv" to a new file there. That is what makes the refusals worth checking.
    const ProgramRun result = runInRemovedFolder(QDir(folder).filePath(QStringLiteral("removed")), arguments);
    QVERIFY2(result.finished, describe(result));
    QCOMPARE(result.err, err.replace(QLatin1String("%1"), folder));
    // No entries expected means a refused save, so the exit code follows from the column and the
    // rows need not state it.
    QCOMPARE(result.exitCode, stored.isEmpty() ? 1 : 0);
    QCOMPARE(result.out, QByteArray());
    if (stored.isEmpty())
        QCOMPARE(snapshot(folder), before);
    else
        QCOMPARE(storedPaths(readFile(QDir(folder).filePath(QStringLiteral("new.csv")))), stored);
}

// Two ways for the settings to be present and of no use. The second needs a host without
// privileges, as root could read the file.
void TestSaving::settingsWarningShownOnce_data()
{
    QTest::addColumn<bool>("folder"); // a folder in the settings file's place; else a file no one may read
    QTest::addColumn<QString>("problem");
    QTest::addColumn<Privilege>("privilege");

    QTest::newRow("a folder in its place") << true << "is not a regular file" << Privilege::Any;
    QTest::newRow("cannot be read") << false << "cannot be read" << Privilege::Dropped;
}

// Every record reads the settings: their warning is shown once, and counted
// at the end.
void TestSaving::settingsWarningShownOnce()
{
    QFETCH(bool, folder);
    QFETCH(QString, problem);
    QFETCH(Privilege, privilege);

    QString reason;
    const QStringList command = hostWith(privilege, &reason);
    if (command.isEmpty())
        QSKIP(qPrintable(reason));
    const TestHome home;
    const QString settings = TestHome::settingsPath();
    const QString settingsFolder = QFileInfo(settings).path();
    if (folder) {
        QVERIFY(QDir().mkpath(settings));
    } else {
        QVERIFY(QDir().mkpath(settingsFolder));
        writeFile(settings, "[PlayList]\ntitle_format=%t\n");
        // The file holds a valid setting, so a host that managed to read it would give no warning.
        // Taking away all permissions makes reading fail.
        QVERIFY(QFile::setPermissions(settings, {}));
        // The unprivileged host finds the file, and cannot read it.
        QVERIFY(openToOthers(home.path()) && openToOthers(settingsFolder));
    }
    // Twenty records read the settings twenty times, so a warning for each would give twenty
    // lines. The same file can serve for all, as duplicates are kept.
    const int records = 20;
    QStringList files;
    for (int index = 0; index < records; ++index)
        files.append(QStringLiteral("tagless.wav"));
    const ProgramRun saved
        = runCommand(command, QStringList{QStringLiteral("save"), QStringLiteral("-")} + files, musicPath());
    const QString warning = "Settings file " + settings + ' ' + problem + ": using the defaults";
    const QString output = QStringLiteral("standard output");
    // Two messages are expected: the warning when it first comes up, and at the end the same text
    // with "(20 times in all)". The save succeeds with the defaults.
    QCOMPARE(saved.err,
        said(output, warning) + said(output, warning + QStringLiteral(" (%1 times in all)").arg(records)));
    QCOMPARE(saved.exitCode, 0);
    QCOMPARE(saved.out.count('\n'), records);
}

// The guiless main makes a QCoreApplication, so the tests run without a display. The include below
// it is needed because a class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSaving)
#include "tst_saving.moc"
