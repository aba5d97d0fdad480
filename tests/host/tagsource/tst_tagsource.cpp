// SPDX-License-Identifier: MIT
// The host's TagLib tag source on real tags that makesample writes and on
// hostile files made here: nesting that would overflow TagLib's stack, ASF
// attribute lists longer than their files, a huge sparse file, huge text
// fields, nonsense lengths, tags larger than their files, paths that are no
// regular file, and files that the system does not let it read. Its calls of
// pread and malloc_trim are wrapped, so that a test can count them and make
// a read fail, come back short or be interrupted.
#include "decoder.h"
#include "filetag.h"
#include "handedtagfile.h"
#include "messagelog.h"
#include "nestingscan.h"
#include "programrun.h"
#include "readonlyfile.h"
#include "taglibmessages.h"
#include "tagreaderror.h"
#include "tagstream.h"

#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstdio>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How the wrapped pread answers while watched: the calls are counted with the
// furthest byte that one asks for, the first `interruptions` fail as a signal
// interrupts them, each reads at most `mostBytes` (0: all it asks for), and
// with a `failure` every later call at `failsFrom` or after fails with that
// error number.
struct PreadInjection
{
    bool watched = false;
    int calls = 0;
    qint64 furthest = 0;
    int interruptions = 0;
    size_t mostBytes = 0;
    int failure = 0;
    qint64 failsFrom = 0;
};
PreadInjection preads;

// Whether fdopen fails for want of memory; TagLib calls it from its own
// library, where the linker's wrapping does not reach, so the test defines
// fdopen itself.
bool fdopenFails = false;

// The calls of malloc_trim, on any thread.
std::atomic<int> mallocTrims{0};

// One read of a stream.
struct Read
{
    qint64 offset;
    unsigned long length;
};
using Reads = QList<Read>;

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

