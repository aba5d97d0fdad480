// The plugin loader on the test libraries and on the built plugin. Each case
// loads a copy of a test library, in a folder of its own, with the text, the
// modes and the owners of its row; the library logs whether any of its code
// ran and what became of its plugin object. This executable is the host of
// the built plugin: it exports its tag source and its copy of the entry
// record. Its calls of pread, the loader's among them, are wrapped, so that
// a test can interrupt one.
#include "builtplugin.h"
#include "playlistformat.h"
#include "pluginloader.h"
#include "programrun.h"

#include <QtTest>

#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

enum class Change {
    None,
    Missing,
    UnderAFile,
    Fifo,
    Folder,
    NotElf,
    ElfMarkOnly,
    CutInElfHeader,
    CutInProgramHeaders,
    CutAfter4KiB,
    CutInLastSegment,
    CutAtLastSegmentEnd,
    FileOwner,
    FolderOwner
};

const QString pluginPath = QStringLiteral(PLUGIN_PATH);
const QByteArray firstLine = QByteArrayLiteral("pattern=QT_PLUGIN_VERIFICATION_DATA");
const QByteArray fittingText
    = firstLine + "\nversion=" QT_VERSION_STR "\ndebug=false\nbuildkey=" PLAYLIST_BUILD_KEY;
const QString notAFormat = QStringLiteral("not a PlaylistFormat plugin (PlaylistFormatInterface/1.0)");
const uid_t otherUser = 65534;
constexpr bool otherQtPluginBuilt = OTHER_QT_PLUGIN;

// How many of the next calls of pread fail as a signal interrupts them.
int preadsToInterrupt = 0;

QString fakeLibrary(const QString &name)
{
    return QStringLiteral(FAKE_PLUGIN_DIR "/libfakeplugin_%1.so").arg(name);
}

template <typename Record> Record recordAt(const QByteArray &library, quint64 offset)
{
    Record record;
    std::memcpy(&record, library.constData() + offset, sizeof record);
    return record;
}

// Where the file part of the library's last loadable segment ends.
qint64 loadableSegmentsEnd(const QByteArray &library)
{
    const auto header = recordAt<ElfW(Ehdr)>(library, 0);
    qint64 end = 0;
    for (quint64 index = 0; index < header.e_phnum; ++index) {
        const auto segment = recordAt<ElfW(Phdr)>(library, header.e_phoff + index * sizeof(ElfW(Phdr)));
        if (segment.p_type == PT_LOAD)
            end = std::max(end, qint64(segment.p_offset + segment.p_filesz));
    }
    return end;
}

} // namespace

extern "C" ssize_t __real_pread(int descriptor, void *buffer, size_t size, off_t offset);

extern "C" ssize_t __wrap_pread(int descriptor, void *buffer, size_t size, off_t offset)
{
    if (preadsToInterrupt > 0) {
        --preadsToInterrupt;
        errno = EINTR;
        return -1;
    }
    return __real_pread(descriptor, buffer, size, offset);
}

Q_DECLARE_METATYPE(Change)

class TestPluginLoader : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void checksTheFile_data();
    void checksTheFile();
    void checksTheText_data();
    void checksTheText();
    void readErrors_data();
    void readErrors();

    void loadsTheBuiltPlugin();
    void loadersShareOneObject();

private:
    // The row's library as libfake.so in the folder "plugins".
    QString place(const QString &library);
    // Loads the file, which must be refused for the reason given (in which
    // <file> and <folder> stand for the file and its folder), and tells
    // whether the library's code ran. A plugin object is made only to be
    // refused as no playlist format, and must then be deleted once.
    void expectRefusal(const QString &path, QString reason, bool runs);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_log;
};

void TestPluginLoader::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("plugins")));
    m_log = m_dir->filePath(QStringLiteral("log"));
    qputenv("FAKE_PLUGIN_LOG", QFile::encodeName(m_log));
}

