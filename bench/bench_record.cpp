// SPDX-License-Identifier: MIT
#include "benchsupport.h"
#include "mediafile.h"
#include "testhome.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <taglib/fileref.h>
#include <taglib/tag.h>

namespace {

// Times making a MediaFile and asking for its title, with load_metadata off and then on. The floor
// without tags opens the settings file once for each record; the one with tags has TagLib read the
// same audio files. Each benchmark sets up its TestHome first and keeps it for the whole run,
// because records and floor depend on the settings in it.
constexpr int recordsPerBatch = 1000;

// What every record must do: open the settings file and read both keys.
bool readSettings()
{
    const QSettings settings(TestHome::settingsPath(), QSettings::IniFormat);
    return settings.value(QStringLiteral("PlayList/load_metadata"), true).toBool()
        && !settings.value(QStringLiteral("PlayList/title_format"), QStringLiteral("%p - %t"))
                .toString()
                .isEmpty();
}

void recordWithoutTags(benchmark::State &state)
{
    const TestHome home("[PlayList]\nload_metadata=false\ntitle_format=%p - %t\n");
    const QString path = QStringLiteral("/home/user/Music/Artist/Album/01 - Song.ogg");
    runAgainstFloor(
        state, recordsPerBatch,
        [&] {
            // The sum depends on every title, so the compiler cannot drop the work as unused.
            qsizetype titles = 0;
            for (int record = 0; record < recordsPerBatch; ++record)
                titles += MediaFile(path).title().size();
            return titles;
        },
        [] {
            int read = 0;
            for (int record = 0; record < recordsPerBatch; ++record)
                read += readSettings();
            return read;
        });
}

// Tagged audio files, written by the project's sample maker.
class TaggedFiles
{
public:
    explicit TaggedFiles(int count)
    {
        // File names count from 0 and track numbers from 1: index 0 gives "0 - Song.wav" with the
        // title "Song 0" and track 1.
        for (int index = 0; index < count; ++index) {
            const QString path = m_dir.filePath(QStringLiteral("%1 - Song.wav").arg(index));
            const QStringList arguments{QStringLiteral("--seconds=1"),
                QStringLiteral("--title=Song %1").arg(index), QStringLiteral("--artist=Band"),
                QStringLiteral("--album=Album"), QStringLiteral("--track=%1").arg(index + 1), path};
            // execute waits for the process and returns a negative number if it cannot start or
            // crashes, so this test covers those cases too. qFatal ends the program rather than
            // time an incomplete set.
            if (QProcess::execute(QStringLiteral(MAKESAMPLE_PATH), arguments) != 0)
                qFatal("cannot write the benchmark's tagged files");
            m_paths.append(path);
        }
    }
    const QStringList &paths() const { return m_paths; }

private:
    // Deletes the folder and its files when destroyed, so the paths are good only as long as this
    // object lives.
    QTemporaryDir m_dir;
    QStringList m_paths;
};

// What the tag source must do in any case: TagLib reading each file's tag
// and length.
qsizetype readWithTagLib(const QStringList &paths)
{
    qsizetype read = 0;
    for (const QString &path : paths) {
        const TagLib::FileRef file(QFile::encodeName(path).constData());
        // A file that TagLib cannot open, or that lacks a tag or audio properties, adds nothing to
        // the sum.
        if (!file.isNull() && file.tag() && file.audioProperties())
            read += file.tag()->title().size() + file.tag()->artist().size() + file.tag()->album().size()
                + file.tag()->genre().size() + file.tag()->year() + file.tag()->track()
                + file.audioProperties()->lengthInSeconds();
    }
    return read;
}

void recordWithTags(benchmark::State &state)
{
    const TestHome home("[PlayList]\nload_metadata=true\ntitle_format=%n. %p - %t (%a)\n");
    // Made before the timing starts, as running a process for each of the 100 files would swamp
    // the reading.
    const TaggedFiles files(100);
    runAgainstFloor(
        state, files.paths().size(),
        [&] {
            qsizetype titles = 0;
            for (const QString &path : files.paths())
                titles += MediaFile(path).title().size();
            return titles;
        },
        [&] { return readWithTagLib(files.paths()); });
}

} // namespace

BENCHMARK(recordWithoutTags)->Unit(benchmark::kMillisecond);
BENCHMARK(recordWithTags)->Unit(benchmark::kMillisecond);
