// SPDX-License-Identifier: MIT
// The M3U, PLS and XSPF plugins against GNOME's playlist parser, a reader and
// writer of the formats that no one here wrote: it reads what the plugins
// write with the same entries and titles, and the plugins read what it writes
// with the same entries. The parser runs in a program of its own,
// totemplaylist, on real files of odd names; the plugins are the built ones.
#include "builtformat.h"
#include "fakedecoder.h"
#include "mediafile.h"
#include "messagelog.h"
#include "musicfolder.h"
#include "playlistformat.h"
#include "programrun.h"
#include "records.h"
#include "testhome.h"

#include <QtTest>

namespace {

// Names that a playlist has to quote, escape or keep apart from its syntax
// in one format or another.
const QStringList oddNames{"a b.ogg", "100%.ogg", "#hash.ogg", "é ü.ogg", "-dash.ogg", "semi;colon.ogg",
    "amp&lt.ogg", "q?x.ogg", "colon:name.ogg", " lead.ogg", "end.ogg ", "tab\tx.ogg", "back\\slash.ogg",
    "sub/deep b.ogg"};
const QString stream = QStringLiteral("http://radio.example/live?x=1&y=2");
const QStringList oddTitles{"<&> \"quoted\" 'apostrophe'", "Comma, and = sign", " leading blank",
    "É ü ß 日本語", "#not a comment", "[playlist]", "100% sure; really"};

QStringList without(QStringList names, const QStringList &left)
{
    for (const QString &name : left)
        names.removeAll(name);
    return names;
}

// Fields ended by NUL bytes, as totemplaylist reads and writes them.
QStringList fieldsOf(const QByteArray &bytes)
{
    QList<QByteArray> ended = bytes.split('\0');
    ended.removeLast();
    QStringList fields;
    for (const QByteArray &field : ended)
        fields.append(QString::fromUtf8(field));
    return fields;
}

QByteArray fieldBytes(const QStringList &fields)
{
    QByteArray bytes;
    for (const QString &field : fields)
        bytes += field.toUtf8() + '\0';
    return bytes;
}

} // namespace

class TestTotem : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void parserReadsWhatPluginsWrite_data();
    void parserReadsWhatPluginsWrite();
    void pluginsReadWhatParserWrites_data();
    void pluginsReadWhatParserWrites();

private:
    const MusicFolder m_music{oddNames, {"sub"}};
    // Titles come from the tag alone.
    const TestHome m_home{"[PlayList]\ntitle_format=%t\n"};
};

void TestTotem::init()
{
    FakeDecoder::reset();
}

void TestTotem::parserReadsWhatPluginsWrite_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("relative");
    QTest::addColumn<QStringList>("names");

    const QStringList all = oddNames + QStringList{stream};
    QTest::newRow("M3U, absolute paths") << "m3u" << false << all;
    // M3U and PLS readers drop the blanks around a line or value: the plugins
    // refuse such relative paths, and PLS absolute ones too.
    QTest::newRow("M3U, relative paths") << "m3u" << true << without(all, {"end.ogg "});
    QTest::newRow("PLS, absolute paths") << "pls" << false << without(all, {"end.ogg "});
    QTest::newRow("PLS, relative paths") << "pls" << true << without(all, {" lead.ogg", "end.ogg "});
    QTest::newRow("XSPF, absolute paths") << "xspf" << false << all;
    // The parser takes a relative location for a file name as it stands, not
    // as the URI reference it is: it would read "a%20b.ogg" for "a b.ogg".
    // The names that need no percent-encoding read alike.
    QTest::newRow("XSPF, relative names without escapes")
        << "xspf" << true
        << QStringList{"-dash.ogg", "semi;colon.ogg", "amp&lt.ogg", "colon:name.ogg", stream};
}

void TestTotem::parserReadsWhatPluginsWrite()
{
    QFETCH(QString, extension);
    QFETCH(bool, relative);
    QFETCH(QStringList, names);

    QList<Records::Entry> entries;
    for (const QString &name : names) {
        const QString path = relative || name == stream ? name : m_music.filePath(name);
        entries.append({oddTitles.at(entries.size() % oddTitles.size()), path, 60 + int(entries.size())});
    }
    const Records records(entries);
    QStringList expected;
    for (const MediaFile *file : records.list())
        expected << (file->path() == stream ? stream : QFileInfo(file->path()).absoluteFilePath())
                 << file->title();

    const MessageLog log;
    const QString playlist = m_music.filePath("list." + extension);
    writeFile(playlist, builtFormat(extension).encode(records.list()).toUtf8());
    QCOMPARE(log.messages(), QStringList());
    const ProgramRun run = runProgram(QStringLiteral(TOTEMPLAYLIST_PATH), {"read", playlist});
    QVERIFY2(run.exitCode == 0, describe(run).constData());
    QCOMPARE(fieldsOf(run.out), expected);
}

void TestTotem::pluginsReadWhatParserWrites_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("beside");
    // The names that the parser writes so that every reader of the format
    // takes them for no file, or for a URL.
    QTest::addColumn<QStringList>("lost");
    QTest::addColumn<QStringList>("urls");

    // Beside the playlist the parser writes each file's name as it stands,
    // whatever the format makes of it; in another folder, absolute paths or
    // file: URIs, which read back as they are.
    const QStringList none;
    QTest::newRow("M3U, in another folder: the blanks around a line are dropped")
        << "m3u" << false << QStringList{"end.ogg "} << none;
    QTest::newRow("M3U, beside the playlist: a line starting with # is a comment, blanks dropped")
        << "m3u" << true << QStringList{" lead.ogg", "end.ogg ", "#hash.ogg"} << none;
    QTest::newRow("PLS, in another folder") << "pls" << false << none << none;
    QTest::newRow("PLS, beside the playlist: the blanks around a value are dropped")
        << "pls" << true << QStringList{" lead.ogg", "end.ogg "} << none;
    QTest::newRow("XSPF, in another folder") << "xspf" << false << none << none;
    QTest::newRow("XSPF, beside the playlist: names are no URI references")
        << "xspf" << true << QStringList{" lead.ogg", "end.ogg ", "#hash.ogg", "q?x.ogg"}
        << QStringList{"colon:name.ogg"};
}

void TestTotem::pluginsReadWhatParserWrites()
{
    QFETCH(QString, extension);
    QFETCH(bool, beside);
    QFETCH(QStringList, lost);
    QFETCH(QStringList, urls);

    QStringList fields;
    for (const QString &name : oddNames)
        fields << m_music.filePath(name) << oddTitles.at(fields.size() / 2 % oddTitles.size());
    fields << stream << QStringLiteral("Radio");
    const QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString playlist = (beside ? m_music.path() : elsewhere.path()) + "/list." + extension;
    const ProgramRun run = runProgram(
        QStringLiteral(TOTEMPLAYLIST_PATH), {"write", extension, playlist}, {}, fieldBytes(fields));
    QVERIFY2(run.exitCode == 0, describe(run).constData());

    QStringList expected;
    for (const QString &name : without(oddNames, lost))
        expected.append(urls.contains(name) ? name : m_music.filePath(name));
    expected.append(stream);
    // The host reads a playlist in its own folder.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QFileInfo(playlist).path()));
    // The lost entries' warnings are the plugin's own, tested with it.
    const MessageLog log;
    const QStringList paths = builtFormat(extension).decode(QString::fromUtf8(readFile(playlist)));
    QDir::setCurrent(previous);
    QCOMPARE(paths, expected);
}

QTEST_GUILESS_MAIN(TestTotem)
#include "tst_totem.moc"
