// SPDX-License-Identifier: MIT
// Playlists at the largest size the host reads and writes, end to end: a
// playlist of that size and one a byte larger, and saves whose text comes
// near it or passes it. A row that holds gigabytes skips where the machine
// has less free memory, and every row skips under the sanitizers, which
// would multiply it.
#include "commandlinefixture.h"
#include "testhome.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// 1 GiB; on Qt 5, whose strings hold less, a mebibyte less.
constexpr qint64 largestPlaylist
    = QT_VERSION_MAJOR >= 6 ? qint64(1) << 30 : (qint64(1) << 30) - (qint64(1) << 20);
constexpr qint64 gibibyte = qint64(1) << 30;
// A gigabyte read, escaped or written takes tens of seconds on a busy
// machine: more than an ordinary run may.
constexpr int largeRunMs = 4 * 60 * 1000;

#ifdef SANITIZED_HOST
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// What /proc/meminfo gives as MemAvailable, in bytes; 0 when it says nothing.
qint64 availableMemory()
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : meminfo.readAll().split('\n')) {
        if (line.startsWith("MemAvailable:"))
            return line.mid(13).trimmed().split(' ').constFirst().toLongLong() * 1024;
    }
    return 0;
}

// Why a row that needs that much memory cannot run here; empty when it can.
QString reasonToSkip(qint64 memoryNeeded)
{
    if (sanitized)
        return QStringLiteral("a sanitized host would need several times the gigabytes these rows hold");
    const qint64 available = availableMemory();
    if (available < memoryNeeded) {
        return QStringLiteral("the row needs %1 MiB of free memory, and %2 MiB are available")
            .arg(memoryNeeded >> 20)
            .arg(available >> 20);
    }
    return QString();
}

// A playlist of exactly size bytes: one entry, the file at path, under a
// title of as many x as fill it, written in large blocks.
void writePlaylistOfSize(const QString &playlist, qint64 size, const QString &path)
{
    const QByteArray tail = ';' + QFile::encodeName(path) + ";3\n";
    QFile file(playlist);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray block(64 << 20, 'x');
    for (qint64 left = size - tail.size(); left > 0;) {
        const qint64 count = qMin(left, qint64(block.size()));
        QCOMPARE(file.write(block.constData(), count), count);
        left -= count;
    }
    QCOMPARE(file.write(tail), qint64(tail.size()));
}

// A playlist refused before its bytes are taken as text.
QString tooLarge(const QString &playlist)
{
    return said(playlist,
        QStringLiteral("cannot read: too large to hold as text (over %1 bytes)").arg(largestPlaylist));
}

// A save refused, its result of size bytes being too large to read back.
QString notSaved(const QString &playlist, qint64 size)
{
    return said(playlist,
        QStringLiteral("not saved: %1 bytes, more than a playlist may hold (%2)")
            .arg(size)
            .arg(largestPlaylist));
}

} // namespace

// How the host is given the playlist.
enum class Input {
    Named, // the playlist's name among the arguments
    StandardInput, // "-", the file on standard input
};

Q_DECLARE_METATYPE(Input)

class TestLargePlaylists : public CommandLineFixture
{
    Q_OBJECT

private slots:
    void playlistAtTheLargestSize_data();
    void playlistAtTheLargestSize();
    void verboseOpenAtTheLargestSize();
    void appendUpToTheLargestSize_data();
    void appendUpToTheLargestSize();
    void saveNearTheLargestSize_data();
    void saveNearTheLargestSize();
};

void TestLargePlaylists::playlistAtTheLargestSize_data()
{
    QTest::addColumn<QStringList>("arguments"); // the playlist follows
    QTest::addColumn<Input>("input");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("memoryNeeded");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("printsEntry");

    const QStringList open{QStringLiteral("open")};
    const qint64 past = largestPlaylist + 1;
    // Read whole: the bytes, their text and the reader's first message,
    // which holds the text again.
    const qint64 readWhole = 5 * gibibyte;
    // Nothing is read of a named file past the largest size; standard input
    // tells no size, and is read up to the byte past it.
    QTest::newRow("open, largest") << open << Input::Named << largestPlaylist << readWhole << 0 << true;
    QTest::newRow("open, a byte more") << open << Input::Named << past << qint64(0) << 1 << false;
    QTest::newRow("open standard input, largest")
        << open << Input::StandardInput << largestPlaylist << readWhole << 0 << true;
    QTest::newRow("open standard input, a byte more")
        << open << Input::StandardInput << past << 2 * gibibyte << 1 << false;
    QTest::newRow("check, a byte more")
        << QStringList{QStringLiteral("check")} << Input::Named << past << qint64(0) << 2 << false;
    // A rewrite reads its playlist through its output; with nothing to drop
    // it leaves the file as it is.
    const QStringList prune{QStringLiteral("prune")};
    QTest::newRow("prune, largest") << prune << Input::Named << largestPlaylist << readWhole << 0 << false;
    QTest::newRow("prune, a byte more") << prune << Input::Named << past << qint64(0) << 1 << false;
}

