// SPDX-License-Identifier: MIT
#ifndef PROGRAMRUN_H
#define PROGRAMRUN_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// What a program run to its end left: the tests of the command-line host
// run it, and the tools that make their files, as separate processes.
struct ProgramRun
{
    bool finished = false; // false when the program crashed or hung
    int exitCode = -1; // -1 unless it finished
    QByteArray out; // as written: a playlist, or names ended by NUL bytes
    QString err; // messages, in UTF-8
};

// The longest a run takes before it counts as hung: Qt's default.
constexpr int ordinaryRunMs = 30000;

// Runs the program in the folder (the current one when it is empty) with the
// bytes on its standard input, which then ends, and waits for its end,
// killing it after timeoutMs.
ProgramRun runProgram(const QString &program, const QStringList &arguments,
    const QString &workingDirectory = QString(), const QByteArray &input = QByteArray(),
    int timeoutMs = ordinaryRunMs);
// "exit N, stderr: ..." or "crashed, stderr: ...", for a failing check.
QByteArray describe(const ProgramRun &run);

// The file's bytes, or "(unreadable)".
QByteArray readFile(const QString &path);
// A file the test needs: when it cannot be written, the test cannot go on.
void writeFile(const QString &path, const QByteArray &bytes);

#endif
