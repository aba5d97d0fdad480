// SPDX-License-Identifier: MIT
// Writes a short WAV or MP3 file of silence and, when asked, tags in it: the
// samples of the demo, the tests and the benchmarks, made rather than stored.
// The MP3 files' ID3v2 tags are written byte by byte, so that they may be
// as large, as many-framed or as untruthful as a benchmark needs.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QtEndian>

#include <taglib/infotag.h>
#include <taglib/tstring.h>
#include <taglib/wavfile.h>

#include <algorithm>
#include <cstdio>

namespace {

// 8 kHz, mono, 8 bits: the smallest PCM that players and TagLib take as audio.
const quint32 sampleRate = 8000;
// Samples of 8 bits are unsigned in WAV, so silence is the midpoint 128, or 0x80, and not 0.
const quint16 bitsPerSample = 8;
const char silence = char(0x80);

// The type argument sets the width of the field: quint16 gives two bytes and quint32 four. Callers
// name it, because a bare literal such as 16 would be an int and take four.
template <typename Number> QByteArray littleEndian(Number value)
{
    QByteArray bytes(sizeof(Number), Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// An ID3v2 size: seven bits a byte.
QByteArray syncsafe(quint32 value)
{
    // Works from the highest group down and yields four bytes, so 28 bits fit. For example 257
    // gives 00 00 02 01, as 257 is 2 * 128 + 1.
    QByteArray bytes;
    for (int shift = 21; shift >= 0; shift -= 7)
        bytes.append(char((value >> shift) & 0x7f));
    return bytes;
}

// The header takes ten bytes: four of id, four of size and two of flags, all clear. The size
// counts the body alone.
QByteArray id3v2Frame(const char *id, const QByteArray &body)
{
    return id + syncsafe(quint32(body.size())) + QByteArray(2, 0) + body;
}

// An ID3v2.4 text frame in UTF-8; none for an empty text.
QByteArray textFrame(const char *id, const QString &text)
{
    // The leading byte 3 marks the text as UTF-8 and counts towards the frame's size, so "Song"
    // makes a body of 5 bytes.
    return text.isEmpty() ? QByteArray() : id3v2Frame(id, char(3) + text.toUtf8());
}

// An ID3v2.4 tag of the frames, declaring its body's size unless told another.
QByteArray id3v2Tag(const QByteArray &frames, qint64 declaredSize)
{
    // Any declared size from 0 up is taken as it is, even if it disagrees with the frames; a
    // negative one means the real size.
    const auto size = quint32(declaredSize >= 0 ? declaredSize : frames.size());
    // The explicit length of 6 keeps the two zero bytes, which would otherwise end the literal.
    // The size leaves out this ten-byte header.
    return QByteArray("ID3\x04\0\0", 6) + syncsafe(size) + frames;
}

// MPEG-1 layer III frames of silence, 128 kbit/s at 44.1 kHz: 26 ms each.
QByteArray mp3OfSilence(double seconds)
{
    // A frame at this rate has 144 * 128000 / 44100 bytes, rounded down to 417: the 4 of the
    // header and 413 zeros.
    const QByteArray frame = QByteArray("\xff\xfb\x90\x64", 4) + QByteArray(413, 0);
    // Each frame holds 1152 samples, so the length is rounded to whole frames: 2 seconds give
    // 76.56, hence 77 frames.
    return frame.repeated(qRound(seconds * 44100 / 1152));
}

QByteArray wavOfSilence(double seconds)
{
    // One byte per sample, so this is both the number of samples and of bytes: 2 seconds give
    // 16000. The limit of 3600 seconds in main keeps it at 28,800,000 at most, well within the
    // type.
    const auto dataSize = quint32(qRound(sampleRate * seconds));
    QByteArray wav;
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 8 + 16 of the format chunk and 8 of
    // the data chunk's header make 36, plus the samples.
    wav += "RIFF" + littleEndian<quint32>(36 + dataSize) + "WAVE";
    // The six fields below add up to these 16 bytes: 2 + 2 + 4 + 4 + 2 + 2. Their order and widths
    // are fixed by the format.
    wav += "fmt " + littleEndian<quint32>(16);
    wav += littleEndian<quint16>(1); // PCM
    wav += littleEndian<quint16>(1); // channels
    wav += littleEndian<quint32>(sampleRate);
    wav += littleEndian<quint32>(sampleRate * bitsPerSample / 8); // bytes per second
    wav += littleEndian<quint16>(bitsPerSample / 8); // bytes per frame
    wav += littleEndian<quint16>(bitsPerSample);
    wav += "data" + littleEndian<quint32>(dataSize);
    wav += QByteArray(int(dataSize), silence);
    return wav;
}

TagLib::String toTagLib(const QString &text)
{
    // The encoding is named because TagLib would otherwise read the bytes as Latin-1 and garble
    // text beyond ASCII.
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

// Reads the option's whole number, from 0 to highest, into value; false when
// it is no such number. An option not given leaves the value as it was.
bool readNumber(
    const QCommandLineParser &parser, const QCommandLineOption &option, qint64 highest, qint64 *value)
{
    // The parser's own default is not read here, so the caller's starting value is the one that
    // counts.
    if (!parser.isSet(option))
        return true;
    bool valid = false;
    *value = parser.value(option).toLongLong(&valid);
    // On failure value has already been overwritten, so the caller must not go on with it.
    return valid && *value >= 0 && *value <= highest;
}

int fail(const QString &message)
{
    // Returns the exit code as well, so that main can report and leave in one statement.
    std::fprintf(stderr, "makesample: %s\n", qPrintable(message));
    return EXIT_FAILURE;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes a WAV or MP3 file of silence with the given tags."));
    parser.addHelpOption();
    const QCommandLineOption seconds(QStringLiteral("seconds"),
        QStringLiteral("Length in seconds, to the millisecond."), QStringLiteral("n"), QStringLiteral("2"));
    const QCommandLineOption title(QStringLiteral("title"), QStringLiteral("Title."), QStringLiteral("text"));
    const QCommandLineOption artist(
        QStringLiteral("artist"), QStringLiteral("Artist."), QStringLiteral("text"));
    const QCommandLineOption album(QStringLiteral("album"), QStringLiteral("Album."), QStringLiteral("text"));
    const QCommandLineOption genre(QStringLiteral("genre"), QStringLiteral("Genre."), QStringLiteral("text"));
    const QCommandLineOption year(QStringLiteral("year"), QStringLiteral("Year."), QStringLiteral("n"));
    const QCommandLineOption track(
        QStringLiteral("track"), QStringLiteral("Track number."), QStringLiteral("n"));
    const QCommandLineOption info(
        QStringLiteral("info"), QStringLiteral("Write the tags as RIFF INFO rather than ID3v2."));
    const QCommandLineOption mp3(
        QStringLiteral("mp3"), QStringLiteral("Write MPEG audio after an ID3v2.4 tag rather than WAV."));
    const QCommandLineOption titleRepeat(QStringLiteral("title-repeat"),
        QStringLiteral("The title is the given one this many times over."), QStringLiteral("n"),
        QStringLiteral("1"));
    const QCommandLineOption pictureBytes(QStringLiteral("picture-bytes"),
        QStringLiteral("MP3: a front cover picture frame of this many bytes."), QStringLiteral("n"));
    const QCommandLineOption tinyFrames(QStringLiteral("tiny-frames"),
        QStringLiteral("MP3: this many more frames of one character each."), QStringLiteral("n"));
    const QCommandLineOption declaredTagSize(QStringLiteral("declared-tag-size"),
        QStringLiteral("MP3: the tag's header declares this size, whatever the tag holds."),
        QStringLiteral("bytes"));
    const QCommandLineOption sparseSize(QStringLiteral("sparse-size"),
        QStringLiteral("MP3: the file is extended to this size by a hole, which takes no room on disk."),
        QStringLiteral("bytes"));
    parser.addOptions({seconds, title, artist, album, genre, year, track, info, mp3, titleRepeat,
        pictureBytes, tinyFrames, declaredTagSize, sparseSize});
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The file to write."));
    // Ends the program itself for --help and for unknown options, so the code below sees only
    // known ones.
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        return fail(QStringLiteral("give one file to write"));
    const QString path = parser.positionalArguments().constFirst();

    bool valid = false;
    const double length = parser.value(seconds).toDouble(&valid);
    if (!valid || !(length >= 0 && length <= 3600))
        return fail(QStringLiteral("the length is a number of seconds up to 3600"));
    qint64 repeat = 1;
    // Here and for the declared size, -1 lies outside what readNumber accepts, so an option given
    // as 0 can be told from one not given.
    qint64 picture = -1; // none
    qint64 tiny = 0;
    qint64 declared = -1; // the true size
    qint64 sparse = 0;
    // Stops at the first bad number. The limit 0x0fffffff of the declared size is the largest
    // value that four bytes of seven bits can hold.
    if (!readNumber(parser, titleRepeat, 1 << 30, &repeat)
        || !readNumber(parser, pictureBytes, 1 << 30, &picture)
        || !readNumber(parser, tinyFrames, 1 << 26, &tiny)
        || !readNumber(parser, declaredTagSize, 0x0fffffff, &declared)
        || !readNumber(parser, sparseSize, qint64(1) << 40, &sparse))
        return fail(QStringLiteral("a count or size is out of range"));
    // The WAV branch makes no use of these, so giving one without --mp3 is an error rather than
    // being silently ignored.
    const QList<QCommandLineOption> mp3Options{pictureBytes, tinyFrames, declaredTagSize, sparseSize};
    if (!parser.isSet(mp3)
        && std::any_of(mp3Options.cbegin(), mp3Options.cend(),
            [&parser](const QCommandLineOption &option) { return parser.isSet(option); }))
        return fail(QStringLiteral("pictures, tiny frames, declared and sparse sizes are for --mp3"));
    // A count of 3 turns "Song" into "SongSongSong"; a count of 0 leaves an empty title, for which
    // textFrame writes no frame.
    const QString titleText = parser.value(title).repeated(qsizetype(repeat));

    QByteArray audio;
    if (parser.isSet(mp3)) {
        QByteArray frames = textFrame("TIT2", titleText) + textFrame("TPE1", parser.value(artist))
            + textFrame("TALB", parser.value(album)) + textFrame("TCON", parser.value(genre))
            + textFrame("TDRC", parser.value(year)) + textFrame("TRCK", parser.value(track));
        if (picture >= 0) {
            // The length of 14 is needed because the literal contains zero bytes: 1 for the
            // encoding, 11 for the type with its end, 1 for the picture kind and 1 for an empty
            // description. The frame's body is thus 14 bytes longer than the picture.
            const QByteArray header = QByteArray("\0image/jpeg\0\x03\0", 14);
            frames += id3v2Frame("APIC", header + QByteArray(int(picture), '\xa5'));
        }
        if (tiny > 0) // a subtitle "x"
            frames += id3v2Frame("TIT3", QByteArray("\0x", 2)).repeated(qsizetype(tiny));
        // The tag has to come first, since an ID3v2 header is looked for at the start of the file.
        audio = id3v2Tag(frames, declared) + mp3OfSilence(length);
    } else {
        audio = wavOfSilence(length);
    }
    QFile file(path);
    // Flushing before the resize brings out write errors while the file is still open, and puts
    // the data in place before the file grows. The resize can only lengthen the file: a sparse
    // size not above the written one is ignored.
    if (!file.open(QIODevice::WriteOnly) || file.write(audio) != audio.size() || !file.flush()
        || (sparse > audio.size() && !file.resize(sparse)))
        return fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    // Closed before TagLib opens the same path for itself below.
    file.close();

    const QList<QCommandLineOption> tagOptions{title, artist, album, genre, year, track};
    // MP3 tags are already in the bytes written, and a WAV file without any tag option stays bare,
    // with no empty tag added.
    if (parser.isSet(mp3)
        || std::none_of(tagOptions.cbegin(), tagOptions.cend(),
            [&parser](const QCommandLineOption &option) { return parser.isSet(option); }))
        return EXIT_SUCCESS;
    TagLib::RIFF::WAV::File wavFile(QFile::encodeName(path).constData());
    // The two calls return different tag classes, so the cast gives both branches the common base
    // type. The pointer belongs to wavFile and must not be deleted.
    TagLib::Tag *tag = parser.isSet(info) ? static_cast<TagLib::Tag *>(wavFile.InfoTag()) : wavFile.tag();
    if (!wavFile.isValid() || !tag)
        return fail(QStringLiteral("TagLib cannot read %1").arg(path));
    // All six fields are set, whichever options were given; an option left out gives an empty
    // text.
    tag->setTitle(toTagLib(titleText));
    tag->setArtist(toTagLib(parser.value(artist)));
    tag->setAlbum(toTagLib(parser.value(album)));
    tag->setGenre(toTagLib(parser.value(genre)));
    // A missing or non-numeric year or track becomes 0, which TagLib treats as not set.
    tag->setYear(parser.value(year).toUInt());
    tag->setTrack(parser.value(track).toUInt());
    // Saves just the kind of tag filled above, so the file carries either INFO or ID3v2.
    if (!wavFile.save(parser.isSet(info) ? TagLib::RIFF::WAV::File::Info : TagLib::RIFF::WAV::File::ID3v2))
        return fail(QStringLiteral("cannot write the tags of %1").arg(path));
    return EXIT_SUCCESS;
}