template <typename Number> QByteArray littleEndian(Number value)
{
    QByteArray bytes(int(sizeof value), Qt::Uninitialized);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray syncsafe(quint32 value)
{
    QByteArray bytes;
    for (int shift = 21; shift >= 0; shift -= 7)
        bytes.append(char((value >> shift) & 0x7f));
    return bytes;
}

QByteArray mp4Box(const char *name, const QByteArray &body)
{
    return bigEndian32(quint32(8 + body.size())) + name + body;
}

QByteArray fileType()
{
    return mp4Box("ftyp", QByteArray("M4A \0\0\0\0", 8));
}

// An M4A file with a title, its "meta" box in the ISO form or, without
// version and flags, in the QuickTime form.
QByteArray m4aWithTitle(const QByteArray &title, bool quickTimeMeta)
{
    const QByteArray item = mp4Box("\xa9nam", mp4Box("data", bigEndian32(1) + bigEndian32(0) + title));
    const QByteArray handler = mp4Box("hdlr", QByteArray(8, 0) + "mdirappl" + QByteArray(9, 0));
    const QByteArray version = quickTimeMeta ? QByteArray() : QByteArray(4, 0);
    const QByteArray meta = mp4Box("meta", version + handler + mp4Box("ilst", item));
    return fileType() + mp4Box("moov", mp4Box("udta", meta));
}

// Containers, each holding the next and nothing else: the headers of all come
// first, each sized to hold the rest, so that a deep chain is cheap to make.
QByteArray nested(int depth, int headerSize, const QByteArray &innermost,
    const std::function<QByteArray(quint32 restSize)> &header)
{
    std::vector<QByteArray> headers(static_cast<size_t>(depth));
    quint32 rest = quint32(innermost.size());
    for (int level = depth - 1; level >= 0; --level) {
        headers[size_t(level)] = header(rest);
        rest += quint32(headerSize);
    }
    QByteArray bytes;
    bytes.reserve(int(rest));
    for (const QByteArray &part : headers)
        bytes += part;
    return bytes + innermost;
}

QByteArray nestedBoxes(int depth)
{
    return fileType()
        + nested(depth, 8, QByteArray(), [](quint32 rest) { return bigEndian32(8 + rest) + "moov"; });
}

QByteArray id3v2Frame(const char *id, const QByteArray &body, char formatFlags = 0)
{
    return id + syncsafe(quint32(body.size())) + char(0) + formatFlags + body;
}

QByteArray id3v2Tag(const QByteArray &frames)
{
    return QByteArray("ID3\x04\0\0", 6) + syncsafe(quint32(frames.size())) + frames;
}

// An ID3v2 tag whose header declares the largest size there is, 256 MiB.
QByteArray id3v2TagDeclaringAll(const QByteArray &frames)
{
    return QByteArray("ID3\x04\0\0", 6) + syncsafe(0x0fffffff) + frames;
}

QByteArray latin1Text(const QByteArray &text)
{
    return char(0) + text;
}

// Chapter frames, or table-of-contents frames, each embedding the next.
QByteArray nestedChapterFrames(const char *id, int depth)
{
    const bool chapter = qstrcmp(id, "CHAP") == 0;
    // Element id "a", then the times of a chapter or the flags, count and
    // child id of a table of contents.
    const QByteArray fields = chapter ? QByteArray("a\0", 2) + QByteArray(16, 0)
                                      : QByteArray("a\0\x03\x01"
                                                   "a\0",
                                          6);
    const QByteArray title = id3v2Frame("TIT2", latin1Text("deep"));
    return nested(depth, 10 + fields.size(), title, [&](quint32 rest) {
        return id + syncsafe(quint32(fields.size()) + rest) + QByteArray(2, 0) + fields;
    });
}

// Silent MPEG-1 layer III frames, 128 kbit/s at 44.1 kHz: 26 ms each.
QByteArray mpegFrames(int count)
{
    const QByteArray frame = QByteArray("\xff\xfb\x90\x64", 4) + QByteArray(413, 0);
    return frame.repeated(count);
}

QByteArray oggPage(char headerType, qint64 granule, quint32 sequence, const QByteArray &packet)
{
    QByteArray page("OggS\0", 5);
    page += headerType;
    QByteArray numbers(16, Qt::Uninitialized);
    qToLittleEndian(granule, numbers.data());
    qToLittleEndian(quint32(1), numbers.data() + 8);
    qToLittleEndian(sequence, numbers.data() + 12);
    page += numbers + QByteArray(4, 0); // TagLib does not check the checksum
    page += char(1) + QByteArray(1, char(packet.size())) + packet;
    return page;
}

// An Opus stream of three pages whose last granule position is the given one.
QByteArray opusEndingAt(qint64 granule)
{
    const QByteArray head = QByteArray("OpusHead\x01\x02\0\0\x80\xbb\0\0\0\0\0", 19);
    const QByteArray tags = QByteArray("OpusTags\4\0\0\0test\0\0\0\0", 20);
    return oggPage(2, 0, 0, head) + oggPage(0, 0, 1, tags) + oggPage(4, granule, 2, "\xf8\xff\xfe");
}

// A RIFF file with one more chunk at its end.
QByteArray withChunk(QByteArray wav, const char *name, const QByteArray &body)
{
    wav += name + littleEndian(quint32(body.size())) + body;
    qToLittleEndian(quint32(wav.size() - 8), wav.data() + 4);
    return wav;
}

// A WAV file without samples, 8 kHz mono PCM, with the given chunk after its own.
QByteArray emptyWavWith(const char *name, const QByteArray &body)
{
    const QByteArray format("\x01\0\x01\0\x40\x1f\0\0\x40\x1f\0\0\x01\0\x08\0", 16);
    const QByteArray wav
        = withChunk(withChunk(QByteArray("RIFF\0\0\0\0WAVE", 12), "fmt ", format), "data", {});
    return withChunk(wav, name, body);
}

// A RIFF INFO list with a title: a chunk of an even size.
QByteArray infoList(const QByteArray &title)
{
    const QByteArray text = title + QByteArray(2 - title.size() % 2, 0);
    return "INFOINAM" + littleEndian(quint32(text.size())) + text;
}

// An AIFF file without samples, with an ID3v2 chunk.
QByteArray aiffWith(QByteArray id3v2)
{
    if (id3v2.size() % 2)
        id3v2 += '\0';
    const QByteArray common = QByteArray("\0\x01\0\0\0\0\0\x08\x40\x0e\xac\x44\0\0\0\0\0\0", 18);
    const QByteArray chunks
        = "AIFFCOMM" + bigEndian32(18) + common + "ID3 " + bigEndian32(quint32(id3v2.size())) + id3v2;
    return "FORM" + bigEndian32(quint32(chunks.size())) + chunks;
}

const QByteArray asfHeader("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
const QByteArray asfContentDescription(
    "\x33\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
const QByteArray asfExtendedContentDescription(
    "\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50", 16);
const QByteArray asfHeaderExtension("\xB5\x03\xBF\x5F\x2E\xA9\xCF\x11\x8E\xE3\x00\xC0\x0C\x20\x53\x65", 16);
const QByteArray asfMetadataLibrary("\x94\x1C\x23\x44\x98\x94\xD1\x49\xA1\x41\x1D\x13\x4E\x45\x70\x54", 16);

QByteArray asfObject(const QByteArray &guid, const QByteArray &body)
{
    return guid + littleEndian(quint64(24 + body.size())) + body;
}

QByteArray utf16Text(const QString &text)
{
    const QByteArray bytes(reinterpret_cast<const char *>(text.utf16()), int(text.size()) * 2);
    return bytes + QByteArray(2, 0);
}

// An ASF file of no length, with the file and stream properties that TagLib
// requires and then the given objects.
QByteArray asfWith(const QByteArray &objects)
{
    const QByteArray fileProperties
        = asfObject(QByteArray("\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16),
            QByteArray(80, 0));
    const QByteArray streamProperties
        = asfObject(QByteArray("\x91\x07\xDC\xB7\xB7\xA9\xCF\x11\x8E\xE6\x00\xC0\x0C\x20\x53\x65", 16),
            QByteArray(78, 0));
    const QByteArray all = fileProperties + streamProperties + objects;
    int count = 0;
    for (int at = 0; at < all.size(); at += int(qFromLittleEndian<quint64>(all.constData() + at + 16)))
        ++count;
    return asfHeader + littleEndian(quint64(30 + all.size())) + littleEndian(quint32(count)) + "\x01\x02"
        + all;
}

// An ASF file titled by its content description, with an album in its
// extended content description: the last object, its one attribute ending
// where the file ends.
QByteArray asfWithTitleAndAlbum()
{
    const QByteArray title = utf16Text(QStringLiteral("Song"));
    const QByteArray description
        = asfObject(asfContentDescription, littleEndian(quint16(title.size())) + QByteArray(8, 0) + title);
    const QByteArray name = utf16Text(QStringLiteral("WM/AlbumTitle"));
    const QByteArray album = utf16Text(QStringLiteral("Album"));
    const QByteArray attribute = littleEndian(quint16(name.size())) + name + littleEndian(quint16(0))
        + littleEndian(quint16(album.size())) + album;
    return asfWith(
        description + asfObject(asfExtendedContentDescription, littleEndian(quint16(1)) + attribute));
}

QString tooLong(const QString &text)
{
    return text.repeated(Decoder::maxFieldLength / text.size() + 7);
}

std::unique_ptr<FileTag> tagOf(const QString &path)
{
    return std::unique_ptr<FileTag>(Decoder::createTag(path));
}

// Runs work with every descriptor the process may open taken: the soft
// limit lowered to the lowest free one, and put back after.
void withNoDescriptorLeft(const std::function<void()> &work)
{
    rlimit limit = {};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    QVERIFY(lowestFree >= 0);
    ::close(lowestFree);
    rlimit none = limit;
    none.rlim_cur = rlim_t(lowestFree);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &none), 0);
    work();
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &limit), 0);
}

