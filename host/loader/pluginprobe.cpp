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

extern char **environ;

namespace {

const char *const probeOption = "--plugin-probe";
// The descriptors of the probe's library and of its outcome.
constexpr int libraryDescriptor = 3;
constexpr int outcomeDescriptor = 4;
// Past the descriptors that the probe's file actions set.
constexpr int firstSpareDescriptor = 5;
// What the probe writes when the library passed.
const QByteArray passed = QByteArrayLiteral("passed");
constexpr int longestTrialSeconds = 30;
constexpr int largestOutcome = 1 << 16;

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
    if (m_cache.find(name, file.status(), &reason))
        return reason;
    // A probe that could not start says nothing of the library.
    if (run(file.descriptor(), name, &reason))
        m_cache.insert(name, file.status(), reason);
    return reason;
}

bool PluginProbe::isRequested(int argc, char **argv)
{
    return argc == 3 && std::strcmp(argv[1], probeOption) == 0;
}

int PluginProbe::serve(char **argv)
{
    QByteArray outcome;
    {
        ReadOnlyFile file;
        PluginLoader loader(QFile::decodeName(argv[2]));
        if (!file.open(descriptorPath(libraryDescriptor))) {
            outcome = QStringLiteral("cannot open it: %1").arg(file.errorString()).toUtf8();
        } else if (!loader.load(file)) {
            outcome = loader.reason().toUtf8();
        } else {
            // What every command asks of a plugin.
            PlaylistFormat *const format = loader.format();
            format->name();
            format->hasFormat(format->getExtensions().value(0));
            outcome = passed;
        }
    }
    writeAll(outcomeDescriptor, outcome);
    ::close(outcomeDescriptor);
    return EXIT_SUCCESS;
}

// The probe gets the very file that was opened and checked, its descriptor
// taken above the ones it is given as, so that each of them is set anew
// and outlives the start of the program.
bool PluginProbe::run(int descriptor, const QString &name, QString *reason)
{
    int outcomePipe[2];
    if (::pipe2(outcomePipe, O_CLOEXEC) != 0) {
        *reason = startProblem(errno);
        return false;
    }
    const int library = ::fcntl(descriptor, F_DUPFD_CLOEXEC, firstSpareDescriptor);
    const int outcomeEnd = ::fcntl(outcomePipe[1], F_DUPFD_CLOEXEC, firstSpareDescriptor);
    ::close(outcomePipe[1]);
    if (library < 0 || outcomeEnd < 0) {
        const int error = errno;
        for (const int spare : {library, outcomeEnd, outcomePipe[0]}) {
            if (spare >= 0)
                ::close(spare);
        }
        *reason = startProblem(error);
        return false;
    }
    const QByteArray program = QFile::encodeName(m_program);
    QByteArray displayed = QFile::encodeName(name);
    char *const arguments[] = {
        const_cast<char *>(program.constData()), const_cast<char *>(probeOption), displayed.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // What the plugin writes on trial it writes again once loaded.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, library, libraryDescriptor);
    posix_spawn_file_actions_adddup2(&actions, outcomeEnd, outcomeDescriptor);
    pid_t child = 0;
    const int error = ::posix_spawn(&child, program.constData(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(library);
    ::close(outcomeEnd);
    if (error != 0) {
        ::close(outcomePipe[0]);
        *reason = startProblem(error);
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
