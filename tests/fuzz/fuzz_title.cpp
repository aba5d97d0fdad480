// The title step on an arbitrary title format and arbitrary tag values. The
// fields of the input are: the title format, artist, album, title, genre,
// year, track, path and, when present, the value of the use-metadata switch.
// A second tag for the renewal has the text fields in turn.
#include "fakedecoder.h"
#include "fuzzinput.h"
#include "mediafile.h"
#include "testhome.h"

#include <QSettings>

#include <memory>

namespace {

FileTag::Fields tagFields(const QStringList &fields, int first)
{
    FileTag::Fields tag;
    tag.artist = fields.value(first % 4 + 1);
    tag.album = fields.value((first + 1) % 4 + 1);
    tag.title = fields.value((first + 2) % 4 + 1);
    tag.genre = fields.value((first + 3) % 4 + 1);
    tag.year = fields.value(5).toUInt();
    tag.track = fields.value(6).toUInt();
    tag.length = int(fields.value(first + 1).size());
    return tag;
}

QString fallbackTitle(const QString &path)
{
    return path.startsWith(QLatin1String("http://")) ? path : path.section(QLatin1Char('/'), -1, -1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInput::dropMessages();
    static const TestHome home;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const QString &text : FuzzInput::texts(data, size)) {
        const QStringList fields = FuzzInput::fields(text);
        const QString titleFormat = fields.value(0);
        const QString path = fields.value(7);
        const bool switchGiven = fields.size() > 8;
        {
            QSettings settings(TestHome::settingsPath(), QSettings::IniFormat);
            settings.clear();
            settings.setValue(QStringLiteral("PlayList/title_format"), titleFormat);
            if (switchGiven)
                settings.setValue(QStringLiteral("PlayList/load_metadata"), fields.at(8));
        }
        const bool useMetadata = !switchGiven || QVariant(fields.at(8)).toBool();
        const bool stream = path.startsWith(QLatin1String("http://"));
        const FileTag tag(tagFields(fields, 0));
        FakeDecoder::reset();
        FakeDecoder::setTag(path, tag);

        auto file = std::make_unique<MediaFile>(path);
        const bool asked = useMetadata && !stream;
        FuzzInput::require(FakeDecoder::requests() == (asked ? QStringList{path} : QStringList()),
            "the tag is asked for exactly when the switch is on and the path is no stream");
        if (asked && !tag.isEmpty()) {
            FuzzInput::require(file->year() == tag.year(), "the tag route takes the tag's year");
            if (!titleFormat.contains(QLatin1Char('%')))
                FuzzInput::require(
                    file->title() == titleFormat, "a format without placeholders is the title");
        } else {
            FuzzInput::require(
                file->title() == fallbackTitle(path), "without a used tag the title is the fallback");
            FuzzInput::require(file->year() == 0, "without a used tag the year stays 0");
        }
        FuzzInput::require(file->length() == (asked ? tag.length() : 0), "the length is the held tag's");

        // Renewing from the entry's own tag rebuilds the same title.
        if (FakeDecoder::lastTag()) {
            const QString title = file->title();
            file->updateTags(FakeDecoder::lastTag());
            FuzzInput::require(file->title() == title, "renewal from the own tag keeps the title");
        }

        // The entry answers from its own copy once the supplied tag is gone.
        auto supplied = std::make_unique<FileTag>(tagFields(fields, 1));
        const int suppliedLength = supplied->isEmpty() ? 0 : supplied->length();
        file->updateTags(supplied.get());
        supplied.reset();
        FuzzInput::require(file->length() == suppliedLength, "a supplied tag is copied unless empty");

        file->updateTags();
        FuzzInput::require(FakeDecoder::requests().size() == int(asked) + int(!stream),
            "renewal from the file asks for the tag unless the path is a stream");
    }
    return 0;
}