// Runs work with the files checked as the user nobody's, whom mode 0 keeps
// out, on this thread alone: root's checks are made so only for the file
// system user id. False, doing nothing, when the test cannot take that id.
bool asNobody(const std::function<void()> &work)
{
    const uid_t nobody = 65534;
    if (geteuid() != 0) {
        work();
        return true;
    }
    setfsuid(nobody);
    // The call gives the id in force; an invalid one changes nothing.
    if (uid_t(setfsuid(uid_t(-1))) != nobody)
        return false;
    work();
    setfsuid(0);
    return true;
}

QString describe(const FileTag *tag)
{
    if (!tag)
        return QStringLiteral("no tag");
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
        .arg(tag->title().left(40), tag->artist().left(40), tag->album(), tag->genre())
        .arg(tag->year())
        .arg(tag->track())
        .arg(tag->length());
}

} // namespace

Q_DECLARE_METATYPE(Reads)

extern "C" ssize_t __real_pread(int descriptor, void *buffer, size_t size, off_t offset);

extern "C" ssize_t __wrap_pread(int descriptor, void *buffer, size_t size, off_t offset)
{
    if (!preads.watched)
        return __real_pread(descriptor, buffer, size, offset);
    ++preads.calls;
    preads.furthest = std::max(preads.furthest, qint64(offset) + qint64(size));
    if (preads.interruptions > 0) {
        --preads.interruptions;
        errno = EINTR;
        return -1;
    }
    if (preads.failure != 0 && offset >= preads.failsFrom) {
        errno = preads.failure;
        return -1;
    }
    return __real_pread(
        descriptor, buffer, preads.mostBytes ? std::min(size, preads.mostBytes) : size, offset);
}

extern "C" FILE *fdopen(int descriptor, const char *mode) noexcept
{
    if (fdopenFails) {
        errno = ENOMEM;
        return nullptr;
    }
    using Fdopen = FILE *(*)(int, const char *);
    static const auto systemFdopen = reinterpret_cast<Fdopen>(dlsym(RTLD_NEXT, "fdopen"));
    return systemFdopen(descriptor, mode);
}

extern "C" int __real_malloc_trim(size_t pad);

extern "C" int __wrap_malloc_trim(size_t pad)
{
    ++mallocTrims;
    return __real_malloc_trim(pad);
}

