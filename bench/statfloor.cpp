// statfloor: the least a sequential reader of a playlist must do. It calls
// stat() on each line's path (the text between the first and the second
// ";"), one after another, and prints how many of them exist.
//
//     statfloor PLAYLIST
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fputs("usage: statfloor PLAYLIST\n", stderr);
        return 2;
    }
    std::ifstream playlist(argv[1], std::ios::binary);
    if (!playlist) {
        std::fprintf(stderr, "statfloor: cannot read %s\n", argv[1]);
        return 1;
    }
    unsigned long existing = 0;
    std::string line;
    while (std::getline(playlist, line)) {
        const std::string::size_type titleEnd = line.find(';');
        if (titleEnd == std::string::npos)
            continue;
        std::string::size_type pathEnd = line.find(';', titleEnd + 1);
        if (pathEnd == std::string::npos)
            pathEnd = !line.empty() && line.back() == '\r' ? line.size() - 1 : line.size();
        struct stat status;
        if (stat(line.substr(titleEnd + 1, pathEnd - titleEnd - 1).c_str(), &status) == 0)
            ++existing;
    }
    std::printf("%lu\n", existing);
    return 0;
}
