// SPDX-License-Identifier: MIT
#include "benchsupport.h"
#include "csvplaylistformat.h"
#include "heapcounter.h"

#include <sys/stat.h>

#include <string>

namespace {

// Times CSVPlaylistFormat::decode on generated playlists of 1000 to 1000000 lines, beside a floor
// that only finds the paths and calls stat. Three benchmarks go through readPlaylist and differ in
// where messages go and in whether the named files exist. The fourth decodes inside a HeapCounter
// scope and sets the peak against the size of the text. They all build their paths on one shared
// music folder, whose names repeat once a playlist has more lines than files.
constexpr int folderFiles = 3000;

const MusicFolder &musicFolder()
{
    // Built on the first call and kept until exit. The benchmarks first ask for it while preparing
    // their text, so making the files stays out of the timed loops.
    static const MusicFolder folder(trackNames(folderFiles));
    return folder;
}

// The least any reader must do: find the separators and ask the file
// system about each path.
int statEachPath(const QString &text)
{
    int found = 0;
    std::string path;
    qsizetype lineStart = 0;
    while (lineStart <= text.size()) {
        qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const qsizetype pathStart = text.indexOf(QLatin1Char(';'), lineStart) + 1;
        // Without a further ";" indexOf gives -1 and pathStart is 0. The search can also run past
        // this line, which the second test catches. For "a;/m/x;120" pathStart is 2 and pathEnd 6.
        if (pathStart > 0 && pathStart <= lineEnd) {
            qsizetype pathEnd = text.indexOf(QLatin1Char(';'), pathStart);
            if (pathEnd < 0 || pathEnd > lineEnd)
                pathEnd = lineEnd;
            path.clear();
            for (const QChar character : QStringView(text).mid(pathStart, pathEnd - pathStart))
                path += char(character.unicode()); // the paths are ASCII
            struct stat status;
            found += ::stat(path.c_str(), &status) == 0;
        }
        lineStart = lineEnd + 1;
    }
    return found;
}

void readPlaylist(benchmark::State &state, MessageSink::Kind sink, bool existing)
{
    const int lines = int(state.range(0));
    const QString text = playlistText(musicFolder(), folderFiles, lines, existing);
    CSVPlaylistFormat format;
    const MessageSink messages(sink);
    runAgainstFloor(
        state, lines, [&] { return format.decode(text); }, [&] { return statEachPath(text); });
}

void readerDropping(benchmark::State &state)
{
    readPlaylist(state, MessageSink::Dropping, true);
}

// Decodes the same text as readerDropping, so the difference between the two is the cost of the
// messages.
void readerDefaultHandler(benchmark::State &state)
{
    readPlaylist(state, MessageSink::DefaultToDevNull, true);
}

void readerNoneExist(benchmark::State &state)
{
    readPlaylist(state, MessageSink::Dropping, false);
}

// What the reader holds at its peak beyond the text it is given, against
// the size of that text as a QString.
void readerPeakMemory(benchmark::State &state)
{
    const int lines = int(state.range(0));
    const QString text = playlistText(musicFolder(), folderFiles, lines, true);
    CSVPlaylistFormat format;
    const MessageSink messages(MessageSink::Dropping);
    qint64 extra = 0;
    for (auto _ : state) {
        const HeapCounter::Scope scope;
        benchmark::DoNotOptimize(format.decode(text));
        // The peak is a high-water mark, so it still counts memory that decode has released by
        // now. It must be read before the scope ends with the iteration.
        extra = scope.peakAboveStart();
    }
    const double textBytes = double(text.size()) * sizeof(QChar);
    state.counters["text_MiB"] = textBytes / (1 << 20);
    state.counters["peak_extra_MiB"] = double(extra) / (1 << 20);
    state.counters["ratio"] = double(extra) / textBytes;
}

} // namespace

BENCHMARK(readerDropping)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(readerDefaultHandler)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(readerNoneExist)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(readerPeakMemory)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