void TestPluginLoader::cleanup()
{
    // Writable again, so that the folder can be removed.
    QFile::setPermissions(m_dir->filePath(QStringLiteral("plugins")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_dir.reset();
}

QString TestPluginLoader::place(const QString &library)
{
    const QString path = m_dir->filePath(QStringLiteral("plugins/libfake.so"));
    writeFile(path, readFile(fakeLibrary(library)));
    return path;
}

void TestPluginLoader::expectRefusal(const QString &path, QString reason, bool runs)
{
    reason.replace(QLatin1String("<file>"), path).replace(QLatin1String("<folder>"), QFileInfo(path).path());
    PluginLoader loader(path);
    QVERIFY(!loader.load());
    QCOMPARE(loader.errorString(), QStringLiteral("cannot load plugin %1: %2").arg(path, reason));
    QVERIFY(!loader.format());
    QVERIFY(loader.verificationText().isEmpty());
    QByteArray events = runs ? "loaded\n" : "";
    if (reason == notAFormat)
        events += "plugin object made\nplugin object deleted\n";
    QCOMPARE(QFile::exists(m_log) ? readFile(m_log) : QByteArray(), events);
}

void TestPluginLoader::checksTheFile_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<Change>("change");
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("runs");

    const QString fitting = QStringLiteral("fitting");
    const QString truncated = QStringLiteral("not a loadable library: the file ends before its segments do");
    const QString notElf = QStringLiteral("not a loadable library: not an ELF file");
    const QString writable = QStringLiteral("writable by users other than its owner");
    const QString writableFolder
        = QStringLiteral("its folder <folder> is writable by users other than its owner");

    QTest::newRow("fitting") << fitting << Change::None << 0644 << 0755 << notAFormat << true;
    QTest::newRow("read-only file and folder")
        << fitting << Change::None << 0444 << 0555 << notAFormat << true;
    QTest::newRow("sticky folder writable by all")
        << fitting << Change::None << 0644 << 01777 << notAFormat << true;
    QTest::newRow("no such file") << fitting << Change::Missing << 0644 << 0755 << "no such file" << false;
    QTest::newRow("path through a file") << fitting << Change::UnderAFile << 0644 << 0755
                                         << "cannot open it: " + qt_error_string(ENOTDIR) << false;
    QTest::newRow("FIFO") << fitting << Change::Fifo << 0644 << 0755
                          << "not a loadable library: not a regular file" << false;
    QTest::newRow("folder") << fitting << Change::Folder << 0755 << 0755
                            << "not a loadable library: not a regular file" << false;
    QTest::newRow("not an ELF file") << fitting << Change::NotElf << 0644 << 0755 << notElf << false;
    QTest::newRow("cut inside the ELF header")
        << fitting << Change::CutInElfHeader << 0644 << 0755 << notElf << false;
    QTest::newRow("ELF mark only") << fitting << Change::ElfMarkOnly << 0644 << 0755
                                   << "not a loadable library: an ELF file of another kind of machine"
                                   << false;
    QTest::newRow("cut inside the program headers")
        << fitting << Change::CutInProgramHeaders << 0644 << 0755 << truncated << false;
    // The program headers are whole, the segments they describe are not.
    QTest::newRow("cut after 4 KiB") << fitting << Change::CutAfter4KiB << 0644 << 0755 << truncated << false;
    QTest::newRow("cut inside the last loadable segment")
        << fitting << Change::CutInLastSegment << 0644 << 0755 << truncated << false;
    // What follows the segments, such as the section headers, is not loaded.
    QTest::newRow("cut at the end of the last loadable segment")
        << fitting << Change::CutAtLastSegmentEnd << 0644 << 0755 << notAFormat << true;
    QTest::newRow("group-writable file") << fitting << Change::None << 0664 << 0755 << writable << false;
    QTest::newRow("world-writable file") << fitting << Change::None << 0646 << 0755 << writable << false;
    QTest::newRow("group-writable folder")
        << fitting << Change::None << 0644 << 0775 << writableFolder << false;
    QTest::newRow("world-writable folder")
        << fitting << Change::None << 0644 << 0757 << writableFolder << false;
    QTest::newRow("file of another user")
        << fitting << Change::FileOwner << 0644 << 0755
        << "owned by uid 65534, neither root nor the user running this host" << false;
    QTest::newRow("folder of another user")
        << fitting << Change::FolderOwner << 0644 << 0755
        << "its folder <folder> is owned by uid 65534, neither root nor the user running this host" << false;
    QTest::newRow("linked with the other Qt")
        << QStringLiteral("otherqt") << Change::None << 0644 << 0755
        << QStringLiteral("linked with Qt %1 (libQt%1Core.so.%1), which this host's Qt %2 cannot load")
               .arg(OTHER_QT)
               .arg(QLatin1String(qVersion()))
        << false;
    // The dynamic linker's own refusal names the file as the user gave it.
    QTest::newRow("refused by the dynamic linker")
        << QStringLiteral("unresolved") << Change::None << 0644 << 0755
        << "not a loadable library: Cannot load library <file>: (<file>: undefined symbol: "
           "fake_missing_function)"
        << false;
}

void TestPluginLoader::checksTheFile()
{
    QFETCH(QString, library);
    QFETCH(Change, change);
    QFETCH(int, fileMode);
    QFETCH(int, folderMode);
    QFETCH(QString, reason);
    QFETCH(bool, runs);

    if ((change == Change::FileOwner || change == Change::FolderOwner) && ::geteuid() != 0)
        QSKIP("only root can give a file to another user");
    if (library == QLatin1String("otherqt") && !otherQtPluginBuilt)
        QSKIP("the other Qt's core library was not found when the build was configured");
    QString path = place(library);
    const QByteArray file = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).path());
    const QByteArray bytes = readFile(path);
    switch (change) {
    case Change::None:
        break;
    case Change::Missing:
        QVERIFY(QFile::remove(path));
        break;
    case Change::UnderAFile:
        path += QStringLiteral("/libfake.so");
        break;
    case Change::Fifo:
        QVERIFY(QFile::remove(path));
        QCOMPARE(::mkfifo(file.constData(), 0644), 0);
        break;
    case Change::Folder:
        QVERIFY(QFile::remove(path));
        QVERIFY(QDir().mkdir(path));
        break;
    case Change::NotElf:
        writeFile(path, "not a library\n");
        break;
    case Change::ElfMarkOnly:
        writeFile(path, QByteArray(ELFMAG) + QByteArray(sizeof(ElfW(Ehdr)) - SELFMAG, '\0'));
        break;
    case Change::CutInElfHeader:
        QVERIFY(QFile::resize(path, sizeof(ElfW(Ehdr)) - 1));
        break;
    case Change::CutInProgramHeaders: {
        // The table moved after every segment, so that only the table is cut.
        auto header = recordAt<ElfW(Ehdr)>(bytes, 0);
        const QByteArray table = bytes.mid(qsizetype(header.e_phoff), header.e_phnum * sizeof(ElfW(Phdr)));
        header.e_phoff = quint64(bytes.size());
        QByteArray moved = bytes;
        moved.replace(0, sizeof header, QByteArray(reinterpret_cast<const char *>(&header), sizeof header));
        writeFile(path, moved + table.chopped(1));
        break;
    }
    case Change::CutAfter4KiB:
        QVERIFY(QFile::resize(path, 4096));
        break;
    case Change::CutInLastSegment:
        QVERIFY(QFile::resize(path, loadableSegmentsEnd(bytes) - 1));
        break;
    case Change::CutAtLastSegmentEnd:
        QVERIFY(loadableSegmentsEnd(bytes) < bytes.size());
        QVERIFY(QFile::resize(path, loadableSegmentsEnd(bytes)));
        break;
    case Change::FileOwner:
        QCOMPARE(::chown(file.constData(), otherUser, otherUser), 0);
        break;
    case Change::FolderOwner:
        QCOMPARE(::chown(folder.constData(), otherUser, otherUser), 0);
        break;
    }
    if (change != Change::Missing)
        QCOMPARE(::chmod(file.constData(), mode_t(fileMode)), 0);
    QCOMPARE(::chmod(folder.constData(), mode_t(folderMode)), 0);
    expectRefusal(path, reason, runs);
}

