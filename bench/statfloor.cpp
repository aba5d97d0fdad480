// SPDX-License-Identifier: MIT
// statfloor: the least a reader of a playlist must do. It calls stat() on
// each line's path (the text between the first and the second ";") and
// prints how many of them exist: one after another, or spread over the
// given number of threads.
//
//     statfloor [--threads N] PLAYLIST
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

int usage()
{
    std::fputs("usage: statfloor [--threads N] PLAYLIST\n", stderr);
    return 2;
}

std::vector<std::string> readPaths(std::ifstream &playlist)
{
    std::vector<std::string> paths;
    std::string line;
    while (std::getline(playlist, line)) {
        const std::string::size_type titleEnd = line.find(';');
        if (titleEnd == std::string::npos)
            continue;
        std::string::size_type pathEnd = line.find(';', titleEnd + 1);
        if (pathEnd == std::string::npos)
            pathEnd = !line.empty() && line.back() == '\r' ? line.size() - 1 : line.size();
        paths.push_back(line.substr(titleEnd + 1, pathEnd - titleEnd - 1));
    }
    return paths;
}

bool exists(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

} // namespace

int main(int argc, char *argv[])
{
    int next = 1;
    long threads = 1;
    if (argc > next && std::strcmp(argv[next], "--threads") == 0) {
        if (argc <= next + 1)
            return usage();
        char *end = nullptr;
        threads = std::strtol(argv[next + 1], &end, 10);
        if (end == argv[next + 1] || *end != '\0' || threads < 1 || threads > 1024)
            return usage();
        next += 2;
    }
    if (argc - next != 1)
        return usage();
    std::ifstream playlist(argv[next], std::ios::binary);
    if (!playlist) {
        std::fprintf(stderr, "statfloor: cannot read %s\n", argv[next]);
        return 1;
    }
    const std::vector<std::string> paths = readPaths(playlist);

    std::atomic<size_t> nextPath{0};
    std::atomic<unsigned long> existing{0};
    const auto check = [&] {
        for (size_t index; (index = nextPath.fetch_add(1)) < paths.size();) {
            if (exists(paths[index]))
                existing.fetch_add(1);
        }
    };
    std::vector<std::thread> helpers;
    for (long helper = 1; helper < threads; ++helper)
        helpers.emplace_back(check);
    check();
    for (std::thread &helper : helpers)
        helper.join();
    std::printf("%lu\n", existing.load());
    return 0;
}
