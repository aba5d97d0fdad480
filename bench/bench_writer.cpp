// SPDX-License-Identifier: MIT
#include "benchsupport.h"
#include "csvplaylistformat.h"
#include "mediafile.h"
#include "testhome.h"

#include <memory>
#include <vector>

namespace {

// The least any writer must do: put the fields of every entry, as the
// entries give them, into one buffer of the right size.
QString concatenateFields(const QList<MediaFile *> &files, qsizetype size)
{
    QString text;
    // The room is taken at once, so the floor does not pay for growing the buffer again and again.
    text.reserve(size);
    for (const MediaFile *file : files) {
        // Puts the line feed between entries, with none at the end. After the first entry the text
        // holds at least its two separators, so it cannot be empty even if the fields are.
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += file->title();
        text += QLatin1Char(';');
        text += file->path();
        text += QLatin1Char(';');
        text += QString::number(file->length());
    }
    return text;
}

void writer(benchmark::State &state)
{
    const int entries = int(state.range(0));
    const TestHome home("[PlayList]\nload_metadata=false\n");
    // Owns the records, while files only points to them. Growing the vector moves the unique_ptrs
    // but not the records, so the pointers stay good.
    std::vector<std::unique_ptr<MediaFile>> records;
    QList<MediaFile *> files;
    for (int index = 0; index < entries; ++index) {
        // Index 1234 gives "Artist 34/Album 234/1234 - Song number 1234.ogg", as arg fills in both
        // places of %3.
        records.push_back(std::make_unique<MediaFile>(
            QStringLiteral("/home/user/Music/Artist %1/Album %2/%3 - Song number %3.ogg")
                .arg(index % 100)
                .arg(index % 1000)
                .arg(index)));
        files.append(records.back().get());
    }
    CSVPlaylistFormat format;
    const qsizetype size = format.encode(files).size();
    runAgainstFloor(
        state, entries, [&] { return format.encode(files); }, [&] { return concatenateFields(files, size); });
}

} // namespace

BENCHMARK(writer)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