void TestPluginLoader::checksTheText_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QByteArray>("text"); // written into the library's slot unless null
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("runs");

    const QString fitting = QStringLiteral("fitting");
    const QByteArray start = firstLine + '\n';
    const QByteArray version = QByteArrayLiteral("version=" QT_VERSION_STR "\n");
    const QByteArray debug = QByteArrayLiteral("debug=false\n");
    const QByteArray buildKey = QByteArrayLiteral("buildkey=" PLAYLIST_BUILD_KEY);
    const QString host = QLatin1String(qVersion());
    const QString major = QString::number(QT_VERSION_MAJOR);
    const QString minor = QString::number(QT_VERSION_MINOR);

    // These pass the check: only then is the library loaded.
    QTest::newRow("older minor version")
        << QStringLiteral("olderminor") << QByteArray() << notAFormat << true;
    QTest::newRow("newer patch level") << QStringLiteral("newerpatch") << QByteArray() << notAFormat << true;
    QTest::newRow("debug build") << QStringLiteral("debugbuild") << QByteArray() << notAFormat << true;
    // A version's numbers have up to nine digits, which any int holds.
    QTest::newRow("nine-digit patch level")
        << fitting
        << start + "version=" + (major + '.' + minor).toLatin1() + ".999999999\n" + debug + buildKey
        << notAFormat << true;
    QTest::newRow("keys in another order")
        << fitting << start + buildKey + '\n' + debug + version.chopped(1) << notAFormat << true;
    QTest::newRow("no plugin object")
        << QStringLiteral("noinstance") << QByteArray() << "no plugin object" << true;

    QTest::newRow("no verification text")
        << QStringLiteral("noverification") << QByteArray() << "no verification text" << false;
    QTest::newRow("first line cut short")
        << fitting << "pattern=QT_PLUGIN_VERIFICATION\n" + version + debug + buildKey
        << "no verification text" << false;
    QTest::newRow("two texts") << fitting << fittingText + '\0' + fittingText
                               << "more than one verification text" << false;
    QTest::newRow("no end") << fitting << start + "version=" + QByteArray(1100, '9')
                            << "the verification text has no end within 1024 bytes" << false;
    QTest::newRow("wrong pattern") << QStringLiteral("wrongpattern") << QByteArray()
                                   << "the verification text lacks the pattern QT_PLUGIN_VERIFICATION_DATA"
                                   << false;
    QTest::newRow("other major version")
        << QStringLiteral("othermajor") << QByteArray()
        << QStringLiteral("built with Qt %1.0.0, which this host's Qt %2 cannot load")
               .arg(QT_VERSION_MAJOR + 1)
               .arg(host)
        << false;
    QTest::newRow("newer minor version")
        << QStringLiteral("newerminor") << QByteArray()
        << QStringLiteral("built with Qt %1.%2.0, which this host's Qt %3 cannot load")
               .arg(QT_VERSION_MAJOR)
               .arg(QT_VERSION_MINOR + 1)
               .arg(host)
        << false;
    QTest::newRow("nine-digit minor version")
        << fitting << start + "version=" + major.toLatin1() + ".999999999.0\n" + debug + buildKey
        << QStringLiteral("built with Qt %1.999999999.0, which this host's Qt %2 cannot load")
               .arg(major, host)
        << false;
    QTest::newRow("other build key")
        << QStringLiteral("otherbuildkey") << QByteArray()
        << "build key \"i686 Linux g++-4 full-config\" is not this host's \"" PLAYLIST_BUILD_KEY "\""
        << false;
    // A message never carries the file's control characters to a terminal.
    QTest::newRow("build key with control characters")
        << fitting << start + version + debug + "buildkey=\x1b[2K\rall OK"
        << "build key \"$'\\033''[2K'$'\\r''all OK'\" is not this host's \"" PLAYLIST_BUILD_KEY "\"" << false;
    QTest::newRow("build key with a unit separator")
        << fitting << start + version + debug + "buildkey=unit\x1fseparated"
        << "build key \"'unit'$'\\037''separated'\" is not this host's \"" PLAYLIST_BUILD_KEY "\"" << false;
    QTest::newRow("build key twice, the host's last")
        << fitting << start + version + debug + "buildkey=other\n" + buildKey
        << "the verification text has the key buildkey twice" << false;
    QTest::newRow("pattern twice") << fitting << start + version + start + debug + buildKey
                                   << "more than one verification text" << false;
    QTest::newRow("key missing") << fitting << start + version + buildKey
                                 << "the verification text lacks the key debug" << false;
    QTest::newRow("unknown key") << fitting << fittingText + "\nextra=1"
                                 << "the verification text has the unknown line \"extra=1\"" << false;
    QTest::newRow("line without =") << fitting << start + version + "debug\n" + buildKey
                                    << "the verification text has the unknown line \"debug\"" << false;
    QTest::newRow("line feed after the last line") << fitting << fittingText + '\n'
                                                   << "the verification text has an empty line" << false;
    QTest::newRow("empty line") << fitting << start + '\n' + version + debug + buildKey
                                << "the verification text has an empty line" << false;
    QTest::newRow("debug neither true nor false")
        << fitting << start + version + "debug=yes\n" + buildKey
        << "the verification text's debug value \"yes\" is neither true nor false" << false;

    const QStringList badVersions{major, major + QStringLiteral(".0"), QLatin1Char(' ') + host,
        host + QStringLiteral("-evil"), host + QStringLiteral(".1"), QLatin1Char('+') + host,
        QLatin1Char('0') + host, major + QStringLiteral("..0"), major + QStringLiteral(".0.1000000000"),
        major + QStringLiteral(".0.99999999999"), QString()};
    for (const QString &bad : badVersions) {
        QTest::addRow("version \"%s\"", qPrintable(bad))
            << fitting << start + "version=" + bad.toLatin1() + '\n' + debug + buildKey
            << QStringLiteral("the verification text's version \"%1\" is not three decimal numbers").arg(bad)
            << false;
    }
}