class TestTagSource : public QObject
{
    Q_OBJECT

private slots:
    void init();
    // First: ThreadSanitizer cannot follow threads that a process starts
    // after it has started another program, as makesample rows do.
    void concurrentReadsMatchSequentialOnes();
    void toldUnreadableFromUntagged_data();
    void toldUnreadableFromUntagged();
    void readsTags_data();
    void readsTags();
    void refusesFilesTagLibCannotSurvive_data();
    void refusesFilesTagLibCannotSurvive();
    void noTagFromWhatIsNoRegularFile_data();
    void noTagFromWhatIsNoRegularFile();
    void boundsTextFields_data();
    void boundsTextFields();
    void tagLibMessagesBecomeWarnings();
    void streamIsTheFileAsOpened();
    void streamThatCannotOpenSaysWhy();
    void streamHoldsBackDeepChaptersOfId3v2Alone_data();
    void streamHoldsBackDeepChaptersOfId3v2Alone();
    void streamEndsShortAndExhausted();
    void streamReadsThroughItsWindow_data();
    void streamReadsThroughItsWindow();
    void streamFailsWhereItsReadDoes();
    void systemAnswersToTheReads_data();
    void systemAnswersToTheReads();
    void memoryGoesBackAfterLargeTags_data();
    void memoryGoesBackAfterLargeTags();
    void handedFileIsTheOneRead();

private:
    QString makeSample(const QString &name, const QStringList &arguments);
    QString write(const QString &name, const QByteArray &bytes);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestTagSource::init()
{
    preads = {};
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestTagSource::makeSample(const QString &name, const QStringList &arguments)
{
    const QString path = m_dir->filePath(name);
    const ProgramRun run = runProgram(QStringLiteral(MAKESAMPLE_PATH), arguments + QStringList{path});
    if (!run.finished || run.exitCode != 0)
        qFatal("makesample failed: %s", describe(run).constData());
    return path;
}

QString TestTagSource::write(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(name);
    writeFile(path, bytes);
    return path;
}

void TestTagSource::readsTags_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("makesample"); // empty: the bytes below
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    const QStringList full{QStringLiteral("--title=Tïtle"), QStringLiteral("--artist=Artist"),
        QStringLiteral("--album=Album"), QStringLiteral("--genre=Genre"), QStringLiteral("--year=1999"),
        QStringLiteral("--track=7"), QStringLiteral("--seconds=3")};
    QTest::newRow("wav, ID3v2") << "a.wav" << full << QByteArray() << "Tïtle|Artist|Album|Genre|1999|7|3";
    QTest::newRow("wav, RIFF INFO") << "a.wav" << full + QStringList{QStringLiteral("--info")} << QByteArray()
                                    << "Tïtle|Artist|Album|Genre|1999|7|3";
    QTest::newRow("0.6 s rounds up") << "a.wav" << QStringList{QStringLiteral("--seconds=0.6")}
                                     << QByteArray() << "||||0|0|1";
    QTest::newRow("half a second rounds up")
        << "a.wav" << QStringList{QStringLiteral("--seconds=1.5")} << QByteArray() << "||||0|0|2";
    QTest::newRow("0.4 s rounds down")
        << "a.wav" << QStringList{QStringLiteral("--seconds=0.4")} << QByteArray() << "||||0|0|0";
    QTest::newRow("mp3, ID3v2") << "a.mp3" << QStringList()
                                << id3v2Tag(id3v2Frame("TIT2", latin1Text("Song"))) + mpegFrames(40)
                                << "Song||||0|0|1";
    QTest::newRow("m4a") << "a.m4a" << QStringList() << m4aWithTitle("Song", false) << "Song||||0|0|0";
    QTest::newRow("m4a, QuickTime meta")
        << "a.m4a" << QStringList() << m4aWithTitle("Song", true) << "Song||||0|0|0";
    QTest::newRow("m4a, no extension to tell")
        << "a.bin" << QStringList() << m4aWithTitle("Song", false) << "Song||||0|0|0";
    // Chapters as real files have them: a table of contents and chapters,
    // each with a title of its own.
    const QByteArray chapters = nestedChapterFrames("CTOC", 1) + nestedChapterFrames("CHAP", 1).repeated(2);
    QTest::newRow("mp3, chapters") << "a.mp3" << QStringList()
                                   << id3v2Tag(id3v2Frame("TIT2", latin1Text("Song")) + chapters)
            + mpegFrames(40) << "Song||||0|0|1";
    // TagLib takes what the file holds of the tag, and the audio for a part
    // of it: there is none after it.
    QTest::newRow("mp3, tag declared larger than the file")
        << "a.mp3" << QStringList()
        << id3v2TagDeclaringAll(id3v2Frame("TIT2", latin1Text("Song"))) + mpegFrames(40) << "Song||||0|0|0";
    QTest::newRow("wma") << "a.wma" << QStringList() << asfWithTitleAndAlbum() << "Song||Album||0|0|0";
    QTest::newRow("opus") << "a.opus" << QStringList() << opusEndingAt(96000) << "||||0|0|2";
    QTest::newRow("opus, nonsense length")
        << "a.opus" << QStringList() << opusEndingAt(qint64(1) << 62) << "||||0|0|0";
}

void TestTagSource::readsTags()
{
    QFETCH(QString, name);
    QFETCH(QStringList, makesample);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    const QString path = makesample.isEmpty() ? write(name, bytes) : makeSample(name, makesample);
    const MessageLog log;
    const auto tag = tagOf(path);
    QCOMPARE(describe(tag.get()), expected);
    QCOMPARE(log.messages(), QStringList());
}

void TestTagSource::refusesFilesTagLibCannotSurvive_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("sparseSize");
    QTest::addColumn<QString>("reason");

    const QString boxes = QStringLiteral("its boxes nest too deep");
    const QString chapters = QStringLiteral("its chapter frames nest too deep");
    // Deep enough to overflow TagLib's stack, unguarded.
    QTest::newRow("m4a, 80,000 boxes") << "a.m4a" << nestedBoxes(80000) << qint64(0) << boxes;
    QTest::newRow("one box too many") << "a.m4a" << nestedBoxes(33) << qint64(0) << boxes;
    QTest::newRow("boxes, no extension to tell") << "a.bin" << nestedBoxes(80000) << qint64(0) << boxes;
    const QByteArray deepChapters = id3v2Tag(nestedChapterFrames("CHAP", 100000)) + mpegFrames(4);
    QTest::newRow("mp3, 100,000 chapters") << "a.mp3" << deepChapters << qint64(0) << chapters;
    QTest::newRow("mp3, 100,000 tables of contents")
        << "a.mp3" << id3v2Tag(nestedChapterFrames("CTOC", 100000)) + mpegFrames(4) << qint64(0) << chapters;
    QTest::newRow("mp3, chapters after junk")
        << "a.mp3" << QByteArray(3000, 0) + deepChapters << qint64(0) << chapters;
    QTest::newRow("chapters, no extension to tell") << "a.bin" << deepChapters << qint64(0) << chapters;
    QTest::newRow("wav, chapters in its ID3v2 chunk")
        << "a.wav" << emptyWavWith("id3 ", id3v2Tag(nestedChapterFrames("CHAP", 100000))) << qint64(0)
        << chapters;
    QTest::newRow("aiff, chapters in its ID3v2 chunk")
        << "a.aiff" << aiffWith(id3v2Tag(nestedChapterFrames("CHAP", 100000))) << qint64(0) << chapters;
    QTest::newRow("tta, chapters before the stream")
        << "a.tta" << deepChapters + "TTA1" + QByteArray(18, 0) << qint64(0) << chapters;
    QTest::newRow("flac, chapters before the stream")
        << "a.flac" << deepChapters + "fLaC" << qint64(0) << chapters;
    QTest::newRow("one chapter too many")
        << "a.mp3" << id3v2Tag(nestedChapterFrames("CHAP", 33)) + mpegFrames(4) << qint64(0) << chapters;
    // Compressed frames could hide any depth.
    QTest::newRow("compressed chapter")
        << "a.mp3" << id3v2Tag(id3v2Frame("CHAP", QByteArray(20, 0), 0x08)) + mpegFrames(4) << qint64(0)
        << chapters;
    // TagLib would read each attribute, on past the end of the file.
    const QString attributes = QStringLiteral("it declares more attributes than it holds");
    const QByteArray manyAttributes
        = asfWith(asfObject(asfExtendedContentDescription, littleEndian(quint16(65535)) + QByteArray(16, 0)));
    QTest::newRow("wma, 65,535 attributes in 16 bytes")
        << "a.wma" << manyAttributes << qint64(0) << attributes;
    QTest::newRow("attributes, no extension to tell") << "a.bin" << manyAttributes << qint64(0) << attributes;
    // The least an attribute takes is 6 bytes.
    QTest::newRow("wma, two attributes in 11 bytes")
        << "a.wma"
        << asfWith(asfObject(asfExtendedContentDescription, littleEndian(quint16(2)) + QByteArray(11, 0)))
        << qint64(0) << attributes;
    // The least an attribute of the metadata library takes is 12 bytes.
    const QByteArray library = asfObject(asfMetadataLibrary, littleEndian(quint16(2)) + QByteArray(23, 0));
    QTest::newRow("wma, two library attributes in 23 bytes")
        << "a.wma"
        << asfWith(asfObject(
               asfHeaderExtension, QByteArray(18, 0) + littleEndian(quint32(library.size())) + library))
        << qint64(0) << attributes;
    // Without a mark to find, TagLib would scan all 4 GiB at about 10 MB/s.
    QTest::newRow("sparse 4 GiB of zeros")
        << "a.mp3" << QByteArray() << (qint64(4) << 30) << QStringLiteral("it takes too many reads");
}

