// SPDX-License-Identifier: MIT
// An entry record built under an arbitrary settings file: the input's bytes
// are the whole file. Whatever the file holds, the record asks for the tag
// exactly when the switch is on, and its title is either the fallback or the
// title format as the settings read it, with every placeholder replaced.
#include "fakedecoder.h"
#include "fuzzinput.h"
#include "mediafile.h"
#include "testhome.h"

#include <QDateTime>
#include <QFile>
#include <QSettings>

#include <memory>

namespace {

const QString songPath = QStringLiteral("/music/Band/song.ogg");
QDateTime lastWritten;

// Tag values that hold no "%" and start with no placeholder letter, so that
// no step can make a placeholder for a later one: the steps in turn then
// give what one scan of the format gives.
FileTag songTag()
{
    // Title, artist, album, genre, year, track, length.
    return FileTag({QStringLiteral("<title>"), QStringLiteral("<artist>"), QStringLiteral("<album>"),
        QStringLiteral("<genre>"), 1999, 7, 215});
}

QString valueOf(QChar placeholder)
{
    switch (placeholder.unicode()) {
    case 'p':
        return QStringLiteral("<artist>");
    case 'a':
        return QStringLiteral("<album>");
    case 't':
        return QStringLiteral("<title>");
    case 'n':
        return QStringLiteral("7");
    case 'g':
        return QStringLiteral("<genre>");
    case 'f':
        return QStringLiteral("song.ogg");
    case 'F':
        return songPath;
    case 'y':
        return QStringLiteral("1999");
    default:
        return QString();
    }
}

QString formatted(const QString &format)
{
    QString title;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QString value = i + 1 < format.size() && format.at(i) == QLatin1Char('%')
            ? valueOf(format.at(i + 1))
            : QString();
        if (value.isNull()) {
            title += format.at(i);
        } else {
            title += value;
            ++i;
        }
    }
    return title;
}

void writeSettings(const uint8_t *data, size_t size)
{
    QFile file(TestHome::settingsPath());
    FuzzInput::require(
        file.open(QIODevice::WriteOnly | QIODevice::Truncate), "the settings file can be written");
    FuzzInput::require(file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size),
        "the settings file takes the input");
    FuzzInput::require(file.flush(), "the settings file is written out");
    // The settings keep a parsed file while its size and time stay the same:
    // each input gets a later time, so that it is read anew.
    lastWritten = lastWritten.addMSecs(1);
    FuzzInput::require(file.setFileTime(lastWritten, QFileDevice::FileModificationTime),
        "the settings file's time can be set");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInput::dropMessages();
    static const TestHome home(""); // an empty settings file, rewritten for every input
    lastWritten = QDateTime::currentDateTimeUtc();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    writeSettings(data, size);
    FakeDecoder::reset();
    FakeDecoder::setTag(songPath, songTag());

    const auto file = std::make_unique<MediaFile>(songPath);

    const QSettings settings(TestHome::settingsPath(), QSettings::IniFormat);
    const bool useMetadata = settings.value(QStringLiteral("PlayList/load_metadata"), true).toBool();
    const QVariant format = settings.value(QStringLiteral("PlayList/title_format"));
    FuzzInput::require(FakeDecoder::requests() == (useMetadata ? QStringList{songPath} : QStringList()),
        "the tag is asked for exactly when the switch is on");
    FuzzInput::require(file->length() == (useMetadata ? 215 : 0), "the length is the held tag's");
    FuzzInput::require(file->year() == (useMetadata ? 1999u : 0u), "the year is the used tag's");
    if (!useMetadata) {
        FuzzInput::require(
            file->title() == QLatin1String("song.ogg"), "with the switch off the title is the fallback");
        return 0;
    }
    const QString expected = !format.isValid() ? QStringLiteral("<artist> - <title>")
        : format.userType() == QMetaType::QStringList
        ? formatted(format.toStringList().join(QLatin1String(", ")))
        : formatted(format.toString());
    FuzzInput::require(
        file->title() == expected, "the title is the format read with its placeholders replaced");
    return 0;
}
