// SPDX-License-Identifier: MIT
// Loads the plugin named by its argument as a host does, after its trial
// load by this program in the probe mode, and prints the name of its
// playlist format (exit status 0), or why it was refused (exit status 1). It
// then ends as a host does, running the library's finalizers. The loader's
// test runs it on damaged libraries, so that a crash of the host, which the
// trial load must prevent, ends this process instead of the test; a hang
// ends it as well. Each trial load is logged to the file that
// $FAKE_PROBE_LOG names, with the memory perturbation it runs with and what
// its standard streams lead to, so that a test sees whether one ran and how.
#include "playlistformat.h"
#include "pluginloader.h"
#include "pluginprobe.h"

#include <QCoreApplication>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned int longestLoadSeconds = 60;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (PluginProbe::isRequested(argc, argv)) {
        if (const char *log = std::getenv("FAKE_PROBE_LOG")) {
            if (std::FILE *file = std::fopen(log, "a")) {
                const char *const perturbed = std::getenv("MALLOC_PERTURB_");
                std::fprintf(file, "trial MALLOC_PERTURB_=%s, streams", perturbed ? perturbed : "");
                for (int stream = 0; stream < 3; ++stream) {
                    char target[PATH_MAX] = {};
                    const QByteArray link = "/proc/self/fd/" + QByteArray::number(stream);
                    if (::readlink(link.constData(), target, sizeof target - 1) < 0)
                        std::strcpy(target, "closed");
                    std::fprintf(file, " %s", target);
                }
                std::fputc('\n', file);
                std::fclose(file);
            }
        }
        return PluginProbe::serve(argv);
    }
    if (argc != 2) {
        std::fputs("usage: loadplugin LIBRARY\n", stderr);
        return 2;
    }
    ::alarm(longestLoadSeconds);
    PluginProbe probe;
    PluginLoader loader(QString::fromLocal8Bit(argv[1]), &probe);
    if (!loader.load()) {
        std::fprintf(stderr, "%s\n", loader.errorString().toLocal8Bit().constData());
        return 1;
    }
    std::printf("%s\n", loader.format()->name().toUtf8().constData());
    return 0;
}
