// SPDX-License-Identifier: MIT
// Every format's reader returns a path that names the file the system found
// for an entry: through a linked folder and then "..", where the path
// cleaned as text would name another file, and with ".." above the root,
// which the system reads as the root.
#include "builtformat.h"
#include "messagelog.h"
#include "playlistformat.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The text of a playlist of the format that names the entries as given.
QString playlistOf(const QString &extension, const QStringList &entries)
{
    QStringList lines;
    if (extension == "csv") {
        for (const QString &entry : entries)
            lines << "Title;" + entry + ";0";
    } else if (extension == "m3u") {
        lines = entries;
    } else if (extension == "pls") {
        lines << "[playlist]";
        for (int index = 0; index < entries.size(); ++index)
            lines << QString("File%1=%2").arg(index + 1).arg(entries[index]);
        lines << QString("NumberOfEntries=%1").arg(entries.size()) << "Version=2";
    } else {
        lines << "<?xml version=\"1.0\"?>"
              << "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>";
        for (const QString &entry : entries)
            lines << "<track><location>" + entry.toHtmlEscaped() + "</location></track>";
        lines << "</trackList></playlist>";
    }
    return lines.join('\n');
}

} // namespace

class TestEntryLocations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void foundWhereTheSystemFindsIt_data();
    void foundWhereTheSystemFindsIt();

private:
    QTemporaryDir m_root;
    QString m_previousDirectory;
};

// root/real/song.wav and root/real/deep/inner.wav; root/lists/link points
// at ../real/deep, so that link/.. is root/real, not root/lists, and
// root/lists/sibling at ../real, where both answers agree. The playlists'
// folder, root/lists, is the current directory, as hosts make it.
void TestEntryLocations::initTestCase()
{
    QVERIFY(m_root.isValid());
    const QDir root(m_root.path());
    QVERIFY(root.mkpath("real/deep") && root.mkpath("lists"));
    for (const char *name : {"real/song.wav", "real/deep/inner.wav"}) {
        QFile file(root.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link("../real/deep", root.filePath("lists/link")));
    QVERIFY(QFile::link("../real", root.filePath("lists/sibling")));
    m_previousDirectory = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root.filePath("lists")));
}

void TestEntryLocations::cleanupTestCase()
{
    QDir::setCurrent(m_previousDirectory);
}

void TestEntryLocations::foundWhereTheSystemFindsIt_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("found");

    const QString root = QDir(m_root.path()).canonicalPath();
    const QList<std::tuple<const char *, QString, QString>> rows{
        {"a linked folder, then ..", "link/../song.wav", root + "/real/song.wav"},
        {"a linked folder, then .., absolute", root + "/lists/link/../song.wav", root + "/real/song.wav"},
        {"a linked folder, .. and down again", "link/../deep/inner.wav", root + "/real/deep/inner.wav"},
        {"a linked sibling, then ..", "sibling/../real/song.wav", root + "/real/song.wav"},
        {"a plain ..", "../real/song.wav", root + "/real/song.wav"},
        {".. above the root", "/../.." + root + "/real/song.wav", root + "/real/song.wav"},
        {"the root's own ..", "/..", "/"},
    };
    for (const QString extension : {"csv", "m3u", "pls", "xspf"}) {
        for (const auto &[label, entry, found] : rows)
            QTest::addRow("%s, %s", qPrintable(extension), label) << extension << entry << found;
    }
    // File URIs, which CSV takes for paths: a plain one is read without
    // QUrl, the others through it, to the same answers.
    const QString uri = "file://" + root;
    const QList<std::tuple<const char *, QString, QString>> uriRows{
        {"a plain file URI", uri + "/real/deep/inner.wav", root + "/real/deep/inner.wav"},
        {"a file URI through a linked folder, then ..", uri + "/lists/link/../song.wav",
            root + "/real/song.wav"},
        {"a file URI with an escape", uri + "/real/%73ong.wav", root + "/real/song.wav"},
        {"a file URI of localhost", "file://localhost" + root + "/real/song.wav", root + "/real/song.wav"},
    };
    for (const QString extension : {"m3u", "pls", "xspf"}) {
        for (const auto &[label, entry, found] : uriRows)
            QTest::addRow("%s, %s", qPrintable(extension), label) << extension << entry << found;
    }
}

void TestEntryLocations::foundWhereTheSystemFindsIt()
{
    QFETCH(QString, extension);
    QFETCH(QString, entry);
    QFETCH(QString, found);

    PlaylistFormat &format = builtFormat(extension);
    QStringList paths;
    {
        const MessageLog diagnostics; // the CSV reader's are its own test's business
        paths = format.decode(playlistOf(extension, {entry, entry}));
    }
    QCOMPARE(paths, QStringList({found, found}));
    QVERIFY(QFileInfo(found).exists());
}

QTEST_GUILESS_MAIN(TestEntryLocations)
#include "tst_entrylocations.moc"
