// SPDX-License-Identifier: MIT
#include "commandlinefixture.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Starts the built host for command line tests, as it is, without root's rights or under strace,
// and lays out the sample files they use. The functions that choose how to start it return a
// command list with the program first, which traced can wrap and runCommand can run; an empty list
// means it cannot be done, with the reason in *problem. initTestCase must run before
// unprivilegedHost, which opens the folder set there to other users. The free functions at the end
// build playlists, expected output and folder listings to compare.
QString CommandLineFixture::hostProgram()
{
    return QStringLiteral(CSVPLAYLIST_PATH);
}

ProgramRun CommandLineFixture::run(
    const QStringList &arguments, const QString &workingDirectory, const QByteArray &input, int timeoutMs)
{
    return runProgram(hostProgram(), arguments, workingDirectory, input, timeoutMs);
}

// Runs the host in a current directory that no longer exists. The folder must be empty, or rmdir
// fails and the host is not started.
ProgramRun CommandLineFixture::runInRemovedFolder(
    const QString &folder, const QStringList &arguments, const QByteArray &input)
{
    if (!QDir().mkpath(folder))
        return ProgramRun();
    // After -c and the script, sh takes the folder as $0 and the host with its arguments as "$@".
    // $PWD is used for the removal because a relative folder would no longer resolve after cd.
    // exec puts the host in the shell's place, so the exit code is its own.
    return runProgram(QStringLiteral("sh"),
        QStringList{QStringLiteral("-c"), QStringLiteral("cd \"$0\" && rmdir \"$PWD\" && exec \"$@\""),
            folder, hostProgram()}
            + arguments,
        QString(), input);
}

// The command must not be empty, so check the result of hostWith, unprivilegedHost or traced
// first.
ProgramRun CommandLineFixture::runCommand(const QStringList &command, const QStringList &arguments,
    const QString &workingDirectory, const QByteArray &input, int timeoutMs)
{
    return runProgram(command.first(), command.mid(1) + arguments, workingDirectory, input, timeoutMs);
}

QStringList CommandLineFixture::unprivilegedHost(QString *problem) const
{
    const QStringList host{hostProgram()};
    // Without root there is nothing to drop.
    if (geteuid() != 0)
        return host;
    // The groups are cleared because root's would otherwise still give access. "--" ends setpriv's
    // own options, so those of the host are not taken for them.
    const QStringList asNobody
        = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
              QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"), QStringLiteral("--")}
        + host;
    // A trial run shows early whether setpriv works and nobody can reach the program, instead of
    // each case failing for that reason.
    const ProgramRun probe = runProgram(asNobody.first(), asNobody.mid(1) + QStringList{"--version"});
    if (probe.exitCode != 0) {
        *problem = "the user nobody cannot run the built host: " + QString::fromUtf8(describe(probe));
        return QStringList();
    }
    if (!openToOthers(m_musicPath)) {
        *problem = QStringLiteral("cannot let nobody read the samples");
        return QStringList();
    }
    return asNobody;
}

// Any privilege but Dropped and Root runs the host as the user of the tests, whoever that is.
QStringList CommandLineFixture::hostWith(Privilege privilege, QString *problem) const
{
    if (privilege == Privilege::Dropped)
        return unprivilegedHost(problem);
    if (privilege == Privilege::Root && geteuid() != 0) {
        *problem = QStringLiteral("the case needs root");
        return QStringList();
    }
    return QStringList{hostProgram()};
}

QStringList CommandLineFixture::traced(
    const QString &injection, const QStringList &host, QString *problem) const
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty()) {
        *problem = QStringLiteral("strace is not installed");
        return QStringList();
    }
    // LeakSanitizer does not work under ptrace, which strace uses, so it is turned off. Options
    // already set are kept, joined by a colon: "a=1" becomes "a=1:detect_leaks=0".
    QByteArray sanitizerOptions = qgetenv("ASAN_OPTIONS");
    sanitizerOptions += sanitizerOptions.isEmpty() ? "detect_leaks=0" : ":detect_leaks=0";
    // -f follows child processes and threads, -o keeps the trace out of the host's standard error,
    // and -E sets the variable for the host alone.
    return QStringList{strace, QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
               scratch(QStringLiteral("strace.log")), QStringLiteral("-E"),
               QStringLiteral("ASAN_OPTIONS=") + QString::fromUtf8(sanitizerOptions), QStringLiteral("-e"),
               injection}
    + host;
}

