#include "benchsupport.h"
#include "mediafile.h"
#include "testhome.h"

#include <QDir>
#include <QSettings>

namespace {

constexpr int recordsPerBatch = 1000;

// What every record must do: open the settings file and read both keys.
bool readSettings()
{
    const QSettings settings(QDir::homePath() + QStringLiteral("/.zarn/zarnrc"), QSettings::IniFormat);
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

} // namespace

BENCHMARK(recordWithoutTags)->Unit(benchmark::kMillisecond);