void TestTagSource::refusesFilesTagLibCannotSurvive()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, sparseSize);
    QFETCH(QString, reason);
    const QString path = write(name, bytes);
    if (sparseSize)
        QVERIFY(QFile::resize(path, sparseSize));
    const MessageLog log;
    const auto tag = tagOf(path);
    // A TagLib that bounds the nesting itself survives the file unguarded.
    const bool tagLibBoundsIt = (reason.contains(QLatin1String("boxes")) && NestingScan::tagLibBoundsMp4)
        || (reason.contains(QLatin1String("chapter")) && NestingScan::tagLibBoundsId3v2);
    if (tagLibBoundsIt) {
        QCOMPARE(log.messages(), QStringList());
        return;
    }
    QCOMPARE(describe(tag.get()), QStringLiteral("no tag"));
    QCOMPARE(
        log.messages(), MessageLog::warnings({QStringLiteral("No tags read from %1: %2").arg(path, reason)}));
}

void TestTagSource::noTagFromWhatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO without a writer") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("missing") << "missing";
    QTest::newRow("a file taken for a folder") << "through a file";
    QTest::newRow("device") << "device";
}

void TestTagSource::noTagFromWhatIsNoRegularFile()
{
    QFETCH(QString, kind);
    QString path = m_dir->filePath(QStringLiteral("a.mp3"));
    if (kind == QLatin1String("fifo"))
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));
    else if (kind == QLatin1String("through a file"))
        path = write(QStringLiteral("a.mp3"), mpegFrames(4)) + QStringLiteral("/b.mp3");
    else if (kind == QLatin1String("device"))
        path = QStringLiteral("/dev/zero");
    const MessageLog log;
    QCOMPARE(describe(tagOf(path).get()), QStringLiteral("no tag"));
    // A name that leads to no regular file is no failure to read one.
    QCOMPARE(TagReadError::last(), 0);
    QCOMPARE(log.messages(), QStringList());
}

void TestTagSource::toldUnreadableFromUntagged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("systemError"); // 0: the file's own answer

    const QByteArray song = id3v2Tag(id3v2Frame("TIT2", latin1Text("Song"))) + mpegFrames(40);
    QTest::newRow("tagged") << song << "as it is"
                            << "Song||||0|0|1" << 0;
    QTest::newRow("untagged, no audio") << QByteArray("not audio at all\n") << "as it is"
                                        << "||||0|0|0" << 0;
    QTest::newRow("no descriptor left") << song << "no descriptor left"
                                        << "no tag" << EMFILE;
    QTest::newRow("not readable by its user") << song << "as nobody"
                                              << "no tag" << EACCES;
}

// A null tag says nothing of why; the tag source tells the system's failures
// apart from the files' own answers, for the thread and the call.
void TestTagSource::toldUnreadableFromUntagged()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, condition);
    QFETCH(QString, expected);
    QFETCH(int, systemError);
    const QString path = write(QStringLiteral("a.mp3"), bytes);
    const MessageLog log;
    std::unique_ptr<FileTag> tag;
    int error = -1;
    const auto read = [&] {
        tag = tagOf(path);
        error = TagReadError::last();
    };
    if (condition == QLatin1String("no descriptor left")) {
        withNoDescriptorLeft(read);
    } else if (condition == QLatin1String("as nobody")) {
        QVERIFY(QFile::setPermissions(path, {}));
        if (!asNobody(read))
            QSKIP("the test cannot check files as another user");
    } else {
        read();
    }
    QCOMPARE(describe(tag.get()), expected);
    QCOMPARE(error, systemError);
    QCOMPARE(log.messages(), QStringList());

    int onAnotherThread = -1;
    std::thread([&onAnotherThread] { onAnotherThread = TagReadError::last(); }).join();
    QCOMPARE(onAnotherThread, 0);
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
    tagOf(path);
    QCOMPARE(TagReadError::last(), 0);
}