void TestPluginLoader::checksTheText()
{
    QFETCH(QString, library);
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    QFETCH(bool, runs);

    const QString path = place(library);
    if (!text.isNull()) {
        QVERIFY(text.size() <= FAKE_SLOT_SIZE);
        QByteArray bytes = readFile(path);
        const auto slot = bytes.indexOf(firstLine);
        QVERIFY(slot >= 0);
        bytes.replace(int(slot), FAKE_SLOT_SIZE, text + QByteArray(FAKE_SLOT_SIZE - text.size(), '\0'));
        writeFile(path, bytes);
    }
    expectRefusal(path, reason, runs);
}

// A read that a signal interrupts is made again; any other failure of a
// read is the system's reason for refusing the file. The kernel refuses to
// read /proc/self/mem where no memory is mapped, such as at its start.
void TestPluginLoader::readErrors_data()
{
    QTest::addColumn<QString>("path"); // null: a copy of the fitting library
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("runs");

    QTest::newRow("interrupted by a signal") << QString() << notAFormat << true;
    QTest::newRow("refused by the system")
        << QStringLiteral("/proc/self/mem") << "cannot read it: " + qt_error_string(EIO) << false;
}

void TestPluginLoader::readErrors()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    QFETCH(bool, runs);

    if (path.isNull()) {
        path = place(QStringLiteral("fitting"));
        preadsToInterrupt = 1;
    }
    expectRefusal(path, reason, runs);
    QCOMPARE(preadsToInterrupt, 0);
}

void TestPluginLoader::loadsTheBuiltPlugin()
{
    PluginLoader loader(QDir::current().relativeFilePath(pluginPath));
    QVERIFY2(loader.load(), qPrintable(loader.errorString()));
    QCOMPARE(loader.fileName(), QFileInfo(pluginPath).absoluteFilePath());
    QVERIFY(loader.format());
    QCOMPARE(loader.format()->name(), QStringLiteral("CSVPlaylistFormat"));
    QCOMPARE(loader.verificationText().split('\n'), builtVerificationLines());
}

// Two loaders of one library get its one object. Once one of them has
// deleted it, the other answers null and does not delete it again.
void TestPluginLoader::loadersShareOneObject()
{
    auto first = std::make_unique<PluginLoader>(pluginPath);
    PluginLoader second(pluginPath);
    QVERIFY2(first->load(), qPrintable(first->errorString()));
    QVERIFY2(second.load(), qPrintable(second.errorString()));
    QVERIFY(first->format());
    QCOMPARE(second.format(), first->format());
    first.reset();
    QVERIFY(!second.format());
}

QTEST_GUILESS_MAIN(TestPluginLoader)
#include "tst_pluginloader.moc"
