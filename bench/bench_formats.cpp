// SPDX-License-Identifier: MIT
// The M3U, PLS and XSPF readers and writers, on the same entries and floors
// as the CSV ones. The formats are the built plugins, loaded as a host loads
// them: their objects cannot be linked beside the CSV plugin's, as each
// defines the same entry points.
#include "benchsupport.h"
#include "builtformat.h"
#include "mediafile.h"
#include "playlistformat.h"
#include "testhome.h"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int folderFiles = 3000;

const MusicFolder &musicFolder()
{
    static const MusicFolder folder(trackNames(folderFiles));
    return folder;
}

QString fileUri(const QString &path)
{
    return QStringLiteral("file://") + path;
}

// A playlist of the format, as its writer lays it out, of entries naming the
// folder's files in turn, each with a title and a length: the CSV reader's
// lines in another format. The folder's path needs no escaping in any.
QString playlistText(const QString &extension, int entries)
{
    const QString folder = musicFolder().path();
    QString text;
    if (extension == QLatin1String("m3u"))
        text = QStringLiteral("#EXTM3U");
    else if (extension == QLatin1String("pls"))
        text = QStringLiteral("[playlist]");
    else
        text = QStringLiteral("<?xml version=\"1.0\"?>\n<playlist xmlns=\"http://xspf.org/ns/0/\" "
                              "version=\"1\">\n    <trackList>\n");
    for (int entry = 0; entry < entries; ++entry) {
        const QString title = QStringLiteral("Artist %1 - Song number %2").arg(entry % 10).arg(entry);
        const QString path = folder + QStringLiteral("/track-%1.ogg").arg(entry % folderFiles);
        const int length = 120 + entry % 300;
        if (extension == QLatin1String("m3u")) {
            text += QStringLiteral("\n#EXTINF:%1,%2\n%3").arg(length).arg(title, path);
        } else if (extension == QLatin1String("pls")) {
            text += QStringLiteral("\nFile%1=%2\nTitle%1=%3\nLength%1=%4")
                        .arg(entry + 1)
                        .arg(path, title)
                        .arg(length);
        } else {
            text += QStringLiteral("        <track>\n            <location>%1</location>\n"
                                   "            <title>%2</title>\n            <duration>%3</duration>\n"
                                   "        </track>\n")
                        .arg(fileUri(path), title)
                        .arg(length * 1000);
        }
    }
    if (extension == QLatin1String("pls"))
        text += QStringLiteral("\nNumberOfEntries=%1\nVersion=2").arg(entries);
    else if (extension == QLatin1String("xspf"))
        text += QStringLiteral("    </trackList>\n</playlist>\n");
    return text;
}

// The least any reader must do: find each entry's path in the text (they
// all start with the folder's path and end at a line feed or a "<") and ask
// the file system about it.
int statEachPath(const QString &text)
{
    const QString folder = musicFolder().path();
    int found = 0;
    std::string path;
    for (qsizetype start = text.indexOf(folder); start >= 0; start = text.indexOf(folder, start)) {
        qsizetype end = start;
        while (end < text.size() && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('<'))
            ++end;
        path.clear();
        for (const QChar character : QStringView(text).mid(start, end - start))
            path += char(character.unicode()); // the paths are ASCII
        struct stat status;
        found += ::stat(path.c_str(), &status) == 0;
        start = end;
    }
    return found;
}

void reader(benchmark::State &state, const char *extension)
{
    const int entries = int(state.range(0));
    const QString text = playlistText(QLatin1String(extension), entries);
    PlaylistFormat &format = builtFormat(QLatin1String(extension));
    const MessageSink messages(MessageSink::Dropping);
    runAgainstFloor(
        state, entries, [&] { return format.decode(text); }, [&] { return statEachPath(text); });
}

// The CSV writer's entries: paths of about 60 characters, no tags. Made once
// for each count and kept, as a record reads the settings file when it is
// made.
const QList<MediaFile *> &writerEntries(int count)
{
    static std::vector<std::unique_ptr<MediaFile>> records;
    static std::map<int, QList<MediaFile *>> lists;
    QList<MediaFile *> &files = lists[count];
    if (files.isEmpty()) {
        const TestHome home("[PlayList]\nload_metadata=false\n");
        for (int index = 0; index < count; ++index) {
            records.push_back(std::make_unique<MediaFile>(
                QStringLiteral("/home/user/Music/Artist %1/Album %2/%3 - Song number %3.ogg")
                    .arg(index % 100)
                    .arg(index % 1000)
                    .arg(index)));
            files.append(records.back().get());
        }
    }
    return files;
}

// The CSV writer's floor: the fields of every entry, as the entries give
// them, put into one buffer of the size of the format's text.
QString concatenateFields(const QList<MediaFile *> &files, qsizetype size)
{
    QString text;
    text.reserve(size);
    for (const MediaFile *file : files) {
        text += file->title();
        text += file->path();
        text += QString::number(file->length());
    }
    return text;
}

void writer(benchmark::State &state, const char *extension)
{
    const int entries = int(state.range(0));
    const QList<MediaFile *> &files = writerEntries(entries);
    PlaylistFormat &format = builtFormat(QLatin1String(extension));
    const qsizetype size = format.encode(files).size();
    runAgainstFloor(
        state, entries, [&] { return format.encode(files); }, [&] { return concatenateFields(files, size); });
}

void formatRange(benchmark::internal::Benchmark *benchmark)
{
    benchmark->RangeMultiplier(10)
        ->Range(1000, 1000000)
        ->Unit(benchmark::kMillisecond)
        ->Complexity(benchmark::oN);
}

} // namespace

BENCHMARK_CAPTURE(reader, m3u, "m3u")->Apply(formatRange);
BENCHMARK_CAPTURE(reader, pls, "pls")->Apply(formatRange);
BENCHMARK_CAPTURE(reader, xspf, "xspf")->Apply(formatRange);
BENCHMARK_CAPTURE(writer, m3u, "m3u")->Apply(formatRange);
BENCHMARK_CAPTURE(writer, pls, "pls")->Apply(formatRange);
BENCHMARK_CAPTURE(writer, xspf, "xspf")->Apply(formatRange);