void TestLargePlaylists::playlistAtTheLargestSize()
{
    QFETCH(QStringList, arguments);
    QFETCH(Input, input);
    QFETCH(qint64, size);
    QFETCH(qint64, memoryNeeded);
    QFETCH(int, exitCode);
    QFETCH(bool, printsEntry);

    const QString skip = reasonToSkip(memoryNeeded);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    const TestHome home;
    QTemporaryDir place;
    const QString playlist = place.filePath(QStringLiteral("large.csv"));
    const QString entry = music(QStringLiteral("tagged.wav"));
    if (size > largestPlaylist) {
        // Never read as text: a sparse file, of no data.
        QFile sparse(playlist);
        QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(size));
    } else {
        writePlaylistOfSize(playlist, size, entry);
        if (QTest::currentTestFailed())
            return;
    }

    const ProgramRun result = input == Input::Named
        ? run(arguments + QStringList{playlist}, QDir::currentPath(), QByteArray(), largeRunMs)
        : runCommand(
            {QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("file=$1; shift; exec \"$0\" \"$@\" - < \"$file\""), hostProgram(), playlist},
            arguments, QDir::currentPath(), QByteArray(), largeRunMs);
    const bool refused = exitCode != 0;
    QCOMPARE(result.err,
        refused ? tooLarge(input == Input::Named ? playlist : QStringLiteral("standard input")) : QString());
    QCOMPARE(result.exitCode, exitCode);
    QCOMPARE(result.out, printsEntry ? lines({entry}) : QByteArray());
    QCOMPARE(QFileInfo(playlist).size(), size);
    QCOMPARE(entriesOf(place.path()), QStringList{QStringLiteral("large.csv")});
}

// The reader's diagnostics hold the whole text, once as it stands and once
// as the line's first field: each is shown escaped, in full.
void TestLargePlaylists::verboseOpenAtTheLargestSize()
{
    const QString skip = reasonToSkip(8 * gibibyte);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    const TestHome home;
    QTemporaryDir place;
    const QString playlist = place.filePath(QStringLiteral("large.csv"));
    const QString entry = music(QStringLiteral("tagged.wav"));
    writePlaylistOfSize(playlist, largestPlaylist, entry);
    if (QTest::currentTestFailed())
        return;

    const QString messages = place.filePath(QStringLiteral("messages"));
    const ProgramRun result = runCommand(
        {QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("err=$1; shift; exec \"$0\" \"$@\" 2>\"$err\""), hostProgram(), messages},
        {QStringLiteral("--verbose"), QStringLiteral("open"), playlist}, QDir::currentPath(), QByteArray(),
        largeRunMs);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, lines({entry}));
    QFile shown(messages);
    QVERIFY(shown.open(QIODevice::ReadOnly));
    const QByteArray contents = "csvplaylist: " + QFile::encodeName(playlist) + ": CONTENTS: xxx";
    QCOMPARE(shown.read(contents.size()), contents);
    // The text twice, and the escaped line break.
    QVERIFY(shown.size() > 2 * largestPlaylist);
}

void TestLargePlaylists::appendUpToTheLargestSize_data()
{
    QTest::addColumn<qint64>("excess"); // of the result over the largest size

    QTest::newRow("to the largest size") << qint64(0);
    QTest::newRow("a byte past it") << qint64(1);
}