void TestTagSource::boundsTextFields_data()
{
    QTest::addColumn<QByteArray>("frames");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("artist");

    const QString latin = tooLong(QStringLiteral("a"));
    QTest::newRow("Latin-1 title") << id3v2Frame("TIT2", latin1Text(latin.toLatin1()))
                                   << latin.left(Decoder::maxFieldLength) << QString();
    // One unit before the cut, then pairs: the cut would split a pair.
    const QString pairs = QStringLiteral("a") + tooLong(QStringLiteral("\U0001F3B5"));
    QByteArray utf8Frames = id3v2Frame("TPE1", char(3) + pairs.toUtf8());
    QTest::newRow("UTF-8 artist, pairs kept whole")
        << utf8Frames << QString() << pairs.left(Decoder::maxFieldLength - 1);
}

void TestTagSource::boundsTextFields()
{
    QFETCH(QByteArray, frames);
    QFETCH(QString, title);
    QFETCH(QString, artist);
    const auto tag = tagOf(write(QStringLiteral("a.mp3"), id3v2Tag(frames) + mpegFrames(4)));
    QVERIFY(tag);
    QCOMPARE(tag->title(), title);
    QCOMPARE(tag->artist(), artist);
}

// Each thread reads every file with TagLib objects of its own; the answers
// are those of one thread reading them in turn.
void TestTagSource::concurrentReadsMatchSequentialOnes()
{
    QStringList paths;
    for (int i = 0; i < 8; ++i) {
        const QByteArray number = QByteArray::number(i);
        const QByteArray tag = id3v2Tag(
            id3v2Frame("TIT2", latin1Text("Track " + number)) + id3v2Frame("TPE1", latin1Text("Artist")));
        paths << write(
            QStringLiteral("%1.mp3").arg(i), tag + nestedChapterFrames("CHAP", 1) + mpegFrames(40 * i + 1));
        paths << write(QStringLiteral("%1.wav").arg(i), emptyWavWith("id3 ", tag));
        paths << write(QStringLiteral("info%1.wav").arg(i), emptyWavWith("LIST", infoList("Info " + number)));
        paths << write(QStringLiteral("%1.m4a").arg(i), m4aWithTitle("Song " + number, i % 2));
        paths << write(QStringLiteral("%1.opus").arg(i), opusEndingAt(48000 * i));
    }
    // Tags so large that the threads take turns to read them.
    for (int i = 0; i < 2; ++i) {
        const QByteArray title = id3v2Frame("TIT2", latin1Text("Large " + QByteArray::number(i)));
        const QByteArray data = id3v2Frame("PRIV", QByteArray("owner\0", 6) + QByteArray(9 << 20, 'x'));
        paths << write(QStringLiteral("large%1.mp3").arg(i), id3v2Tag(title + data) + mpegFrames(40));
    }
    QStringList sequential;
    for (const QString &path : paths)
        sequential << describe(tagOf(path).get());
    QVERIFY(!sequential.contains(QStringLiteral("no tag")));
    QCOMPARE(sequential.mid(0, 3),
        QStringList({"Track 0|Artist|||0|0|0", "Track 0|Artist|||0|0|0", "Info 0||||0|0|0"}));

    const int threadCount = 6;
    std::vector<QStringList> concurrent(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&paths, &concurrent, t] {
            // Each thread starts at another file, so that they meet on all.
            for (int i = 0; i < paths.size(); ++i)
                concurrent[size_t(t)] << describe(tagOf(paths.at((i + t * 7) % paths.size())).get());
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < threadCount; ++t) {
        QStringList expected;
        for (int i = 0; i < paths.size(); ++i)
            expected << sequential.at((i + t * 7) % paths.size());
        QCOMPARE(concurrent[size_t(t)], expected);
    }
}

// TagLib's diagnostics reach the host as Qt warnings, which the host escapes
// and quiets as its own. Debian's TagLib is built without them, so the
// listener is called as TagLib calls it.
void TestTagSource::tagLibMessagesBecomeWarnings()
{
    TagLibMessages listener;
    const MessageLog log;
    listener.printMessage(TagLib::String("TagLib: ID3v2 frame \x1b[2J too large\n"));
    listener.printMessage(TagLib::String("TagLib: no line break"));
    QCOMPARE(log.messages(),
        MessageLog::warnings({QStringLiteral("TagLib: ID3v2 frame \x1b[2J too large"),
            QStringLiteral("TagLib: no line break")}));
}

QTEST_GUILESS_MAIN(TestTagSource)
// The stream reads the file as large as it was when opened, whatever it
// holds by then, and never asks the system for its size.
void TestTagSource::streamIsTheFileAsOpened()
{
    QByteArray bytes;
    for (int index = 0; index < 100; ++index)
        bytes.append(char('a' + index % 26));
    const QString path = write(QStringLiteral("grown.bin"), bytes);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    TagStream stream(fd, QFile::encodeName(path), 60);
    QCOMPARE(stream.length(), 60L);
    QCOMPARE(QByteArray(stream.readBlock(100).data(), 60), bytes.left(60));
    QCOMPARE(stream.tell(), 60L);
    stream.seek(-10, TagLib::IOStream::End);
    QCOMPARE(stream.tell(), 50L);
    QCOMPARE(stream.readBlock(20).size(), 10U);
    stream.seek(-61, TagLib::IOStream::Current);
    QCOMPARE(stream.tell(), 60L);
    stream.seek(5, TagLib::IOStream::Current);
    QCOMPARE(stream.tell(), 65L);
    QVERIFY(stream.readBlock(4).isEmpty());
    QCOMPARE(stream.systemError(), 0);
}

