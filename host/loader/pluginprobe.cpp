// SPDX-License-Identifier: MIT
#include "pluginprobe.h"

#include "playlistformat.h"
#include "pluginloader.h"
#include "readonlyfile.h"

#include <QElapsedTimer>
#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char **environ;

namespace {

const char *const probeOption = "--plugin-probe";
// What the probe writes when the library passed.
const QByteArray passed = QByteArrayLiteral("passed");
constexpr int longestTrialSeconds = 30;
constexpr int largestOutcome = 1 << 16;
// The probe's memory is filled with this byte as it is allocated and freed,
// so that code that reads what it never wrote fails on trial rather than
// with whatever the host's memory holds.
const char *const perturbedMemory = "MALLOC_PERTURB_=165";

QString startProblem(int error)
{
    return QStringLiteral("cannot load it on trial: ") + systemErrorText(error);
}

// Writes all of the bytes, retrying interrupted and short writes.
void writeAll(int descriptor, const QByteArray &bytes)
{
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t count
            = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        written += count;
    }
}

// Reads what the probe writes until it closes its end, or until the time
// is up: false then.
bool readOutcome(int descriptor, QByteArray *outcome)
{
    QElapsedTimer clock;
    clock.start();
    char buffer[4096];
    for (;;) {
        const qint64 left = qint64(longestTrialSeconds) * 1000 - clock.elapsed();
        if (left <= 0)
            return false;
        pollfd ready{descriptor, POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(left));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return false;
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return true;
        if (outcome->size() < largestOutcome)
            outcome->append(buffer, int(count));
    }
}

} // namespace

PluginProbe::PluginProbe(const QString &program)
    : m_program(program)
    , m_cache(program)
{}

QString PluginProbe::trial(const ReadOnlyFile &file, const QString &name)
{
    QString reason;
    if (m_cache.contains(name, file.status()))
        return reason;
    // Only a pass is kept: a trial may also fail for what the system lacked
    // at the time (descriptors, memory), and a probe that could not start
    // says nothing of the library.
    if (run(file.descriptor(), name, &reason) && reason.isEmpty())
        m_cache.insert(name, file.status());
    return reason;
}

bool PluginProbe::isRequested(int argc, char **argv)
{
    return argc == 5 && std::strcmp(argv[1], probeOption) == 0;
}

int PluginProbe::serve(char **argv)
{
    bool numbers = false;
    const int library = QByteArray(argv[2]).toInt(&numbers);
    const int outcomeEnd = numbers ? QByteArray(argv[3]).toInt(&numbers) : -1;
    if (!numbers || library < 0 || outcomeEnd < 0)
        return EXIT_FAILURE;
    // Nothing that the plugin starts inherits it.
    ::fcntl(outcomeEnd, F_SETFD, FD_CLOEXEC);
    QByteArray outcome;
    {
        ReadOnlyFile file;
        PluginLoader loader(QFile::decodeName(argv[4]));
        if (!file.open(descriptorPath(library))) {
            outcome = QStringLiteral("cannot open it: %1").arg(file.errorString()).toUtf8();
        } else if (!loader.load(file)) {
            outcome = loader.reason().toUtf8();
        } else {
            // What the commands ask of a plugin, each text read whole: its
            // name, and each of its extensions, joined as info shows them
            // and asked of hasFormat as the format of a playlist is found.
            PlaylistFormat *const format = loader.format();
            const QStringList extensions = format->getExtensions();
            const QString shown = format->name() + QLatin1Char(' ') + extensions.join(QLatin1Char(' '));
            for (const QString &extension : extensions)
                format->hasFormat(extension);
            outcome = passed;
        }
    }
    writeAll(outcomeEnd, outcome);
    ::close(outcomeEnd);
    return EXIT_SUCCESS;
}

// The probe inherits the very file that was opened and checked, and the
// pipe's end for its outcome, by their own numbers: no descriptor is taken
// for them, so that a host short of descriptors tries a plugin as it would
// load it. Both are kept from the exec only while the probe starts; no
// other thread starts a program while the plugins load.
bool PluginProbe::run(int descriptor, const QString &name, QString *reason)
{
    int outcomePipe[2];
    if (::pipe2(outcomePipe, O_CLOEXEC) != 0) {
        *reason = startProblem(errno);
        return false;
    }
    // The probe's standard streams are set anew: with one of them closed
    // here, the file may have taken its number.
    const int library
        = descriptor > STDERR_FILENO ? descriptor : ::fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int outcomeEnd = outcomePipe[1] > STDERR_FILENO
        ? outcomePipe[1]
        : ::fcntl(outcomePipe[1], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = library < 0 || outcomeEnd < 0 ? errno : 0;
    if (outcomeEnd != outcomePipe[1])
        ::close(outcomePipe[1]);
    // Closes what was taken for the probe's start.
    const auto closeStart = [&] {
        if (library >= 0 && library != descriptor)
            ::close(library);
        if (outcomeEnd >= 0)
            ::close(outcomeEnd);
    };
    if (error != 0) {
        closeStart();
        ::close(outcomePipe[0]);
        *reason = startProblem(error);
        return false;
    }
    const QByteArray program = QFile::encodeName(m_program);
    QByteArray libraryNumber = QByteArray::number(library);
    QByteArray outcomeNumber = QByteArray::number(outcomeEnd);
    QByteArray displayed = QFile::encodeName(name);
    char *const arguments[] = {const_cast<char *>(program.constData()), const_cast<char *>(probeOption),
        libraryNumber.data(), outcomeNumber.data(), displayed.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // What the plugin writes on trial it writes again once loaded.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ::fcntl(library, F_SETFD, 0);
    ::fcntl(outcomeEnd, F_SETFD, 0);
    std::vector<char *> environment;
    for (char **variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, "MALLOC_PERTURB_=", 16) != 0)
            environment.push_back(*variable);
    }
    environment.push_back(const_cast<char *>(perturbedMemory));
    environment.push_back(nullptr);
    pid_t child = 0;
    const int spawnError
        = ::posix_spawn(&child, program.constData(), &actions, nullptr, arguments, environment.data());
    ::fcntl(library, F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_destroy(&actions);
    closeStart();
    if (spawnError != 0) {
        ::close(outcomePipe[0]);
        *reason = startProblem(spawnError);
        return false;
    }
    QByteArray outcome;
    const bool ended = readOutcome(outcomePipe[0], &outcome);
    ::close(outcomePipe[0]);
    if (!ended)
        ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (!ended)
        *reason = QStringLiteral("its trial load did not end within %1 seconds").arg(longestTrialSeconds);
    else if (WIFSIGNALED(status))
        *reason = QStringLiteral("its trial load crashed (signal %1, %2)")
                      .arg(WTERMSIG(status))
                      .arg(QString::fromLocal8Bit(::strsignal(WTERMSIG(status))));
    else if (WEXITSTATUS(status) != EXIT_SUCCESS || outcome.isEmpty())
        *reason = QStringLiteral("its trial load ended with exit status %1").arg(WEXITSTATUS(status));
    else
        *reason = outcome == passed ? QString() : QString::fromUtf8(outcome);
    return true;
}
