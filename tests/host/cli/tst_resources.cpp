// SPDX-License-Identifier: MIT
// What a save does when the system holds back what it needs: few descriptors
// left to open, a tag that the user may not read, and tags large enough that
// the records take turns to read them. An entry is saved with its real tag or
// not at all, never as if its file had none.
#include "commandlinefixture.h"
#include "testhome.h"

#include <QtTest>

#include <cerrno>

namespace {

// A title format of the user's, so that a record that fell back to the
// default settings shows too.
const QByteArray settings("[PlayList]\ntitle_format=%t by %p\n");
const QByteArray oldPlaylist("Old;/old.wav;1\n");

QStringList linesOf(const QByteArray &text)
{
    return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestResources : public CommandLineFixture
{
    Q_OBJECT

private slots:
    void fewDescriptorsNeverSaveUntaggedEntries_data();
    void fewDescriptorsNeverSaveUntaggedEntries();
    void fewDescriptorsStillSaveEveryTag_data();
    void fewDescriptorsStillSaveEveryTag();
    void unreadableTagIsNamed_data();
    void unreadableTagIsNamed();
    void listNamesUnreadableTag();
    void largeTagsKeepTheOrder();

private:
    // The library of the descriptor cases: 201 tagged files, five tags in
    // turn, and the playlists that a save of them in order writes, with the
    // default title format and with the one of the settings above.
    void makeLibrary();
    static ProgramRun runWithDescriptorLimit(int limit, const QStringList &arguments, const QString &folder);
    // The lowest descriptor limit under which the host saves one tagged file.
    int lowestLimitThatSaves();
    // Three tagged files in the folder, the second of which its user may not
    // read, and the command that runs the host as that user; empty when the
    // test cannot, with the reason in *problem.
    QStringList withUnreadableFile(
        const TestHome &home, const QDir &folder, QStringList *entries, QString *problem) const;

    QTemporaryDir m_library;
    QStringList m_files;
    QByteArray m_expected;
    QByteArray m_expectedWithSettings;
    int m_lowestLimit = 0;
};

void TestResources::makeLibrary()
{
    if (!m_files.isEmpty())
        return;
    QVERIFY(m_library.isValid());
    const QDir folder(QDir(m_library.path()).canonicalPath());
    const int tags = 5;
    for (int tag = 0; tag < tags; ++tag) {
        const ProgramRun made = makeSample(folder.filePath(QStringLiteral("tag%1.wav").arg(tag)),
            {QStringLiteral("--title=Song %1").arg(tag), QStringLiteral("--artist=Band"),
                QStringLiteral("--seconds=%1").arg(tag + 1)});
        QVERIFY2(made.exitCode == 0, describe(made));
    }
    for (int index = 0; index < 201; ++index) {
        const QString file = folder.filePath(QStringLiteral("%1.wav").arg(index, 3, 10, QLatin1Char('0')));
        QVERIFY(QFile::copy(folder.filePath(QStringLiteral("tag%1.wav").arg(index % tags)), file));
        m_files.append(file);
        const QString fields = QStringLiteral(";%1;%2\n").arg(file).arg(index % tags + 1);
        m_expected += (QStringLiteral("Band - Song %1").arg(index % tags) + fields).toUtf8();
        m_expectedWithSettings += (QStringLiteral("Song %1 by Band").arg(index % tags) + fields).toUtf8();
    }
}

ProgramRun TestResources::runWithDescriptorLimit(
    int limit, const QStringList &arguments, const QString &folder)
{
    const QStringList command{QStringLiteral("sh"), QStringLiteral("-c"),
        QStringLiteral("ulimit -n \"$0\" && exec \"$@\""), QString::number(limit), hostProgram()};
    return runCommand(command, arguments, folder);
}

int TestResources::lowestLimitThatSaves()
{
    QTemporaryDir place;
    const QString playlist = place.filePath(QStringLiteral("one.csv"));
    const QStringList save{QStringLiteral("save"), playlist, m_files.constFirst()};
    for (int limit = 4; m_lowestLimit == 0 && limit < 256; ++limit) {
        if (runWithDescriptorLimit(limit, save, place.path()).exitCode == 0)
            m_lowestLimit = limit;
    }
    return m_lowestLimit;
}

QStringList TestResources::withUnreadableFile(
    const TestHome &home, const QDir &folder, QStringList *entries, QString *problem) const
{
    const QStringList host = hostWith(Privilege::Dropped, problem);
    if (host.isEmpty())
        return host;
    // The unprivileged host finds that the home holds no settings file.
    if (!openToOthers(home.path())) {
        *problem = QStringLiteral("cannot open the home to others");
        return QStringList();
    }
    const QByteArray audio = readFile(music(QStringLiteral("tagged.wav")));
    for (const char *name : {"b.wav", "locked.wav", "a.wav"}) {
        entries->append(folder.filePath(QLatin1String(name)));
        writeFile(entries->last(), audio);
    }
    if (!QFile::setPermissions(entries->at(1), {})) {
        *problem = QStringLiteral("cannot lock the file");
        return QStringList();
    }
    // The unprivileged host writes in the folder.
    const QFile::Permissions everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
        | QFile::ExeOther;
    if (!QFile::setPermissions(folder.path(), everyone)) {
        *problem = QStringLiteral("cannot open the folder to others");
        return QStringList();
    }
    return host;
}

void TestResources::fewDescriptorsNeverSaveUntaggedEntries_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("force");
    for (const int limit : {5, 7, 8, 9, 10, 11, 12, 13, 14, 16, 20}) {
        for (const bool force : {false, true})
            QTest::addRow("limit %d%s", limit, force ? ", --force" : "") << limit << force;
    }
}

// Whatever the limit: the save fails, changing nothing, or every entry it
// writes has its file's tag; with --force, each entry left out is named.
void TestResources::fewDescriptorsNeverSaveUntaggedEntries()
{
    QFETCH(int, limit);
    QFETCH(bool, force);
    makeLibrary();
    // No settings file: the records open the files of their tags alone.
    const TestHome home;
    QTemporaryDir place;
    const QString playlist = place.filePath(QStringLiteral("list.csv"));
    writeFile(playlist, oldPlaylist);
    QStringList save{QStringLiteral("save")};
    if (force)
        save.append(QStringLiteral("--force"));
    const ProgramRun saved
        = runWithDescriptorLimit(limit, save + QStringList{playlist} + m_files, place.path());
    QVERIFY2(saved.finished, describe(saved));
    const QByteArray text = readFile(playlist);
    if (saved.exitCode != 0) {
        QCOMPARE(text, oldPlaylist);
        QVERIFY2(!saved.err.isEmpty(), describe(saved));
        return;
    }
    if (!force) {
        QCOMPARE(text, m_expected);
        return;
    }
    // The lines saved are the expected ones less those named as left out.
    QStringList kept;
    for (const QString &line : linesOf(m_expected)) {
        const QString file = line.section(QLatin1Char(';'), 1, 1);
        if (!saved.err.contains(file + QStringLiteral(": cannot read its tag: ")))
            kept.append(line);
    }
    QCOMPARE(linesOf(text), kept);
}

void TestResources::fewDescriptorsStillSaveEveryTag_data()
{
    QTest::addColumn<int>("spare"); // descriptors beyond the fewest a save needs
    QTest::newRow("two spare: one thread") << 2;
    QTest::newRow("eight spare: a few threads") << 8;
    QTest::newRow("thirty spare") << 30;
}

void TestResources::fewDescriptorsStillSaveEveryTag()
{
    QFETCH(int, spare);
    makeLibrary();
    const TestHome home(settings);
    const int lowest = lowestLimitThatSaves();
    QVERIFY2(lowest > 0, "the host saves one file under no descriptor limit tried");
    QTemporaryDir place;
    const QString playlist = place.filePath(QStringLiteral("list.csv"));
    const ProgramRun saved = runWithDescriptorLimit(
        lowest + spare, QStringList{QStringLiteral("save"), playlist} + m_files, place.path());
    QVERIFY2(saved.exitCode == 0, describe(saved));
    QCOMPARE(saved.err, QString());
    QCOMPARE(readFile(playlist), m_expectedWithSettings);
}

void TestResources::unreadableTagIsNamed_data()
{
    QTest::addColumn<QStringList>("command"); // before the playlist, list.csv
    // What the playlist holds after its three files, so that the command has
    // an entry to change, and what it says of that with --force.
    QTest::addColumn<QString>("extraEntry"); // "first": the first file again
    QTest::addColumn<QString>("forcedNote");

    QTest::newRow("sort") << QStringList{QStringLiteral("sort")} << QString() << QString();
    QTest::newRow("sort by artist") << QStringList{QStringLiteral("sort"), QStringLiteral("--by=artist")}
                                    << QString() << QString();
    QTest::newRow("dedup") << QStringList{QStringLiteral("dedup")} << QStringLiteral("first") << QString();
    QTest::newRow("prune") << QStringList{QStringLiteral("prune")} << QStringLiteral("gone.wav")
                           << QStringLiteral("1 missing entry dropped");
}

// A file that the user may not read, in a playlist being rewritten: no entry
// is written as if it were untagged. Without --force nothing changes; with
// it, the entry is left out.
void TestResources::unreadableTagIsNamed()
{
    QFETCH(QStringList, command);
    QFETCH(QString, extraEntry);
    QFETCH(QString, forcedNote);
    const TestHome home;
    QTemporaryDir place;
    const QDir folder(QDir(place.path()).canonicalPath());
    QStringList entries;
    QString problem;
    const QStringList host = withUnreadableFile(home, folder, &entries, &problem);
    if (host.isEmpty())
        QSKIP(qPrintable(problem));
    const QString locked = entries.at(1);
    const QString playlist = QStringLiteral("list.csv");
    const QStringList written = extraEntry.isEmpty() ? entries
        : extraEntry == QLatin1String("first")       ? entries + QStringList{entries.constFirst()}
                                                     : entries + QStringList{extraEntry};
    writeFile(folder.filePath(playlist), playlistText(QStringLiteral("csv"), written).toUtf8());
    QVERIFY(QFile::setPermissions(folder.filePath(playlist),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther
            | QFile::WriteOther));
    const QStringList before = snapshot(folder.path());
    const QStringList operands{playlist};
    const QString named = locked + QStringLiteral(": cannot read its tag: ") + qt_error_string(EACCES);

    const ProgramRun refused = runCommand(host, command + operands, folder.path());
    const int files = entries.size();
    QCOMPARE(refused.err,
        said(playlist, named)
            + said(playlist,
                QStringLiteral("nothing saved: the tag of 1 of %1 files cannot be read").arg(files)
                    + QStringLiteral("; --force saves the others")));
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(snapshot(folder.path()), before);

    const ProgramRun forced
        = runCommand(host, command + QStringList{QStringLiteral("--force")} + operands, folder.path());
    QCOMPARE(forced.err,
        said(playlist, named + QStringLiteral("; left out"))
            + (forcedNote.isEmpty() ? QString() : said(playlist, forcedNote)));
    QCOMPARE(forced.exitCode, 0);
    const QByteArray text = readFile(folder.filePath(playlist));
    QVERIFY2(!text.contains(QFile::encodeName(locked)), text.constData());
    QVERIFY2(
        text.contains(QFile::encodeName(entries.at(0))) && text.contains(QFile::encodeName(entries.at(2))),
        text.constData());
}

// list names such an entry in place of its line, and fails.
void TestResources::listNamesUnreadableTag()
{
    const TestHome home;
    QTemporaryDir place;
    const QDir folder(QDir(place.path()).canonicalPath());
    QStringList entries;
    QString problem;
    const QStringList host = withUnreadableFile(home, folder, &entries, &problem);
    if (host.isEmpty())
        QSKIP(qPrintable(problem));
    const QString playlist = QStringLiteral("list.csv");
    writeFile(folder.filePath(playlist), playlistText(QStringLiteral("csv"), entries).toUtf8());
    QVERIFY(QFile::setPermissions(folder.filePath(playlist), QFile::ReadOwner | QFile::ReadOther));

    const ProgramRun listed = runCommand(host, {QStringLiteral("list"), playlist}, folder.path());
    QCOMPARE(listed.err,
        said(playlist, entries.at(1) + QStringLiteral(": cannot read its tag: ") + qt_error_string(EACCES)));
    QCOMPARE(listed.exitCode, 1);
    QCOMPARE(listed.out,
        lines({QStringLiteral("Band - Song\t3\t") + entries.at(0),
            QStringLiteral("Band - Song\t3\t") + entries.at(2)}));
}

// Files whose tags are too large to be read all side by side, among small ones:
// every record comes back, in order, with its tag.
void TestResources::largeTagsKeepTheOrder()
{
    const TestHome home(settings);
    QTemporaryDir place;
    const QDir folder(QDir(place.path()).canonicalPath());
    QStringList files;
    QByteArray expected;
    QStringList listed;
    for (int index = 0; index < 12; ++index) {
        const bool large = index % 3 == 1;
        const QString file = folder.filePath(QStringLiteral("%1.%2").arg(index).arg(large ? "mp3" : "wav"));
        QStringList options{QStringLiteral("--title=Song %1").arg(index), QStringLiteral("--artist=Band"),
            QStringLiteral("--seconds=1")};
        if (large)
            options += {QStringLiteral("--mp3"), QStringLiteral("--picture-bytes=%1").arg(9 << 20)};
        const ProgramRun made = makeSample(file, options);
        QVERIFY2(made.exitCode == 0, describe(made));
        files.append(file);
        expected += QStringLiteral("Song %1 by Band;%2;1\n").arg(index).arg(file).toUtf8();
        listed.append(QStringLiteral("Song %1 by Band\t1\t%2").arg(index).arg(file));
    }
    const QString playlist = folder.filePath(QStringLiteral("list.csv"));
    const ProgramRun saved = run(QStringList{QStringLiteral("save"), playlist} + files, folder.path());
    QVERIFY2(saved.exitCode == 0, describe(saved));
    QCOMPARE(saved.err, QString());
    QCOMPARE(readFile(playlist), expected);

    const ProgramRun shown = run({QStringLiteral("list"), playlist}, folder.path());
    QCOMPARE(shown.exitCode, 0);
    QCOMPARE(shown.out, lines(listed));
}

QTEST_GUILESS_MAIN(TestResources)
#include "tst_resources.moc"