// A stream that cannot open its descriptor gives it back and tells why:
// opening a descriptor opened for reading fails for want of memory alone.
void TestTagSource::streamThatCannotOpenSaysWhy()
{
    const QString path = write(QStringLiteral("a.bin"), QByteArray(100, 'a'));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    fdopenFails = true;
    const TagStream stream(fd, QFile::encodeName(path), 100);
    fdopenFails = false;
    QVERIFY(!stream.isOpen());
    QCOMPARE(stream.systemError(), ENOMEM);
    QCOMPARE(::fcntl(fd, F_GETFD), -1);
}

// Chapters nested too deep are held back where a block is an ID3v2 tag; the
// same bytes after anything else are the file's to read.
void TestTagSource::streamHoldsBackDeepChaptersOfId3v2Alone_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("heldBack");

    const QByteArray chapters = nestedChapterFrames("CHAP", 100);
    QTest::newRow("an ID3v2 tag") << id3v2Tag(chapters) << true;
    QTest::newRow("other bytes first") << QByteArray("chapters: ") + chapters << false;
}

void TestTagSource::streamHoldsBackDeepChaptersOfId3v2Alone()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, heldBack);
    if (NestingScan::tagLibBoundsId3v2)
        QSKIP("this TagLib bounds the nesting itself");
    const QString path = write(QStringLiteral("a.bin"), bytes);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    TagStream stream(fd, QFile::encodeName(path), bytes.size());
    const TagLib::ByteVector block = stream.readBlock(ulong(bytes.size()));
    QCOMPARE(QByteArray(block.data(), int(block.size())), heldBack ? QByteArray() : bytes);
    QCOMPARE(stream.heldBackNesting(), heldBack);
}

// A file shorter than the size it had when opened ends the reads early,
// which is no system error; past its read limit the stream reads nothing
// and stands at its end.
void TestTagSource::streamEndsShortAndExhausted()
{
    const QString path = write(QStringLiteral("shrunk.bin"), QByteArray(60, 'a'));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    TagStream stream(fd, QFile::encodeName(path), 100);
    QCOMPARE(stream.readBlock(100).size(), 60U);
    QCOMPARE(stream.systemError(), 0);
    for (int read = 1; read < TagStream::readLimit; ++read) {
        stream.seek(0);
        stream.readBlock(1);
    }
    QVERIFY(!stream.exhausted());
    stream.seek(0);
    QVERIFY(stream.readBlock(1).isEmpty());
    QVERIFY(stream.exhausted());
    QCOMPARE(stream.tell(), stream.length());
}

// A file longer than the stream's size as opened, read in the given reads:
// each block holds the file's bytes there up to that size, and the stream
// asks the system so many times (-1: not counted), never past that size.
void TestTagSource::streamReadsThroughItsWindow_data()
{
    QTest::addColumn<Reads>("reads");
    QTest::addColumn<int>("mostBytes"); // a call of pread reads; 0: all it asks for
    QTest::addColumn<int>("calls");

    const qint64 window = TagStream::windowSize;
    const qint64 size = 3 * window + 1000;
    QTest::newRow("small reads within one window")
        << Reads{{0, 10}, {10, 1000}, {5000, 4}, {window - 536, 536}} << 0 << 1;
    QTest::newRow("across the window's end") << Reads{{window - 6, 20}} << 0 << 2;
    QTest::newRow("across, then on in the next window")
        << Reads{{0, 10}, {window - 6, 20}, {window + 100, 10}} << 0 << 2;
    QTest::newRow("at the file's end") << Reads{{size - 10, 100}} << 0 << 1;
    QTest::newRow("after the file's end") << Reads{{size + 5, 10}} << 0 << 0;
    QTest::newRow("larger than the window") << Reads{{1000, ulong(window) + 1}} << 0 << 1;
    QTest::newRow("larger than the window, to the file's end")
        << Reads{{size - window - 10, 2 * ulong(window)}} << 0 << 1;
    QTest::newRow("short reads") << Reads{{window - 6, 20}, {1000, ulong(window) + 1}} << 999 << -1;
}

void TestTagSource::streamReadsThroughItsWindow()
{
    QFETCH(Reads, reads);
    QFETCH(int, mostBytes);
    QFETCH(int, calls);
    const qint64 size = 3 * TagStream::windowSize + 1000;
    QByteArray bytes(int(size) + 5000, Qt::Uninitialized);
    for (int index = 0; index < bytes.size(); ++index)
        bytes[index] = char((index ^ (index >> 8) ^ (index >> 16)) * 31);
    const QString path = write(QStringLiteral("window.bin"), bytes);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    TagStream stream(fd, QFile::encodeName(path), size);
    preads.mostBytes = size_t(mostBytes);
    preads.watched = true;
    for (const Read &read : reads) {
        stream.seek(long(read.offset));
        const TagLib::ByteVector block = stream.readBlock(read.length);
        const QByteArray expected
            = bytes.mid(int(read.offset), int(qBound<qint64>(0, size - read.offset, qint64(read.length))));
        QCOMPARE(QByteArray(block.data(), int(block.size())), expected);
        QCOMPARE(stream.tell(), long(read.offset) + long(expected.size()));
    }
    preads.watched = false;
    if (calls >= 0)
        QCOMPARE(preads.calls, calls);
    QVERIFY(preads.furthest <= size);
    QCOMPARE(stream.systemError(), 0);
}

