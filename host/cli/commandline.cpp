// SPDX-License-Identifier: MIT
#include "commandline.h"

#include "printable.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

namespace {

// A command's help, its words in lines of at most the usage text's width
// (as Qt wraps the options' texts), indented under its synopsis.
QString indented(const QString &text)
{
    // The width covers the whole line, indentation included, so a line has 73 columns left for its
    // words.
    constexpr qsizetype width = 79;
    const QString indentation = QStringLiteral("      ");
    QString lines;
    QString line = indentation;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The 1 counts the space before the word: a line of 70 characters still takes a word of 8
        // (70 + 1 + 8 = 79), but not one of 9. The first test keeps a word longer than the width
        // from leaving a blank line above it.
        if (line.size() > indentation.size() && line.size() + 1 + word.size() > width) {
            lines += line + QLatin1Char('\n');
            line = indentation;
        }
        if (line.size() > indentation.size())
            line += QLatin1Char(' ');
        line += word;
    }
    return lines + line + QLatin1Char('\n');
}

} // namespace

CommandLine::CommandLine(const QString &summary, const QString &epilogue,
    const QList<QCommandLineOption> &commonOptions, const QList<QCommandLineOption> &commandOptions,
    std::vector<Command> commands)
    : m_summary(summary)
    , m_epilogue(epilogue)
    , m_commandOptions(commandOptions)
    , m_commands(std::move(commands))
{
    // The description lists m_commands, so it is made here, once the member initialisers have
    // filled them.
    m_parser.setApplicationDescription(description());
    m_parser.addHelpOption();
    m_parser.addVersionOption();
    m_parser.addOptions(commonOptions);
    // One parser knows the options of every command, so it accepts any of them with any command;
    // problemWith refuses the misplaced ones afterwards.
    m_parser.addOptions(commandOptions);
    QStringList names;
    for (const Command &command : m_commands)
        names.append(command.name);
    m_parser.addPositionalArgument(QStringLiteral("command"),
        names.join(QStringLiteral(", ")) + QLatin1Char('.'), QStringLiteral("command [arguments...]"));
}

const Command *CommandLine::parse(const QStringList &arguments)
{
    if (!m_parser.parse(arguments)) {
        usageFailure(m_parser.errorText());
        return nullptr;
    }
    // QCommandLineParser::parse() neither prints nor exits, so both options are served here,
    // before a command is demanded: --help alone is no usage error.
    if (m_parser.isSet(QStringLiteral("help")))
        m_parser.showHelp(EXIT_SUCCESS);
    if (m_parser.isSet(QStringLiteral("version")))
        m_parser.showVersion();

    const QStringList positional = m_parser.positionalArguments();
    // value(0) gives an empty string where no operand was given, which the message below tells
    // apart from an unknown name.
    const QString name = positional.value(0);
    const auto command = std::find_if(
        m_commands.begin(), m_commands.end(), [&](const Command &entry) { return entry.name == name; });
    if (command == m_commands.end()) {
        usageFailure(name.isEmpty() ? QStringLiteral("no command given")
                                    : QStringLiteral("unknown command %1").arg(name));
        return nullptr;
    }
    const QString problem = problemWith(*command, positional.mid(1));
    if (!problem.isEmpty()) {
        usageFailure(problem);
        return nullptr;
    }
    // The pointer leads into m_commands, so it is valid only as long as this object.
    return &*command;
}

Invocation CommandLine::invocation() const
{
    // The Invocation refers to m_parser and must not outlive this object; mid(1) drops the
    // command's name.
    return Invocation{m_parser, m_parser.positionalArguments().mid(1)};
}

int CommandLine::usageFailure(const QString &problem)
{
    const QString line = QStringLiteral("csvplaylist: %1 (see csvplaylist --help)\n").arg(printable(problem));
    std::fputs(line.toLocal8Bit().constData(), stderr);
    return usageError;
}

QString CommandLine::description() const
{
    QString text = m_summary + QStringLiteral("\n\nCommands:\n");
    for (const Command &command : m_commands) {
        text += QStringLiteral("  ") + command.name;
        if (!command.synopsis.isEmpty())
            text += QLatin1Char(' ') + command.synopsis;
        text += QLatin1Char('\n') + indented(command.help);
    }
    return text + QLatin1Char('\n') + m_epilogue;
}

QString CommandLine::problemWith(const Command &command, const QStringList &operands) const
{
    // The checks run from options to operand count to the command's own usageProblem, which can
    // thus rely on the count. For "open --append x.csv" the first one answers "--append is an
    // option of save".
    for (const QCommandLineOption &option : m_commandOptions) {
        const QString name = option.names().constFirst();
        if (!m_parser.isSet(option) || command.options.contains(name))
            continue;
        QStringList takers;
        for (const Command &other : m_commands) {
            if (other.options.contains(name))
                takers.append(other.name);
        }
        return QStringLiteral("--%1 is an option of %2").arg(name, takers.join(QStringLiteral(" and ")));
    }
    // A maximum of -1 fails the >= 0 test and so sets no upper limit.
    if (operands.size() < command.minimumOperands
        || (command.maximumOperands >= 0 && operands.size() > command.maximumOperands))
        return QStringLiteral("wrong number of operands for %1").arg(command.name);
    return command.usageProblem ? command.usageProblem(Invocation{m_parser, operands}) : QString();
}
