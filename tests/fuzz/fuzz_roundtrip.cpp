// SPDX-License-Identifier: MIT
// Write then read. Reading the text back with a plain parser gives, for
// every entry the format can store (no null, no ";" or line feed in the
// path), in list order: its title with only ";", line feeds and carriage
// returns mended, its path, and its length. The reader gives exactly the
// absolute forms of those paths that exist and the streams ("http://")
// as they stand, in order and with repeats.
#include "csvmodel.h"
#include "csvplaylistformat.h"
#include "foundpath.h"
#include "fuzzentries.h"
#include "fuzzinput.h"
#include "mediafile.h"

#include <QFileInfo>

namespace {

// Whether written is title with some of ";", LF and CR replaced, ";" by ","
// and the line breaks by a blank: what the writer may change in a title.
bool isMended(const QString &written, const QString &title)
{
    if (written.size() != title.size())
        return false;
    for (int i = 0; i < title.size(); ++i) {
        const QChar was = title.at(i);
        const QChar is = written.at(i);
        const bool mended = (was == QLatin1Char(';') && is == QLatin1Char(','))
            || ((was == QLatin1Char('\n') || was == QLatin1Char('\r')) && is == QLatin1Char(' '));
        if (is != was && !mended)
            return false;
        if (is == was && (was == QLatin1Char(';') || was == QLatin1Char('\n') || was == QLatin1Char('\r')))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInput::dropMessages();
    FuzzInput::enterScratchDirectory({QStringLiteral("folder")},
        {QStringLiteral("a.ogg"), QStringLiteral("b c.ogg"), QStringLiteral("d\r.ogg")});
    FuzzInput::enterHome(FuzzEntries::settings);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CSVPlaylistFormat format;
    for (const QString &text : FuzzInput::texts(data, size)) {
        const FuzzEntries entries(FuzzInput::fields(text));
        const QString written = format.encode(entries.list());
        const QList<QStringList> lines = CsvModel::writtenFields(written);
        QStringList expected;
        int line = 0;
        for (const MediaFile *file : entries.list()) {
            if (!file || !CsvModel::isStorable(file->path()))
                continue;
            FuzzInput::require(line < lines.size(), "every storable entry has its line");
            const QStringList &fields = lines.at(line++);
            FuzzInput::require(fields.size() == 3, "a line has three fields");
            FuzzInput::require(isMended(fields.at(0), file->title()), "the title reads back mended");
            FuzzInput::requireEqual({fields.at(1)}, {file->path()}, "the path reads back");
            bool number = false;
            FuzzInput::require(
                fields.at(2).toInt(&number) == file->length() && number, "the length reads back");
            if (file->path().startsWith(QLatin1String("http://")))
                expected.append(file->path());
            else if (QFileInfo::exists(file->path()))
                expected.append(foundPathModel(file->path()));
        }
        FuzzInput::require(line == lines.size(), "no line but the storable entries'");
        FuzzInput::requireEqual(
            format.decode(written), expected, "the existing stored paths read back, in order");
    }
    return 0;
}
