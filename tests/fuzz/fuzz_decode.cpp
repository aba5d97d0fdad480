// The reader on arbitrary text, in a directory where some lines name real
// files and folders, so that lines are both accepted and refused.
#include "csvplaylistformat.h"
#include "fuzzinput.h"
#include "musicfolder.h"

#include <QDir>
#include <QFileInfo>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInput::dropMessages();
    static const MusicFolder music({"a.ogg", " b.ogg", "c\r.ogg"}, {"folder"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CSVPlaylistFormat format;
    for (const QString &text : FuzzInput::texts(data, size)) {
        const QStringList paths = format.decode(text);
        FuzzInput::require(paths.size() <= text.count(QLatin1Char('\n')) + 1, "at most one path per line");
        for (const QString &path : paths) {
            FuzzInput::require(QDir::isAbsolutePath(path), "every path read is absolute");
            FuzzInput::require(QFileInfo::exists(path), "every path read names something that exists");
        }
    }
    return 0;
}
