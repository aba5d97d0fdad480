// SPDX-License-Identifier: MIT
#ifndef COMMANDLINEFIXTURE_H
#define COMMANDLINEFIXTURE_H

#include "programrun.h"

#include <QByteArray>
#include <QDir>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QSysInfo>
#include <QTemporaryDir>

// Who runs the host in a case, and who must run the test for it.
enum class Privilege {
    Any,
    // As nobody when the test runs as root, whom permission bits do not stop.
    Dropped,
    // The case needs root: to make a device node, or to give a file away.
    Root,
};

Q_DECLARE_METATYPE(Privilege)

// The command-line host end to end: the built executable, the built plugin
// and real tags in WAV files that makesample writes. The base of each test
// of the host: before its first test function it makes the samples in a
// music folder of its own, beside a scratch folder and an empty folder to
// run the host in.
class CommandLineFixture : public QObject
{
    Q_OBJECT

protected:
    static QString hostProgram();
    // The built host, run in the folder with the bytes on its standard input.
    static ProgramRun run(const QStringList &arguments, const QString &workingDirectory = QDir::currentPath(),
        const QByteArray &input = QByteArray(), int timeoutMs = ordinaryRunMs);
    // The built host run in the folder, which is made for it and removed
    // before the host starts: a current folder that no longer exists.
    static ProgramRun runInRemovedFolder(
        const QString &folder, const QStringList &arguments, const QByteArray &input = QByteArray());
    // The command (a program and its first arguments) run with the host's
    // arguments after it.
    static ProgramRun runCommand(const QStringList &command, const QStringList &arguments,
        const QString &workingDirectory, const QByteArray &input = QByteArray(),
        int timeoutMs = ordinaryRunMs);
    // The command that runs the host where permission bits bind it: as the
    // user nobody when the test runs as root, whom they do not stop, and
    // then with the music folder open to others. Empty when nobody cannot
    // run the built host, with the reason in *problem.
    QStringList unprivilegedHost(QString *problem) const;
    // The command that runs the host with the privilege: the host itself,
    // unprivilegedHost, or the host when the test runs as root. Empty when
    // the test cannot give it, with the reason in *problem.
    QStringList hostWith(Privilege privilege, QString *problem) const;
    // The command that runs host (the host's own command, or one that runs
    // it) under strace, its children too, with strace's -e argument
    // injection, and with LeakSanitizer off, as it cannot work in a traced
    // process. Empty when strace is missing, with the reason in *problem.
    QStringList traced(const QString &injection, const QStringList &host, QString *problem) const;
    // Lets other users enter and list the folder, and not write in it.
    static bool openToOthers(const QString &folder);
    // Writes the WAV file with makesample's options (--title=..., --seconds=...).
    static ProgramRun makeSample(const QString &file, const QStringList &options = QStringList());

    // The samples: tagged.wav (Band - Song, track 7, 3 s), café.wav, tagless.wav,
    // noise.wav and truncated.wav (no audio), a FIFO fifo.wav, a name with an
    // escape sequence, an empty folder, a library of audio files of
    // several types, a text file and a link back up, a folder "scan"
    // holding "01 Song.mp3", hidden names and a dangling link, and a folder
    // "natural" of names that sort by number and in any case.
    QString musicPath() const { return m_musicPath; }
    QString music(const QString &name) const { return m_musicPath + QLatin1Char('/') + name; }
    QString scratch(const QString &name) const { return m_scratch.filePath(name); }
    QString scratchPath() const { return m_scratch.path(); }
    // A folder that stays empty.
    QString elsewhere() const { return m_elsewhere.path(); }

private slots:
    void initTestCase();

private:
    QTemporaryDir m_music;
    QString m_musicPath;
    QTemporaryDir m_scratch;
    QTemporaryDir m_elsewhere;
};

// A message of the host about a playlist, as it prints it.
QString said(const QString &playlist, const QString &text);
// Each line in UTF-8, ended by a line break: what open prints.
QByteArray lines(const QStringList &lines);
// The path field of each line of a saved playlist.
QStringList storedPaths(const QByteArray &playlist);
// The names in a folder, hidden and special ones too.
QStringList entriesOf(const QString &folder);
// Every entry under a folder with its kind, and a file's contents: what a
// command that changes nothing must leave as it was.
QStringList snapshot(const QString &folder);
// A playlist in the format of the extension (csv, m3u, pls or xspf) as
// another program may have written it: one entry for each location, as
// written, titled "Old title", each line ended by a line feed.
QString playlistText(const QString &extension, const QStringList &locations);
// The text in units of the given size (2 or 4) and byte order, after a
// byte-order mark.
QByteArray withMark(const QString &text, int unitSize, QSysInfo::Endian order);

// The bytes of UTF-16 or UTF-32 units, in this machine's byte order: the
// byte-order mark in front tells it to the host.
template <typename Units> QByteArray bytesOf(const Units &units)
{
    return QByteArray(reinterpret_cast<const char *>(units.data()), int(units.size() * sizeof(units[0])));
}

#endif
