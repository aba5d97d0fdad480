// SPDX-License-Identifier: MIT
#ifndef PLUGINPROBE_H
#define PLUGINPROBE_H

#include "probecache.h"

#include <QString>

class ReadOnlyFile;

// Loads a plugin on trial before the host loads it: the host's program,
// started again in its probe mode (serve()), loads the opened file as the
// host would, reaches its plugin object and its format's name and
// extensions, deletes the object and ends, running the library's
// finalizers, its memory filled with a byte as it is allocated and freed. A
// library that crashes or hangs the dynamic linker or its own code ends the
// probe alone, and is refused with the signal, the status or the time that
// ended it. Passes are kept in a ProbeCache.
class PluginProbe
{
public:
    // The program that serves the probe mode: by default the running one.
    explicit PluginProbe(const QString &program = QStringLiteral("/proc/self/exe"));

    // Why the opened file, which messages name so, failed its trial, or
    // empty when it passed, or when the cache knows that it passed.
    QString trial(const ReadOnlyFile &file, const QString &name);

    // Whether the program was started in the probe mode.
    static bool isRequested(int argc, char **argv);
    // Serves the probe mode: the program's exit status.
    static int serve(char **argv);

private:
    // Runs the probe: false, with *reason saying why, when it could not
    // start; else *reason is its outcome.
    bool run(int descriptor, const QString &name, QString *reason);

    QString m_program;
    ProbeCache m_cache;
};

#endif