// Where the system refuses a part of the window, the reads of the bytes
// before it go on, and the read of that part fails for the system's reason,
// which a later read that finds the file ended early leaves as it is.
void TestTagSource::streamFailsWhereItsReadDoes()
{
    const QByteArray bytes = QByteArray("0123456789").repeated(500);
    const QString path = write(QStringLiteral("window.bin"), bytes);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    TagStream stream(fd, QFile::encodeName(path), bytes.size() + 100);
    preads.mostBytes = 1000;
    preads.failure = EIO;
    preads.failsFrom = 2000;
    preads.watched = true;
    QCOMPARE(QByteArray(stream.readBlock(10).data(), 10), bytes.left(10));
    stream.seek(1990);
    QCOMPARE(QByteArray(stream.readBlock(10).data(), 10), bytes.mid(1990, 10));
    QCOMPARE(stream.systemError(), 0);
    const TagLib::ByteVector failed = stream.readBlock(10);
    preads.watched = false;
    QCOMPARE(failed.size(), 0U);
    QCOMPARE(stream.systemError(), EIO);
    stream.seek(long(bytes.size()) + 10);
    QVERIFY(stream.readBlock(10).isEmpty());
    QCOMPARE(stream.systemError(), EIO);
}

// A small file's tag is read in one call of pread, or as the system answers:
// in several where the reads come back short or are interrupted, not at all
// where it refuses them, for its reason (-1: calls not counted).
void TestTagSource::systemAnswersToTheReads_data()
{
    QTest::addColumn<int>("interruptions");
    QTest::addColumn<int>("mostBytes");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("calls");

    const QString song = QStringLiteral("Song||||0|0|1");
    QTest::newRow("as it is") << 0 << 0 << 0 << song << 1;
    QTest::newRow("interrupted by signals") << 3 << 0 << 0 << song << 4;
    QTest::newRow("short reads") << 0 << 7 << 0 << song << -1;
    QTest::newRow("short reads, interrupted") << 2 << 100 << 0 << song << -1;
    QTest::newRow("out of memory") << 0 << 0 << ENOMEM << "no tag" << -1;
    QTest::newRow("input/output error") << 0 << 0 << EIO << "no tag" << -1;
}

void TestTagSource::systemAnswersToTheReads()
{
    QFETCH(int, interruptions);
    QFETCH(int, mostBytes);
    QFETCH(int, failure);
    QFETCH(QString, expected);
    QFETCH(int, calls);
    const QString path
        = write(QStringLiteral("a.mp3"), id3v2Tag(id3v2Frame("TIT2", latin1Text("Song"))) + mpegFrames(40));
    const MessageLog log;
    preads.interruptions = interruptions;
    preads.mostBytes = size_t(mostBytes);
    preads.failure = failure;
    preads.watched = true;
    const auto tag = tagOf(path);
    const int error = TagReadError::last();
    preads.watched = false;
    QCOMPARE(describe(tag.get()), expected);
    QCOMPARE(error, failure);
    QCOMPARE(preads.interruptions, 0);
    if (calls >= 0)
        QCOMPARE(preads.calls, calls);
    QCOMPARE(log.messages(), QStringList());
}

// After a file whose tag reads held 8 MiB or more, the memory that TagLib
// freed goes back to the system; after smaller ones it stays for the next.
void TestTagSource::memoryGoesBackAfterLargeTags_data()
{
    QTest::addColumn<int>("privateBytes");
    QTest::addColumn<int>("trims");

    QTest::newRow("small tag") << 1000 << 0;
    QTest::newRow("7 MiB tag") << (7 << 20) << 0;
    QTest::newRow("9 MiB tag") << (9 << 20) << 1;
}

void TestTagSource::memoryGoesBackAfterLargeTags()
{
    QFETCH(int, privateBytes);
    QFETCH(int, trims);
    const QByteArray title = id3v2Frame("TIT2", latin1Text("Large"));
    const QByteArray data = id3v2Frame("PRIV", QByteArray("owner\0", 6) + QByteArray(privateBytes, 'x'));
    const QString path = write(QStringLiteral("a.mp3"), id3v2Tag(title + data) + mpegFrames(40));
    const int before = mallocTrims;
    const auto tag = tagOf(path);
    QCOMPARE(describe(tag.get()), QStringLiteral("Large||||0|0|1"));
    QCOMPARE(mallocTrims - before, trims);
}

// A file the host checked and handed over is the one whose tag is read,
// though its name leads to another file by then.
void TestTagSource::handedFileIsTheOneRead()
{
    const QString path = makeSample(QStringLiteral("a.wav"), {QStringLiteral("--title=Checked")});
    const QString other = makeSample(QStringLiteral("b.wav"), {QStringLiteral("--title=Swapped in")});
    ReadOnlyFile file;
    QVERIFY(file.open(path));
    QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
    {
        const HandedTagFile handed(path, file);
        QCOMPARE(tagOf(path)->title(), QStringLiteral("Checked"));
    }
    QCOMPARE(tagOf(path)->title(), QStringLiteral("Swapped in"));
}

#include "tst_tagsource.moc"
