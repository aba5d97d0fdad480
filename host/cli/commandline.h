// SPDX-License-Identifier: MIT
#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <functional>
#include <vector>

class PlaylistCommands;

// What a command is given: the parsed options and the operands after its name.
struct Invocation
{
    const QCommandLineParser &parser;
    QStringList operands;

    bool isSet(const QString &option) const { return parser.isSet(option); }
    QString value(const QString &option) const { return parser.value(option); }
};

// One command of the program: one entry of its table, from which the usage
// text, the checks of what it is given and the dispatch all come.
struct Command
{
    // Whether the first operand names a playlist, which every message of the
    // command then names.
    enum class Playlist { None, Read, Written };

    QString name;
    // Its options and operands as the usage text shows them.
    QString synopsis;
    // What it does, in sentences; the usage text wraps them.
    QString help;
    // The long names of the options of its own that it takes.
    QStringList options;
    int minimumOperands = 0;
    int maximumOperands = 0; // -1: any number
    Playlist playlist = Playlist::None;
    // What the options and operands allowed above cannot state; the problem,
    // or empty when there is none.
    std::function<QString(const Invocation &)> usageProblem;
    // Runs the command; its exit status.
    std::function<int(PlaylistCommands &, const Invocation &)> run;
    // The exit status when the command cannot do its work at all.
    int failureStatus = EXIT_FAILURE;
};

// The program's command line: options shared by every command, options of
// some commands, and the table of commands.
class CommandLine
{
public:
    // Exit status of a usage error.
    static constexpr int usageError = 2;

    CommandLine(const QString &summary, const QString &epilogue,
        const QList<QCommandLineOption> &commonOptions, const QList<QCommandLineOption> &commandOptions,
        std::vector<Command> commands);

    // Parses the arguments and finds their command. On a usage error it
    // says so on standard error and returns null; --help and --version
    // print their text and end the process.
    const Command *parse(const QStringList &arguments);
    // What the parsed arguments give the command found.
    Invocation invocation() const;

    // The problem, as every usage error is shown; returns usageError.
    static int usageFailure(const QString &problem);

private:
    QString description() const;
    QString problemWith(const Command &command, const QStringList &operands) const;

    QString m_summary;
    QString m_epilogue;
    QList<QCommandLineOption> m_commandOptions;
    std::vector<Command> m_commands;
    QCommandLineParser m_parser;
};

#endif
