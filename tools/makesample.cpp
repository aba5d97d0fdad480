// Writes a short WAV file of silence and, when asked, tags in it: the samples
// of the demo and of the tests, made rather than stored.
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
const quint16 bitsPerSample = 8;
const char silence = char(0x80);

template <typename Number> QByteArray littleEndian(Number value)
{
    QByteArray bytes(sizeof(Number), Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray wavOfSilence(double seconds)
{
    const auto dataSize = quint32(qRound(sampleRate * seconds));
    QByteArray wav;
    wav += "RIFF" + littleEndian<quint32>(36 + dataSize) + "WAVE";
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
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

int fail(const QString &message)
{
    std::fprintf(stderr, "makesample: %s\n", qPrintable(message));
    return EXIT_FAILURE;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes a WAV file of silence with the given tags."));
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
    parser.addOptions({seconds, title, artist, album, genre, year, track, info});
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The WAV file to write."));
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        return fail(QStringLiteral("give one file to write"));
    const QString path = parser.positionalArguments().constFirst();

    bool valid = false;
    const double length = parser.value(seconds).toDouble(&valid);
    if (!valid || !(length >= 0 && length <= 3600))
        return fail(QStringLiteral("the length is a number of seconds up to 3600"));
    QFile file(path);
    const QByteArray wav = wavOfSilence(length);
    if (!file.open(QIODevice::WriteOnly) || file.write(wav) != wav.size() || !file.flush())
        return fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    file.close();

    const QList<QCommandLineOption> tagOptions{title, artist, album, genre, year, track};
    if (std::none_of(tagOptions.cbegin(), tagOptions.cend(),
            [&parser](const QCommandLineOption &option) { return parser.isSet(option); }))
        return EXIT_SUCCESS;
    TagLib::RIFF::WAV::File wavFile(QFile::encodeName(path).constData());
    TagLib::Tag *tag = parser.isSet(info) ? static_cast<TagLib::Tag *>(wavFile.InfoTag()) : wavFile.tag();
    if (!wavFile.isValid() || !tag)
        return fail(QStringLiteral("TagLib cannot read %1").arg(path));
    tag->setTitle(toTagLib(parser.value(title)));
    tag->setArtist(toTagLib(parser.value(artist)));
    tag->setAlbum(toTagLib(parser.value(album)));
    tag->setGenre(toTagLib(parser.value(genre)));
    tag->setYear(parser.value(year).toUInt());
    tag->setTrack(parser.value(track).toUInt());
    if (!wavFile.save(parser.isSet(info) ? TagLib::RIFF::WAV::File::Info : TagLib::RIFF::WAV::File::ID3v2))
        return fail(QStringLiteral("cannot write the tags of %1").arg(path));
    return EXIT_SUCCESS;
}