// Replaces the mode with 0705: others may list and enter the folder but not write, and its group
// gets nothing. Only the folder itself changes, not what is in it.
bool CommandLineFixture::openToOthers(const QString &folder)
{
    return QFile::setPermissions(
        folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
}

ProgramRun CommandLineFixture::makeSample(const QString &file, const QStringList &options)
{
    return runProgram(QStringLiteral(MAKESAMPLE_PATH), options + QStringList{file});
}

void CommandLineFixture::initTestCase()
{
    QVERIFY(m_music.isValid() && m_scratch.isValid() && m_elsewhere.isValid());
    // Paths as the host sees them once it has entered the folder.
    m_musicPath = QDir(m_music.path()).canonicalPath();

    // Each list is a file name followed by the options for makeSample.
    const QList<QStringList> samples{
        {QStringLiteral("tagged.wav"), QStringLiteral("--title=Song"), QStringLiteral("--artist=Band"),
            QStringLiteral("--album=Album"), QStringLiteral("--genre=Rock"), QStringLiteral("--year=2001"),
            QStringLiteral("--track=7"), QStringLiteral("--seconds=3")},
        {QStringLiteral("café.wav"), QStringLiteral("--title=Crème brûlée"),
            QStringLiteral("--artist=Ensemble Ökö")},
        {QStringLiteral("tagless.wav")},
    };
    for (const QStringList &sample : samples) {
        const ProgramRun made = makeSample(music(sample.first()), sample.mid(1));
        QVERIFY2(made.exitCode == 0, describe(made));
    }
    writeFile(music(QStringLiteral("noise.wav")), "not audio at all\n");
    // Made from tagged.wav, so the loop above has to come first. Its first 30 bytes keep the start
    // of a real file.
    writeFile(music(QStringLiteral("truncated.wav")), readFile(music(QStringLiteral("tagged.wav"))).left(30));
    // The name holds the terminal sequence that erases a line, while the content is a valid
    // sample.
    writeFile(music(QStringLiteral("esc\x1b[2K.wav")), readFile(music(QStringLiteral("tagless.wav"))));
    // Opening a FIFO to read blocks until a writer comes, so a program that opens it blindly would
    // hang.
    QVERIFY(mkfifo(QFile::encodeName(music(QStringLiteral("fifo.wav"))).constData(), 0600) == 0);
    QVERIFY(QDir(m_musicPath).mkdir(QStringLiteral("empty")));

    // A library: audio files of several types at several depths, a file of
    // another type and a link back up, which a walk must not follow.
    const QDir library(music(QStringLiteral("library")));
    QVERIFY(library.mkpath(QStringLiteral("a")) && library.mkpath(QStringLiteral("deep/er")));
    for (const char *name : {"Upper.MP3", "a/c.ogg", "b.wav", "deep/er/d.flac", "notes.txt"})
        writeFile(library.filePath(QLatin1String(name)), "not audio");
    // The target is relative to the link's own folder, so loop leads to the parent of library,
    // from where library can be reached again without end.
    QVERIFY(QFile::link(QStringLiteral(".."), library.filePath(QStringLiteral("loop"))));
    // A folder that a file's name would not tell from a file.
    const QDir namedLikeAFile(music(QStringLiteral("Live.flac")));
    // mkpath(".") creates the folder itself.
    QVERIFY(namedLikeAFile.mkpath(QStringLiteral(".")));
    for (const char *name : {"2.wav", "10.wav"})
        writeFile(namedLikeAFile.filePath(QLatin1String(name)), "not audio");

    // What a walk passes over: hidden names, the copies some systems leave
    // beside each file among them, and a link to nothing.
    const QDir scan(music(QStringLiteral("scan")));
    QVERIFY(scan.mkpath(QStringLiteral(".hidden")));
    for (const char *name : {"01 Song.mp3", "._01 Song.mp3", ".hidden/a.flac"})
        writeFile(scan.filePath(QLatin1String(name)), "not audio");
    QVERIFY(QFile::link(QStringLiteral("gone.mp3"), scan.filePath(QStringLiteral("dangling.mp3"))));

    // Names whose order by code units is neither by number nor by letter.
    const QDir natural(music(QStringLiteral("natural")));
    QVERIFY(natural.mkpath(QStringLiteral(".")));
    // By code units: 10, 2, B10, Z, a, b1, b2. By number and letter: 2, 10, a, b1, b2, B10, Z.
    for (const char *name : {"10.wav", "2.wav", "Z.wav", "a.wav", "b1.wav", "B10.wav", "b2.wav"})
        writeFile(natural.filePath(QLatin1String(name)), "not audio");
}

QString said(const QString &playlist, const QString &text)
{
    return QStringLiteral("csvplaylist: ") + playlist + QStringLiteral(": ") + text + QLatin1Char('\n');
}

// Every line ends in a newline, the last too; an empty list gives empty bytes.
QByteArray lines(const QStringList &lines)
{
    QByteArray text;
    for (const QString &line : lines)
        text += line.toUtf8() + '\n';
    return text;
}

// Takes the second field: "Song;a.wav;180" gives "a.wav". A path with a semicolon would be cut
// there, and a line without one gives an empty path.
QStringList storedPaths(const QByteArray &playlist)
{
    QStringList paths;
    for (const QString &line : QString::fromUtf8(playlist).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        paths.append(line.section(QLatin1Char(';'), 1, 1));
    return paths;
}

// Hidden and System bring in dot files, FIFOs and dangling links, which QDir leaves out otherwise.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// Describes everything below a folder as sorted text, file contents included, so that comparing
// two snapshots shows any change in names, kinds or contents. Times and permissions are not part
// of it.
QStringList snapshot(const QString &folder)
{
    QStringList entries;
    // Links to folders are listed but not entered, as FollowSymlinks is not given; otherwise a
    // link back up would be walked again and again.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QString entry = QDir(folder).relativeFilePath(path);
        struct stat status;
        // lstat describes a link itself; stat would describe its target and fail on a dangling
        // one.
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            entry += QStringLiteral(" (unreadable)");
        else if (S_ISREG(status.st_mode))
            entry += QStringLiteral(": ") + QString::fromUtf8(readFile(path));
        else if (S_ISDIR(status.st_mode))
            entry += QLatin1Char('/');
        else if (S_ISLNK(status.st_mode))
            entry += QStringLiteral(" -> ") + it.fileInfo().symLinkTarget();
        else if (S_ISFIFO(status.st_mode))
            entry += QStringLiteral(" (FIFO)");
        else if (S_ISCHR(status.st_mode))
            entry += QStringLiteral(" (device %1,%2)").arg(major(status.st_rdev)).arg(minor(status.st_rdev));
        else
            entry += QStringLiteral(" (special)");
        entries.append(entry);
    }
    // QDirIterator promises no order, so without sorting equal folders could give different lists.
    entries.sort();
    return entries;
}

// Writes the locations in the format the extension names, and as title;location;length lines for
// any other. The match is case-sensitive, so "M3U" gives the latter.
QString playlistText(const QString &extension, const QStringList &locations)
{
    const QString title = QStringLiteral("Old title");
    QStringList text;
    if (extension == QLatin1String("m3u")) {
        text.append(QStringLiteral("#EXTM3U"));
        for (const QString &location : locations)
            text += {"#EXTINF:0," + title, location};
    } else if (extension == QLatin1String("pls")) {
        text.append(QStringLiteral("[playlist]"));
        for (int number = 1; number <= locations.size(); ++number) {
            // Entries count from 1 and the list from 0.
            text += {QStringLiteral("File%1=").arg(number) + locations.at(number - 1),
                QStringLiteral("Title%1=").arg(number) + title};
        }
        text += {QStringLiteral("NumberOfEntries=%1").arg(locations.size()), QStringLiteral("Version=2")};
    } else if (extension == QLatin1String("xspf")) {
        text += {QStringLiteral("<?xml version=\"1.0\"?>"),
            QStringLiteral("<playlist xmlns=\"http://xspf.org/ns/0/\" version=\"1\">"),
            QStringLiteral("  <trackList>")};
        for (const QString &location : locations) {
            // Escapes the characters that XML reserves. Percent-encoding is left to the caller,
            // since the location is otherwise written as given.
            text.append("    <track><location>" + location.toHtmlEscaped() + "</location><title>" + title
                + "</title></track>");
        }
        text += {QStringLiteral("  </trackList>"), QStringLiteral("</playlist>")};
    } else {
        for (const QString &location : locations)
            text.append(title + ';' + location + QStringLiteral(";0"));
    }
    return text.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// Encodes the text as UTF-16 for a unitSize of 2 and as UTF-32 for 4, with the byte order mark in
// front.
QByteArray withMark(const QString &text, int unitSize, QSysInfo::Endian order)
{
    const QString marked = QChar(QChar::ByteOrderMark) + text;
    QList<uint> units;
    if (unitSize == 2) {
        // A character beyond U+FFFF stays a surrogate pair here, two units; toUcs4 below makes it
        // one.
        for (const QChar unit : marked)
            units.append(unit.unicode());
    } else {
        for (const uint unit : marked.toUcs4())
            units.append(unit);
    }
    QByteArray bytes;
    for (const uint unit : units) {
        for (int byte = 0; byte < unitSize; ++byte) {
            // Big endian puts the highest byte first. The mark 0xFEFF in two bytes shifts by 8,
            // then 0, giving FE FF; little endian shifts by 0, then 8, giving FF FE.
            const int shift = 8 * (order == QSysInfo::BigEndian ? unitSize - 1 - byte : byte);
            bytes.append(char((unit >> shift) & 0xFF));
        }
    }
    return bytes;
}
