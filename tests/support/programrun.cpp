// SPDX-License-Identifier: MIT
#include "programrun.h"

#include <QFile>
#include <QProcess>

// Writes all the input, waits once for the end, and reads both outputs afterwards from what
// QProcess has collected.
ProgramRun runProgram(const QString &program, const QStringList &arguments, const QString &workingDirectory,
    const QByteArray &input, int timeoutMs)
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    // A program that reads its standard input finds its end, never waits.
    process.write(input);
    process.closeWriteChannel();
    // Also false when the program could not be started, not just when the time is up.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits for the killed process to be gone, so that its exit status is settled.
        process.waitForFinished();
    }
    ProgramRun run;
    // A process that never started still has the exit status NormalExit, so the error is asked for
    // as well.
    run.finished = process.exitStatus() == QProcess::NormalExit && process.error() != QProcess::Timedout
        && process.error() != QProcess::FailedToStart;
    run.exitCode = run.finished ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QByteArray describe(const ProgramRun &run)
{
    // A run that hung or never started reads "crashed" too.
    return (run.finished ? QStringLiteral("exit %1").arg(run.exitCode) : QStringLiteral("crashed")).toUtf8()
        + ", stderr: " + run.err.toUtf8();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}
