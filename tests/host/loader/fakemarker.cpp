// SPDX-License-Identifier: MIT
// Part of every test library: its constructor runs as the library is loaded
// and logs "loaded", so that a test sees whether a loader let any of the
// library's code run.
#include "fakemarker.h"

#include <cstdio>
#include <cstdlib>

void markFakePluginEvent(const char *event)
{
    if (const char *log = std::getenv("FAKE_PLUGIN_LOG")) {
        if (std::FILE *file = std::fopen(log, "a")) {
            std::fprintf(file, "%s\n", event);
            std::fclose(file);
        }
    }
}

namespace {

__attribute__((constructor)) void markLoaded()
{
    markFakePluginEvent("loaded");
}

} // namespace
