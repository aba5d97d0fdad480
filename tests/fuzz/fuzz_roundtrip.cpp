// Write then read: the fields of the input are pairs of a title and a path.
// Whatever they hold, reading back gives exactly the absolute forms of the
// paths that the format can store (no ";" and no line feed) and that exist,
// in list order and with repeats: never another path, and none lost.
#include "csvplaylistformat.h"
#include "fakedecoder.h"
#include "fuzzinput.h"
#include "musicfolder.h"
#include "records.h"
#include "testhome.h"

#include <QFileInfo>

namespace {

bool storable(const QString &path)
{
    return !path.contains(QLatin1Char(';')) && !path.contains(QLatin1Char('\n'));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInput::dropMessages();
    static const MusicFolder music({"a.ogg", "b c.ogg", "d\r.ogg"}, {"folder"});
    // Titles come from the tag's title alone.
    static const TestHome home("[PlayList]\ntitle_format=%t\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CSVPlaylistFormat format;
    for (const QString &text : FuzzInput::texts(data, size)) {
        const QStringList fields = FuzzInput::fields(text);
        QList<Records::Entry> entries;
        QStringList expected;
        for (int i = 0; i + 1 < fields.size(); i += 2) {
            const QString &title = fields.at(i);
            const QString &path = fields.at(i + 1);
            entries.append({title, path, int(title.size() - path.size())});
            if (storable(path) && QFileInfo::exists(path))
                expected.append(QFileInfo(path).absoluteFilePath());
        }
        FakeDecoder::reset();
        const Records records(entries);
        FuzzInput::require(format.decode(format.encode(records.list())) == expected,
            "the stored paths read back exactly, in order");
    }
    return 0;
}
