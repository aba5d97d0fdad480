// SPDX-License-Identifier: MIT
// The title step on an arbitrary title format and arbitrary tag values,
// against a plain model of it, through construction and both renewals. The
// fields of the input are: the title format, artist, album, title, genre,
// year, track, path and, when present, the value of the use-metadata switch.
// A second tag for the renewal has the text fields in turn.
#include "fakedecoder.h"
#include "fuzzinput.h"
#include "mediafile.h"

#include <QDateTime>
#include <QFile>
#include <QVariant>

#include <memory>
#include <utility>

namespace {

QString settingsPath;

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

bool isStream(const QString &path)
{
    return path.startsWith(QLatin1String("http://"));
}

QString fallbackTitle(const QString &path)
{
    return isStream(path) ? path : path.section(QLatin1Char('/'), -1, -1);
}

// The title step's title on the tag route: each placeholder in turn, every
// occurrence from left to right, the text just put in not searched again by
// the same step but by every later one; the fallback title where a step
// would grow the title beyond a megabyte.
QString modelTitle(const QString &format, const FileTag &tag, const QString &path)
{
    const std::pair<QLatin1String, QString> steps[] = {
        {QLatin1String("%p"), tag.artist()},
        {QLatin1String("%a"), tag.album()},
        {QLatin1String("%t"), tag.title()},
        {QLatin1String("%n"), QString::number(tag.track())},
        {QLatin1String("%g"), tag.genre()},
        {QLatin1String("%f"), path.section(QLatin1Char('/'), -1, -1)},
        {QLatin1String("%F"), path},
        {QLatin1String("%y"), QString::number(tag.year())},
    };
    const qsizetype longest = 1 << 20;
    QString title = format;
    for (const auto &[placeholder, value] : steps) {
        QString next;
        qsizetype from = 0;
        for (qsizetype at; (at = title.indexOf(placeholder, from)) >= 0; from = at + placeholder.size()) {
            next.append(QStringView(title).mid(from, at - from)).append(value);
            // The title is never longer than the bound: so it grows here.
            if (next.size() > longest)
                return fallbackTitle(path);
        }
        next.append(QStringView(title).mid(from));
        if (next.size() > title.size() && next.size() > longest)
            return fallbackTitle(path);
        title = next;
    }
    return title;
}

// What an entry answers.
struct Answers
{
    QString title;
    uint year;
    int length;
};

// An entry's answers after the title step, from its answers before, the tag
// it holds (none for null), that tag's title on the tag route, and the switch.
Answers afterTitleStep(const Answers &before, const FileTag *held, const QString &tagTitle, bool useMetadata,
    const QString &path)
{
    const int length = held ? held->length() : 0;
    if (!useMetadata || !held || held->isEmpty())
        return {fallbackTitle(path), before.year, length};
    return {tagTitle, held->year(), length};
}

void requireAnswers(const MediaFile &file, const Answers &expected, const char *when)
{
    FuzzInput::requireEqual({file.title()}, {expected.title}, when);
    FuzzInput::require(file.year() == expected.year, when);
    FuzzInput::require(file.length() == expected.length, when);
}

// The value as QSettings reads it back exactly, whatever it holds: quoted,
// so that no comma makes it a list, every character escaped, and a leading
// "@", which marks a typed value, doubled as QSettings itself writes it.
QByteArray iniValue(const QString &value)
{
    const QString text = value.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + value : value;
    QByteArray ini;
    ini.reserve(text.size() * 6 + 2);
    ini += '"';
    for (const QChar character : text) {
        ini += "\\x";
        for (int shift = 12; shift >= 0; shift -= 4)
            ini += "0123456789abcdef"[character.unicode() >> shift & 15];
    }
    return ini += '"';
}

// Writes the settings file when its text changes. QSettings would take a
// lock, write a copy, sync it and rename it for every input; a plain write
// is enough here. QSettings keeps a file it has read while its size and
// time, in milliseconds, stay the same, so every version gets a time of its
// own.
void writeSettings(const QByteArray &settings)
{
    static QByteArray written;
    static QDateTime version = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    if (settings == written)
        return;
    QFile file(settingsPath);
    version = version.addSecs(1);
    FuzzInput::require(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
            && file.write(settings) == settings.size()
            && file.setFileTime(version, QFileDevice::FileModificationTime),
        "the settings file can be written");
    written = settings;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInput::dropMessages();
    FuzzInput::enterScratchDirectory({}, {});
    settingsPath = FuzzInput::enterHome(QByteArray());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    for (const QString &text : FuzzInput::texts(data, size)) {
        const QStringList fields = FuzzInput::fields(text);
        const QString titleFormat = fields.value(0);
        const QString path = fields.value(7);
        const bool switchGiven = fields.size() > 8;
        QByteArray settings = "[PlayList]\ntitle_format=" + iniValue(titleFormat) + '\n';
        if (switchGiven)
            settings += "load_metadata=" + iniValue(fields.at(8)) + '\n';
        writeSettings(settings);
        const bool useMetadata = !switchGiven || QVariant(fields.at(8)).toBool();
        const FileTag tag(tagFields(fields, 0));
        const QString tagTitle
            = useMetadata && !tag.isEmpty() ? modelTitle(titleFormat, tag, path) : QString();
        FakeDecoder::reset();
        FakeDecoder::setTag(path, tag);

        auto file = std::make_unique<MediaFile>(path);
        const bool asked = useMetadata && !isStream(path);
        FuzzInput::require(FakeDecoder::requests() == (asked ? QStringList{path} : QStringList()),
            "the tag is asked for exactly when the switch is on and the path is no stream");
        Answers expected = afterTitleStep({}, asked ? &tag : nullptr, tagTitle, useMetadata, path);
        requireAnswers(*file, expected, "the new entry's answers are the model's");

        // Renewing from the entry's own tag: an empty one is not kept.
        if (FakeDecoder::lastTag()) {
            file->updateTags(FakeDecoder::lastTag());
            expected = afterTitleStep(expected, tag.isEmpty() ? nullptr : &tag, tagTitle, useMetadata, path);
            requireAnswers(*file, expected, "after renewal from the own tag the answers are the model's");
        }

        // The entry answers from its own copy once the supplied tag is gone.
        auto supplied = std::make_unique<FileTag>(tagFields(fields, 1));
        const FileTag copy(*supplied);
        file->updateTags(supplied.get());
        supplied.reset();
        const QString copyTitle
            = useMetadata && !copy.isEmpty() ? modelTitle(titleFormat, copy, path) : QString();
        expected = afterTitleStep(expected, copy.isEmpty() ? nullptr : &copy, copyTitle, useMetadata, path);
        requireAnswers(*file, expected, "after renewal from a supplied tag the answers are the model's");

        // Renewal from the file asks for the tag unless the path is a stream,
        // and keeps it even when it is empty.
        file->updateTags();
        FuzzInput::require(FakeDecoder::requests().size() == int(asked) + int(!isStream(path)),
            "renewal from the file asks for the tag unless the path is a stream");
        if (!isStream(path))
            expected = afterTitleStep(expected, &tag, tagTitle, useMetadata, path);
        requireAnswers(*file, expected, "after renewal from the file the answers are the model's");
    }
    // A run that keeps memory is run again by libFuzzer to look for a leak:
    // the decoder's tags and requests go before the run ends.
    FakeDecoder::reset();
    return 0;
}
