// Part of every test library: its constructor runs as the library is loaded
// and creates the file that FAKE_PLUGIN_MARKER names, so that a test sees
// whether a loader let any of the library's code run.
#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void markLoaded()
{
    if (const char *marker = std::getenv("FAKE_PLUGIN_MARKER")) {
        if (std::FILE *file = std::fopen(marker, "w"))
            std::fclose(file);
    }
}

} // namespace