// The old bytes and one more entry: the result is checked, not the parts.
void TestLargePlaylists::appendUpToTheLargestSize()
{
    QFETCH(qint64, excess);

    const QString skip = reasonToSkip(5 * gibibyte);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    const TestHome home;
    QTemporaryDir place;
    const QString playlist = place.filePath(QStringLiteral("large.csv"));
    const QString entry = music(QStringLiteral("tagged.wav"));
    const QByteArray added = "Band - Song;" + QFile::encodeName(entry) + ";3\n";
    const qint64 oldSize = largestPlaylist - added.size() + excess;
    writePlaylistOfSize(playlist, oldSize, music(QStringLiteral("tagless.wav")));
    if (QTest::currentTestFailed())
        return;

    const ProgramRun result = run({QStringLiteral("save"), QStringLiteral("--append"), playlist, entry},
        QDir::currentPath(), QByteArray(), largeRunMs);
    if (excess == 0) {
        QCOMPARE(result.err, QString());
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(QFileInfo(playlist).size(), largestPlaylist);
        QFile saved(playlist);
        QVERIFY(saved.open(QIODevice::ReadOnly) && saved.seek(oldSize));
        QCOMPARE(saved.readAll(), added);
    } else {
        QCOMPARE(result.err, notSaved(playlist, largestPlaylist + excess));
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(QFileInfo(playlist).size(), oldSize);
    }
    QCOMPARE(entriesOf(place.path()), QStringList{QStringLiteral("large.csv")});
}

void TestLargePlaylists::saveNearTheLargestSize_data()
{
    QTest::addColumn<QString>("character"); // of which the titles are made
    QTest::addColumn<int>("entries");
    QTest::addColumn<qint64>("memoryNeeded");

    // 960 titles of 1,040,000 characters: less than the largest playlist and
    // than a Qt 5 string holds, but not with an eighth more reserved, nor at
    // three bytes a character, as Qt 5 first sizes UTF-8.
    QTest::newRow("fits") << QStringLiteral("x") << 960 << 8 * gibibyte;
    // Fewer characters than the largest playlist has bytes, but three bytes
    // each in UTF-8.
    QTest::newRow("past the largest in its bytes") << QStringLiteral("€") << 350 << 5 * gibibyte;
    // More characters than the largest playlist has bytes, and than a Qt 5
    // string holds: refused before the text is built.
    QTest::newRow("past the largest in its characters") << QStringLiteral("x") << 1100 << 8 * gibibyte;
}

// The titles come from a title format of the artist alone, an artist of 26
// "%t", which the title step replaces by a title of 40,000 characters each:
// 1,040,000 characters, within the longest title built.
void TestLargePlaylists::saveNearTheLargestSize()
{
    QFETCH(QString, character);
    QFETCH(int, entries);
    QFETCH(qint64, memoryNeeded);

    const QString skip = reasonToSkip(memoryNeeded);
    if (!skip.isEmpty())
        QSKIP(qPrintable(skip));
    const TestHome home("[PlayList]\ntitle_format=%p\n");
    QTemporaryDir place;
    const QString sample = place.filePath(QStringLiteral("long.wav"));
    const ProgramRun made = makeSample(sample,
        {QStringLiteral("--title=") + character.repeated(40000),
            QStringLiteral("--artist=") + QStringLiteral("%t").repeated(26)});
    QVERIFY2(made.exitCode == 0, describe(made));
    const QString playlist = place.filePath(QStringLiteral("list.csv"));
    const QByteArray old = "Old;/old.wav;1\n";
    writeFile(playlist, old);

    const QString lineText = character.repeated(1040000) + ';' + sample + QStringLiteral(";2\n");
    const QByteArray line = lineText.toUtf8();
    const qint64 size = qint64(line.size()) * entries;
    const qint64 characters = qint64(lineText.size()) * entries;
    const ProgramRun result
        = run({QStringLiteral("save"), QStringLiteral("--files-from"), QStringLiteral("-"), playlist},
            QDir::currentPath(), (QFile::encodeName(sample) + '\n').repeated(entries), largeRunMs);
    if (size <= largestPlaylist) {
        QCOMPARE(result.err, QString());
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(QFileInfo(playlist).size(), size);
        QFile saved(playlist);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.read(line.size()), line);
        QVERIFY(saved.seek(size - line.size()));
        QCOMPARE(saved.read(line.size()), line);
    } else {
        // Counted before the text is built: the entries without the line
        // breaks between them, the least the text takes.
        const QString leastSize
            = QStringLiteral("not saved: at least %1 bytes, more than a playlist may hold (%2)")
                  .arg(characters - entries)
                  .arg(largestPlaylist);
        QCOMPARE(
            result.err, characters > largestPlaylist ? said(playlist, leastSize) : notSaved(playlist, size));
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(readFile(playlist), old);
    }
    QCOMPARE(entriesOf(place.path()), QStringList({QStringLiteral("list.csv"), QStringLiteral("long.wav")}));
}

QTEST_GUILESS_MAIN(TestLargePlaylists)
#include "tst_largeplaylists.moc"
