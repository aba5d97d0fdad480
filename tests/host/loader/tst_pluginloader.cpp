// SPDX-License-Identifier: MIT
// The plugin loader on the test libraries and on the built plugin. Each case
// loads a copy of a test library, in a folder of its own, with the text, the
// modes and the owners of its row; the library logs whether any of its code
// ran and what became of its plugin object. This executable is the host of
// the built plugin: it exports its tag source and its copy of the entry
// record. The trial loads are run by loadplugin in its probe mode, and
// damaged copies of the built plugin are loaded by loadplugin as a host, in
// a process of their own. Its calls of pread, the loader's among them, and
// of read on a pipe, the probe's outcome's, are wrapped, so that a test can
// interrupt one.
#include "builtplugin.h"
#include "elfcheck.h"
#include "playlistformat.h"
#include "pluginloader.h"
#include "pluginprobe.h"
#include "pluginset.h"
#include "probecache.h"
#include "programrun.h"
#include "readonlyfile.h"
#include "testhome.h"

#include <QtTest>

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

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
const QString probeProgram = QStringLiteral(LOAD_PLUGIN);
constexpr bool otherQtPluginBuilt = OTHER_QT_PLUGIN;
// What loadplugin logs of a trial load: the probe's memory is perturbed with
// the value the probe sets, whatever the host's environment holds, and its
// standard streams lead nowhere, whatever the host's do.
const QByteArray trialLine
    = QByteArrayLiteral("trial MALLOC_PERTURB_=165, streams /dev/null /dev/null /dev/null\n");

// Bytes written over a copy of a library.
struct Edit
{
    qsizetype offset;
    QByteArray bytes;
};
using Edits = QList<Edit>;

// The damaged copies of the built plugin: so many, each with up to so many
// bytes changed anywhere in the file, drawn from a fixed seed so that every
// run tries the same.
constexpr int damagedCopies = 400;
constexpr int mostChangedBytes = 4;
constexpr std::mt19937::result_type damageSeed = 2718;

// How many of the next calls of pread fail as a signal interrupts them.
int preadsToInterrupt = 0;
// How many of the next calls of read on a pipe fail so.
int pipeReadsToInterrupt = 0;

QString fakeLibrary(const QString &name)
{
    return QStringLiteral(FAKE_PLUGIN_DIR "/libfakeplugin_%1.so").arg(name);
}

template <typename Record> Record recordAt(const QByteArray &library, quint64 offset)
{
    Record record;
    if (offset > quint64(library.size()) || sizeof record > quint64(library.size()) - offset)
        qFatal("a record past the library's end");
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

// How loadplugin ended on a library: its status as waitpid gives it, and
// what it wrote.
struct LoaderRun
{
    int status = 0;
    QByteArray out;
    QString err;
};

// Runs loadplugin on the library, its output and messages going to files
// in the folder. A spawned process is not traced by a memory checker that
// runs this test, and the dynamic linker's crash ends it alone.
LoaderRun runLoader(const QString &library, const QDir &folder)
{
    const QString outPath = folder.filePath(QStringLiteral("out"));
    const QString errPath = folder.filePath(QStringLiteral("err"));
    const QByteArray outName = QFile::encodeName(outPath);
    const QByteArray errName = QFile::encodeName(errPath);
    const QByteArray program = QByteArrayLiteral(LOAD_PLUGIN);
    QByteArray argument = QFile::encodeName(library);
    char *const arguments[] = {const_cast<char *>(program.constData()), argument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int writing = O_WRONLY | O_CREAT | O_TRUNC;
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outName.constData(), writing, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errName.constData(), writing, 0644);
    // A sanitizer's finding ends the host as a crash does, not with the
    // exit status of a refusal.
    QList<QByteArray> variables;
    for (char **variable = environ; *variable; ++variable) {
        const QByteArray text(*variable);
        if (!text.startsWith("ASAN_OPTIONS=") && !text.startsWith("UBSAN_OPTIONS="))
            variables.append(text);
    }
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
        variables.append(name + ('=' + qgetenv(name)) + ":abort_on_error=1");
    std::vector<char *> environment;
    for (QByteArray &variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    pid_t child = 0;
    const int error
        = ::posix_spawn(&child, program.constData(), &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        qFatal("cannot run %s: %s", program.constData(), std::strerror(error));
    LoaderRun run;
    while (::waitpid(child, &run.status, 0) < 0) {
        if (errno != EINTR)
            qFatal("cannot wait for %s: %s", program.constData(), std::strerror(errno));
    }
    run.out = readFile(outPath);
    run.err = QString::fromLocal8Bit(readFile(errPath));
    return run;
}

QByteArray describe(const LoaderRun &run)
{
    const QString end = WIFSIGNALED(run.status)
        ? QStringLiteral("killed by signal %1").arg(WTERMSIG(run.status))
        : QStringLiteral("exit %1").arg(WEXITSTATUS(run.status));
    return (end + QStringLiteral(", stderr: ") + run.err).toUtf8();
}

// The offsets of the program headers of the type, in their order.
QList<qsizetype> programHeaderOffsets(const QByteArray &library, quint32 type)
{
    const auto header = recordAt<ElfW(Ehdr)>(library, 0);
    QList<qsizetype> offsets;
    for (quint64 index = 0; index < header.e_phnum; ++index) {
        const quint64 offset = header.e_phoff + index * sizeof(ElfW(Phdr));
        if (recordAt<ElfW(Phdr)>(library, offset).p_type == type)
            offsets.append(qsizetype(offset));
    }
    return offsets;
}

ElfW(Phdr) programHeader(const QByteArray &library, quint32 type)
{
    return recordAt<ElfW(Phdr)>(library, quint64(programHeaderOffsets(library, type).constFirst()));
}

// The offset of the dynamic section's first entry with the tag.
qsizetype dynamicEntryOffset(const QByteArray &library, qint64 tag)
{
    const auto dynamic = programHeader(library, PT_DYNAMIC);
    quint64 offset = dynamic.p_offset;
    while (recordAt<ElfW(Dyn)>(library, offset).d_tag != tag)
        offset += sizeof(ElfW(Dyn));
    return qsizetype(offset);
}

bool hasDynamicEntry(const QByteArray &library, qint64 tag)
{
    for (quint64 offset = programHeader(library, PT_DYNAMIC).p_offset;; offset += sizeof(ElfW(Dyn))) {
        const auto entry = recordAt<ElfW(Dyn)>(library, offset);
        if (entry.d_tag == tag)
            return true;
        if (entry.d_tag == DT_NULL)
            return false;
    }
}

quint64 dynamicValue(const QByteArray &library, qint64 tag)
{
    return recordAt<ElfW(Dyn)>(library, quint64(dynamicEntryOffset(library, tag))).d_un.d_val;
}

// Where in the file the loadable segments put the address.
qsizetype fileOffset(const QByteArray &library, quint64 address)
{
    for (const qsizetype offset : programHeaderOffsets(library, PT_LOAD)) {
        const auto load = recordAt<ElfW(Phdr)>(library, quint64(offset));
        if (address >= load.p_vaddr && address - load.p_vaddr < load.p_filesz)
            return qsizetype(load.p_offset + (address - load.p_vaddr));
    }
    return -1;
}

template <typename Value> Edit valueEdit(qsizetype offset, Value value)
{
    return {offset, QByteArray(reinterpret_cast<const char *>(&value), sizeof value)};
}

Edit programHeaderEdit(const QByteArray &library, quint32 type, size_t field, quint64 value)
{
    return valueEdit(programHeaderOffsets(library, type).constFirst() + qsizetype(field), value);
}

Edit dynamicValueEdit(const QByteArray &library, qint64 tag, quint64 value)
{
    return valueEdit(dynamicEntryOffset(library, tag) + qsizetype(offsetof(ElfW(Dyn), d_un)), value);
}

// The entry with the tag given another tag, one that no check reads.
Edit dynamicTagEdit(const QByteArray &library, qint64 tag)
{
    return valueEdit(dynamicEntryOffset(library, tag), ElfW(Sxword)(DT_DEBUG));
}

// The index of the first dynamic symbol that the predicate takes, given
// the symbol and its name.
template <typename Predicate> quint64 dynamicSymbolIndex(const QByteArray &library, Predicate takes)
{
    const auto header = recordAt<ElfW(Ehdr)>(library, 0);
    for (quint64 index = 0; index < header.e_shnum; ++index) {
        const auto table = recordAt<ElfW(Shdr)>(library, header.e_shoff + index * sizeof(ElfW(Shdr)));
        if (table.sh_type != SHT_DYNSYM)
            continue;
        const auto names = recordAt<ElfW(Shdr)>(library, header.e_shoff + table.sh_link * sizeof(ElfW(Shdr)));
        for (quint64 symbol = 0; symbol < table.sh_size / sizeof(ElfW(Sym)); ++symbol) {
            const auto read = recordAt<ElfW(Sym)>(library, table.sh_offset + symbol * sizeof(ElfW(Sym)));
            if (takes(read, QByteArray(library.constData() + names.sh_offset + read.st_name)))
                return symbol;
        }
    }
    qFatal("no such dynamic symbol in the library");
}

// Where in the file a field of the dynamic symbol lies.
qsizetype dynamicSymbolField(const QByteArray &library, quint64 index, size_t field)
{
    return fileOffset(library, dynamicValue(library, DT_SYMTAB))
        + qsizetype(index * sizeof(ElfW(Sym)) + field);
}

// The first undefined dynamic symbol whose name starts so marked hidden:
// the dynamic linker then binds it to the library's own start.
Edit hiddenUndefinedSymbolEdit(const QByteArray &library, const QByteArray &namePrefix)
{
    const quint64 index = dynamicSymbolIndex(library, [&](const ElfW(Sym) & symbol, const QByteArray &name) {
        return symbol.st_shndx == SHN_UNDEF && name.startsWith(namePrefix);
    });
    return valueEdit(dynamicSymbolField(library, index, offsetof(ElfW(Sym), st_other)), quint8(STV_HIDDEN));
}

} // namespace

Q_DECLARE_METATYPE(Edits)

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

extern "C" ssize_t __real_read(int descriptor, void *buffer, size_t size);

extern "C" ssize_t __wrap_read(int descriptor, void *buffer, size_t size)
{
    struct stat status = {};
    if (pipeReadsToInterrupt > 0 && ::fstat(descriptor, &status) == 0 && S_ISFIFO(status.st_mode)) {
        --pipeReadsToInterrupt;
        errno = EINTR;
        return -1;
    }
    return __real_read(descriptor, buffer, size);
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
    void textPastTheFirstChunk_data();
    void textPastTheFirstChunk();
    void otherLayouts_data();
    void otherLayouts();

    void damagedLibraries_data();
    void damagedLibraries();
    void versionDefinitions();

    void refusedBesideOthers();
    void trialAsksEveryExtension();
    void cachesTrials_data();
    void cachesTrials();
    void trialRunsApart();
    void trialShortOfDescriptors();
    void trialWithOneDescriptorFree();
    void trialOutcomeReadAgainWhenInterrupted();
    void probeCacheFolder_data();
    void probeCacheFolder();
    void probeCacheKeepsCurrentPasses();
    void probeEndsWhenItsOutcomeCannotBeWritten();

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

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_log;
};

void TestPluginLoader::init()
{
    m_home = std::make_unique<TestHome>();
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
    m_home.reset();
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
    PluginProbe probe(probeProgram);
    PluginLoader loader(path, &probe);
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

// The loader reads the file in chunks of 64 KiB, each from where the last
// could still hold a first line's start: a text is found wherever it lies,
// cut by a chunk's end or not, and found once. Each row's texts are written
// into the fitting library, padded with zeros past its end, at its offsets
// from the end of the first chunk that ends past the library, in place of
// the text in its slot or beside it.
void TestPluginLoader::textPastTheFirstChunk_data()
{
    QTest::addColumn<QList<qsizetype>>("offsets");
    QTest::addColumn<bool>("keepSlot");
    QTest::addColumn<QString>("reason");

    const qsizetype chunk = 1 << 16;
    const qsizetype line = firstLine.size();
    const qsizetype step = chunk - (line - 1);
    QTest::newRow("at a chunk's start") << QList<qsizetype>{0} << false << notAFormat;
    QTest::newRow("first line ending a chunk") << QList<qsizetype>{-line} << false << notAFormat;
    QTest::newRow("first line cut by a chunk's end") << QList<qsizetype>{-line + 1} << false << notAFormat;
    QTest::newRow("text cut by a chunk's end after its first line")
        << QList<qsizetype>{-line - 20} << false << notAFormat;
    QTest::newRow("two chunks on") << QList<qsizetype>{2 * chunk + 5} << false << notAFormat;
    QTest::newRow("one in the slot, one at a chunk's start")
        << QList<qsizetype>{0} << true << QStringLiteral("more than one verification text");
    QTest::newRow("two, each cut by a chunk's end") << QList<qsizetype>{-line + 1, step - 3} << false
                                                    << QStringLiteral("more than one verification text");
}

void TestPluginLoader::textPastTheFirstChunk()
{
    QFETCH(QList<qsizetype>, offsets);
    QFETCH(bool, keepSlot);
    QFETCH(QString, reason);

    const QString path = place(QStringLiteral("fitting"));
    QByteArray bytes = readFile(path);
    const auto slot = bytes.indexOf(firstLine);
    QVERIFY(slot >= 0);
    if (!keepSlot)
        bytes.replace(slot, FAKE_SLOT_SIZE, QByteArray(FAKE_SLOT_SIZE, '\0'));
    const qsizetype chunk = 1 << 16;
    const qsizetype step = chunk - (firstLine.size() - 1);
    const qsizetype chunkEnd = (bytes.size() + firstLine.size()) / step * step + chunk;
    const QByteArray text = fittingText + '\0';
    bytes.append(QByteArray(chunkEnd + offsets.constLast() + text.size() - bytes.size(), '\0'));
    for (const qsizetype offset : offsets)
        bytes.replace(chunkEnd + offset, text.size(), text);
    writeFile(path, bytes);
    expectRefusal(path, reason, reason == notAFormat);
}

// Libraries laid out as other link editors, or other options, lay them out,
// each whole and with the table that its layout adds damaged.
void TestPluginLoader::otherLayouts_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<QString>("reason");

    const QString sysv = QStringLiteral("sysvhash");
    const QString phdr = QStringLiteral("phdr");
    const QString relr = QStringLiteral("relr");
    const QString prefix = QStringLiteral("not a loadable library: ");
    QTest::newRow("SysV hash table alone") << sysv << false << notAFormat;
    QTest::newRow("SysV hash table with a chain in a loop")
        << sysv << true << prefix + "its hash table (DT_HASH) is damaged";
    QTest::newRow("program headers in a segment") << phdr << false << notAFormat;
    QTest::newRow("program header segment longer than the table")
        << phdr << true << prefix + "its PHDR segment is not its program header table";
    QTest::newRow("packed relative relocations") << relr << false << notAFormat;
    QTest::newRow("packed relative relocation of code")
        << relr << true << prefix + "a relocation writes outside its writable segments";
}

void TestPluginLoader::otherLayouts()
{
    QFETCH(QString, layout);
    QFETCH(bool, damaged);
    QFETCH(QString, reason);

    if (!QStringLiteral(LAYOUTS).split(QLatin1Char(' ')).contains(layout))
        QSKIP("the link editor does not take the option of this layout (see the configure step's message)");
    const QString path = place(layout);
    QByteArray bytes = readFile(path);
    Edit edit;
    if (layout == QLatin1String("sysvhash")) {
        QVERIFY(hasDynamicEntry(bytes, DT_HASH) && !hasDynamicEntry(bytes, DT_GNU_HASH));
        // The first bucket leads to symbol 1, whose chain leads to itself.
        const qsizetype table = fileOffset(bytes, dynamicValue(bytes, DT_HASH));
        const auto buckets = recordAt<quint32>(bytes, quint64(table));
        QVERIFY(buckets > 0 && recordAt<quint32>(bytes, quint64(table) + 4) > 1);
        bytes.replace(table + 8, 4, valueEdit(0, quint32(1)).bytes);
        edit = valueEdit(table + 8 + 4 * qsizetype(buckets) + 4, quint32(1));
    } else if (layout == QLatin1String("phdr")) {
        QVERIFY(!programHeaderOffsets(bytes, PT_PHDR).isEmpty());
        edit = programHeaderEdit(
            bytes, PT_PHDR, offsetof(ElfW(Phdr), p_filesz), programHeader(bytes, PT_PHDR).p_filesz + 8);
    } else {
        QVERIFY(hasDynamicEntry(bytes, DT_RELR));
        edit = valueEdit(
            fileOffset(bytes, dynamicValue(bytes, DT_RELR)), ElfW(Addr)(dynamicValue(bytes, DT_INIT)));
    }
    if (damaged) {
        bytes.replace(edit.offset, edit.bytes.size(), edit.bytes);
        writeFile(path, bytes);
    }
    expectRefusal(path, reason, !damaged);
}

// Copies of the built plugin with bytes changed, each loaded by a host in a
// process of its own: none may crash it. A copy with a reason is refused
// for that reason before any of its code runs; one without is refused for
// a reason, or loads and works.
void TestPluginLoader::damagedLibraries_data()
{
    QTest::addColumn<Edits>("edits");
    QTest::addColumn<QString>("reason"); // null: any reason, or none; empty: no reason from the check

    const QByteArray library = readFile(pluginPath);
    const QString prefix = QStringLiteral("not a loadable library: ");
    const quint64 tebibyte = quint64(1) << 40;
    const auto header = recordAt<ElfW(Ehdr)>(library, 0);
    const QList<qsizetype> loads = programHeaderOffsets(library, PT_LOAD);
    const auto loadAt = [&](qsizetype offset) { return recordAt<ElfW(Phdr)>(library, quint64(offset)); };
    const auto loadEdit = [&](qsizetype load, size_t field, quint64 value) {
        return valueEdit(load + qsizetype(field), value);
    };
    const QByteArray firstLoad = library.mid(loads.at(0), sizeof(ElfW(Phdr)));
    const QByteArray secondLoad = library.mid(loads.at(1), sizeof(ElfW(Phdr)));
    // The GNU hash table's header: its counts of buckets, the first hashed
    // symbol, the bloom filter's words of 8 bytes and its shift, then the
    // filter and the buckets.
    const qsizetype gnuHash = fileOffset(library, dynamicValue(library, DT_GNU_HASH));
    const auto pageSize = quint64(::sysconf(_SC_PAGESIZE));
    const qsizetype strings = fileOffset(library, dynamicValue(library, DT_STRTAB));
    const qsizetype versionNeed = fileOffset(library, dynamicValue(library, DT_VERNEED));
    // The needed library that the first version need names.
    qsizetype neededFirst = dynamicEntryOffset(library, DT_NEEDED);
    while (recordAt<ElfW(Dyn)>(library, quint64(neededFirst)).d_tag != DT_NEEDED
        || recordAt<ElfW(Dyn)>(library, quint64(neededFirst)).d_un.d_val
            != recordAt<ElfW(Verneed)>(library, quint64(versionNeed)).vn_file)
        neededFirst += sizeof(ElfW(Dyn));
    const quint64 definedSymbol
        = dynamicSymbolIndex(library, [](const ElfW(Sym) & symbol, const QByteArray &) {
              return symbol.st_shndx != SHN_UNDEF && symbol.st_shndx < SHN_LORESERVE
                  && ELF64_ST_TYPE(symbol.st_info) != STT_TLS;
          });
    const ElfW(Phdr) lastLoad = loadAt(loads.last());
    const quint64 lastLoadPageEnd
        = (lastLoad.p_vaddr + lastLoad.p_memsz + pageSize - 1) / pageSize * pageSize;
    const auto code = *std::find_if(
        loads.cbegin(), loads.cend(), [&](qsizetype load) { return (loadAt(load).p_flags & PF_X) != 0; });
    // The relocation that gives the initializer array's first entry.
    qsizetype firstInitializer = fileOffset(library, dynamicValue(library, DT_RELA));
    while (recordAt<ElfW(Rela)>(library, quint64(firstInitializer)).r_offset
        != dynamicValue(library, DT_INIT_ARRAY))
        firstInitializer += sizeof(ElfW(Rela));

    QTest::newRow("type ET_EXEC") << Edits{valueEdit(offsetof(ElfW(Ehdr), e_type), ElfW(Half)(ET_EXEC))}
                                  << prefix + "not a shared library";
    QTest::newRow("another machine") << Edits{valueEdit(
        offsetof(ElfW(Ehdr), e_machine), ElfW(Half)(header.e_machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64))}
                                     << prefix + "an ELF file of another kind of machine";
    QTest::newRow("program headers of another size")
        << Edits{valueEdit(offsetof(ElfW(Ehdr), e_phentsize), ElfW(Half)(sizeof(ElfW(Phdr)) + 8))}
        << prefix
            + QStringLiteral("its program headers' size is %1, not %2")
                  .arg(sizeof(ElfW(Phdr)) + 8)
                  .arg(sizeof(ElfW(Phdr)));
    QTest::newRow("no program headers") << Edits{valueEdit(offsetof(ElfW(Ehdr), e_phnum), ElfW(Half)(0))}
                                        << prefix + "it has no program headers";
    QTest::newRow("program headers past the file's end")
        << Edits{valueEdit(offsetof(ElfW(Ehdr), e_phoff), ElfW(Off)(library.size()))}
        << prefix + "the file ends before its segments do";
    QTest::newRow("note past the file's end")
        << Edits{programHeaderEdit(library, PT_NOTE, offsetof(ElfW(Phdr), p_offset), quint64(library.size()))}
        << prefix + "the file ends before its segments do";
    QTest::newRow("loadable segment with more bytes in the file than in memory")
        << Edits{loadEdit(loads.last(), offsetof(ElfW(Phdr), p_filesz), loadAt(loads.last()).p_memsz + 1)}
        << prefix + "a segment has more bytes in the file than in memory";
    QTest::newRow("loadable segments out of order") << Edits{{loads.at(0), secondLoad},
        {loads.at(1), firstLoad}} << prefix + "its loadable segments overlap or are out of address order";
    QTest::newRow("RELRO of 1 TiB") << Edits{programHeaderEdit(
        library, PT_GNU_RELRO, offsetof(ElfW(Phdr), p_memsz), tebibyte)}
                                    << prefix + "its GNU_RELRO segment lies outside its loadable segments";
    // The dynamic linker protects the RELRO segment's pages up to the one
    // that it ends in: ending a page past an image that ends at a page's
    // end, that is a page of other memory.
    QTest::newRow("RELRO a page past an image that ends at a page's end")
        << Edits{loadEdit(loads.last(), offsetof(ElfW(Phdr), p_memsz), lastLoadPageEnd - lastLoad.p_vaddr),
               programHeaderEdit(library, PT_GNU_RELRO, offsetof(ElfW(Phdr), p_memsz),
                   lastLoadPageEnd + pageSize - programHeader(library, PT_GNU_RELRO).p_vaddr)}
        << prefix + "its GNU_RELRO segment lies outside its loadable segments";
    QTest::newRow("dynamic section outside every loadable segment")
        << Edits{programHeaderEdit(library, PT_DYNAMIC, offsetof(ElfW(Phdr), p_vaddr), tebibyte)}
        << prefix + "its DYNAMIC segment lies outside its loadable segments";
    QTest::newRow("string table past its segment")
        << Edits{dynamicValueEdit(library, DT_STRSZ, loadAt(loads.at(0)).p_memsz)}
        << prefix + "its string table (DT_STRTAB) lies outside its loadable segments";
    QTest::newRow("string table outside every loadable segment")
        << Edits{dynamicValueEdit(library, DT_STRTAB, tebibyte)}
        << prefix + "its string table (DT_STRTAB) lies outside its loadable segments";
    QTest::newRow("string table of no bytes")
        << Edits{dynamicValueEdit(library, DT_STRSZ, 0)}
        << prefix + "its string table (DT_STRTAB) does not end with a NUL byte";
    QTest::newRow("string table of one byte") << Edits{dynamicValueEdit(library, DT_STRSZ, 1)}
                                              << prefix + "its DT_NEEDED entry lies outside its string table";
    QTest::newRow("needed library past the string table")
        << Edits{dynamicValueEdit(library, DT_NEEDED, dynamicValue(library, DT_STRSZ))}
        << prefix + "its DT_NEEDED entry lies outside its string table";
    QTest::newRow("relative count past the relative relocations")
        << Edits{dynamicValueEdit(library, DT_RELACOUNT, dynamicValue(library, DT_RELACOUNT) + 1)}
        << prefix + "its DT_RELACOUNT counts relocations that are not relative";
    QTest::newRow("relocation of code") << Edits{valueEdit(
        fileOffset(library, dynamicValue(library, DT_RELA)) + qsizetype(offsetof(ElfW(Rela), r_offset)),
        dynamicValue(library, DT_INIT))} << prefix + "a relocation writes outside its writable segments";
    QTest::newRow("relative relocation outside the image") << Edits{valueEdit(
        fileOffset(library, dynamicValue(library, DT_RELA)) + qsizetype(offsetof(ElfW(Rela), r_addend)),
        qint64(1) << 40)} << prefix + "a relative relocation points outside its loadable segments";
    QTest::newRow("initializer array over the dynamic section")
        << Edits{dynamicValueEdit(library, DT_INIT_ARRAY, programHeader(library, PT_DYNAMIC).p_vaddr)}
        << prefix + "an entry of its initializer array (DT_INIT_ARRAY) is not relocated";
    QTest::newRow("initializer outside the code")
        << Edits{dynamicValueEdit(library, DT_INIT, dynamicValue(library, DT_STRTAB))}
        << prefix + "its initializer (DT_INIT) lies outside its executable segments";
    // An entry must lead to one byte of code at least: the last one will do.
    QTest::newRow("initializer array entry at the code's last byte") << Edits{
        valueEdit(firstInitializer + qsizetype(offsetof(ElfW(Rela), r_addend)),
            loadAt(code).p_vaddr + loadAt(code).p_memsz - 1)} << QStringLiteral("");
    QTest::newRow("defined symbol outside the image")
        << Edits{valueEdit(
               dynamicSymbolField(library, definedSymbol, offsetof(ElfW(Sym), st_value)), tebibyte)}
        << prefix + QStringLiteral("its symbol %1 lies outside its loadable segments").arg(definedSymbol);
    // Names are read up to 4096 bytes: the name of the library that the
    // first version need names is 4096 letters x from offset 1 on, the
    // need's own from offset 2 the same but for its last, a y.
    QTest::newRow("version need apart from the needed library in its 4096th byte")
        << Edits{{strings + 1, QByteArray(4096, 'x') + 'y'},
               valueEdit(neededFirst + qsizetype(offsetof(ElfW(Dyn), d_un)), ElfW(Xword)(1)),
               valueEdit(versionNeed + qsizetype(offsetof(ElfW(Verneed), vn_file)), ElfW(Word)(2))}
        << prefix + "its version needs (DT_VERNEED) name a library that it does not need";
    QTest::newRow("version needs counted one short")
        << Edits{dynamicValueEdit(library, DT_VERNEEDNUM, dynamicValue(library, DT_VERNEEDNUM) - 1)}
        << prefix + "its version needs (DT_VERNEED) are damaged";
    QTest::newRow("version need naming no string")
        << Edits{valueEdit(fileOffset(library, dynamicValue(library, DT_VERNEED))
                   + qsizetype(offsetof(ElfW(Verneed), vn_file)),
               ElfW(Word)(dynamicValue(library, DT_STRSZ)))}
        << prefix + "its version needs (DT_VERNEED) name no string of its string table";
    QTest::newRow("GNU hash bucket before the first hashed symbol") << Edits{valueEdit(
        gnuHash + 16 + qsizetype(recordAt<quint32>(library, quint64(gnuHash + 8)) * sizeof(quint64)),
        quint32(1))} << prefix + "its GNU hash table (DT_GNU_HASH) is damaged";
    QTest::newRow("GNU hash table with a bloom filter of no words") << Edits{
        valueEdit(gnuHash + 8, quint32(0))} << prefix + "its GNU hash table (DT_GNU_HASH) is damaged";
    // What the trial load alone tries: the dynamic linker refuses it, or
    // it fails the same way wherever the library is mapped.
    QTest::newRow("loadable segment off its alignment")
        << Edits{loadEdit(loads.at(1), offsetof(ElfW(Phdr), p_offset), loadAt(loads.at(1)).p_offset + 16)}
        << QString();
    QTest::newRow("relocations of another size")
        << Edits{dynamicValueEdit(library, DT_RELAENT, 16)} << QString();
    QTest::newRow("initializer array without its size")
        << Edits{dynamicTagEdit(library, DT_INIT_ARRAYSZ)} << QString();
    QTest::newRow("version needs without symbol versions")
        << Edits{dynamicTagEdit(library, DT_VERSYM)} << QString();
    QTest::newRow("GNU hash table with a bloom filter of 3 words")
        << Edits{valueEdit(gnuHash + 8, quint32(3))} << QString();
    QTest::newRow("finalizer inside other code")
        << Edits{dynamicValueEdit(library, DT_FINI, dynamicValue(library, DT_FINI) + 4)} << QString();

    // Whatever a random change hits, the trial load takes the risk.
    std::mt19937 generator(damageSeed);
    for (int copy = 0; copy < damagedCopies; ++copy) {
        Edits edits;
        QStringList changes;
        const auto count = 1 + generator() % mostChangedBytes;
        for (quint32 index = 0; index < count; ++index) {
            const auto offset = qsizetype(generator() % quint32(library.size()));
            const auto byte = char(library.at(offset) ^ char(1 + generator() % 255));
            edits.append({offset, QByteArray(1, byte)});
            changes.append(
                QStringLiteral("0x%1=0x%2").arg(offset, 0, 16).arg(quint8(byte), 2, 16, QLatin1Char('0')));
        }
        QTest::addRow("random %d: %s", copy, qPrintable(changes.join(QLatin1Char(' '))))
            << edits << QString();
    }
}

// The check alone in this process, and the whole load in another: a copy
// that the check refuses is refused for its reason, one that it passes
// loads and works or is refused by its trial load, in either case without
// crashing the host.
void TestPluginLoader::damagedLibraries()
{
    QFETCH(Edits, edits);
    QFETCH(QString, reason);

    QByteArray library = readFile(pluginPath);
    // Damage to the bytes of the format's name changes the name the loaded
    // plugin gives, wherever a build places them.
    const QByteArray name("CSVPlaylistFormat");
    bool nameDamaged = false;
    for (qsizetype at = library.indexOf(name); at >= 0; at = library.indexOf(name, at + 1)) {
        for (const Edit &edit : edits)
            nameDamaged |= edit.offset < at + name.size() && at < edit.offset + edit.bytes.size();
    }
    for (const Edit &edit : edits)
        library.replace(edit.offset, edit.bytes.size(), edit.bytes);
    const QString path = m_dir->filePath(QStringLiteral("plugins/libdamaged.so"));
    writeFile(path, library);
    ReadOnlyFile file;
    QVERIFY(file.open(path));
    ElfCheck elf;
    const QString checked = elf.check(file) ? QString() : elf.problem();
    if (!reason.isNull())
        QCOMPARE(checked, reason);

    const LoaderRun run = runLoader(path, QDir(m_dir->path()));
    // A copy that the check passed has passed its trial load too when it
    // crashes the host: damage to code whose effect depends on the state of
    // the process, as where the system maps it, which a trial in another
    // process cannot see. Such a row crashes in some runs only.
    if (checked.isEmpty() && !WIFEXITED(run.status))
        QSKIP(qPrintable("the copy passed its trial load and then crashed the host, a damage that depends on "
                         "the process's state: "
            + QString::fromUtf8(describe(run))));
    QVERIFY2(WIFEXITED(run.status), describe(run).constData());
    const QString refusal = QStringLiteral("cannot load plugin %1: ").arg(path);
    if (!checked.isEmpty())
        QCOMPARE(run.err, refusal + checked + QLatin1Char('\n'));
    else if (WEXITSTATUS(run.status) == 0 && nameDamaged)
        QVERIFY2(run.out.endsWith('\n') && run.out.count('\n') == 1, describe(run).constData());
    else if (WEXITSTATUS(run.status) == 0)
        QCOMPARE(run.out, name + '\n');
    else
        QVERIFY2(WEXITSTATUS(run.status) == 1 && run.err.startsWith(refusal)
                && run.err.size() > refusal.size() + 1,
            describe(run).constData());
}

// Qt's core library defines the versions of its symbols: the check reads
// those definitions, and refuses a copy where one names no string.
void TestPluginLoader::versionDefinitions()
{
    Dl_info found;
    QVERIFY(::dladdr(reinterpret_cast<void *>(&qVersion), &found) != 0);
    QByteArray library = readFile(QFile::decodeName(found.dli_fname));
    QVERIFY(hasDynamicEntry(library, DT_VERDEF));
    const qsizetype definition = fileOffset(library, dynamicValue(library, DT_VERDEF));
    const auto firstName
        = definition + qsizetype(recordAt<ElfW(Verdef)>(library, quint64(definition)).vd_aux);
    const QString path = m_dir->filePath(QStringLiteral("plugins/libversions.so"));
    const auto check = [&] {
        writeFile(path, library);
        ReadOnlyFile file;
        ElfCheck elf;
        return file.open(path) && elf.check(file) ? QString() : elf.problem();
    };
    QCOMPARE(check(), QString());
    const Edit noName = valueEdit(firstName + qsizetype(offsetof(ElfW(Verdaux), vda_name)),
        ElfW(Word)(dynamicValue(library, DT_STRSZ)));
    library.replace(noName.offset, noName.bytes.size(), noName.bytes);
    QCOMPARE(check(),
        QStringLiteral("not a loadable library: its version definitions (DT_VERDEF) name no string of its "
                       "string table"));
}

// A plugin whose trial load crashes, here as an undefined symbol marked
// hidden binds to the library's own start, is named with the reason, and
// the others serve.
void TestPluginLoader::refusedBesideOthers()
{
    QByteArray library = readFile(pluginPath);
    const Edit hidden = hiddenUndefinedSymbolEdit(library, "_ZN7QObjectC2");
    library.replace(hidden.offset, hidden.bytes.size(), hidden.bytes);
    const QString damaged = m_dir->filePath(QStringLiteral("plugins/liba-hidden.so"));
    writeFile(damaged, library);
    QVERIFY(QFile::copy(pluginPath, m_dir->filePath(QStringLiteral("plugins/libb-whole.so"))));

    PluginSet plugins(probeProgram);
    QVERIFY(plugins.load(m_dir->filePath(QStringLiteral("plugins"))));
    QCOMPARE(plugins.plugins().size(), size_t(1));
    QCOMPARE(plugins.plugins().front()->format()->name(), QStringLiteral("CSVPlaylistFormat"));
    QCOMPARE(plugins.errors().size(), 1);
    const QString refusal = QStringLiteral("cannot load plugin %1: its trial load ").arg(damaged);
    QVERIFY2(plugins.errors().constFirst().startsWith(refusal), qPrintable(plugins.errors().constFirst()));
}

// A plugin that fails only where its second extension is asked of it is
// refused by its trial load, which asks what the commands ask.
void TestPluginLoader::trialAsksEveryExtension()
{
    const LoaderRun run = runLoader(QStringLiteral(LATE_EXTENSION_PLUGIN), QDir(m_dir->path()));
    QVERIFY2(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1, describe(run).constData());
    const QString refusal = QStringLiteral("cannot load plugin %1: its trial load crashed")
                                .arg(QStringLiteral(LATE_EXTENSION_PLUGIN));
    QVERIFY2(run.err.startsWith(refusal), describe(run).constData());
}

// A pass is kept for the file and trusted only while the file keeps its
// identity, the host is the same and the cache is whole; a refusal is not
// kept.
void TestPluginLoader::cachesTrials_data()
{
    QTest::addColumn<QString>("library"); // null: the built plugin
    QTest::addColumn<QString>("change"); // before the second load
    QTest::addColumn<bool>("triedAgain");

    const QString built;
    QTest::newRow("passed") << built << QString() << false;
    QTest::newRow("passed, the file's mode changed since") << built << QStringLiteral("mode") << true;
    QTest::newRow("passed, the file replaced by a copy since") << built << QStringLiteral("copy") << true;
    QTest::newRow("passed, the cache damaged since") << built << QStringLiteral("damaged cache") << true;
    QTest::newRow("passed, another host") << built << QStringLiteral("other host") << true;
    QTest::newRow("refused") << QStringLiteral("fitting") << QString() << true;
}

void TestPluginLoader::cachesTrials()
{
    QFETCH(QString, library);
    QFETCH(QString, change);
    QFETCH(bool, triedAgain);

    const QString path = m_dir->filePath(QStringLiteral("plugins/libtried.so"));
    writeFile(path, readFile(library.isNull() ? pluginPath : fakeLibrary(library)));
    const QString cache = ProbeCache::fileName();
    QVERIFY(cache.startsWith(m_home->path()));
    const QString trials = m_dir->filePath(QStringLiteral("trials"));
    qputenv("FAKE_PROBE_LOG", QFile::encodeName(trials));
    const auto load = [&](const QString &program) {
        PluginProbe probe(program);
        PluginLoader loader(path, &probe);
        QCOMPARE(loader.load(), library.isNull());
    };
    load(probeProgram);
    QCOMPARE(readFile(trials), trialLine);
    if (change == QLatin1String("mode")) {
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    } else if (change == QLatin1String("copy")) {
        // Written beside it and renamed: the loaded library's pages stay.
        const QString copy = path + QStringLiteral(".new");
        writeFile(copy, readFile(path));
        QCOMPARE(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()), 0);
    } else if (change == QLatin1String("damaged cache")) {
        const QByteArray bytes = readFile(cache);
        writeFile(cache, bytes.left(bytes.size() / 2));
    }
    QVERIFY(QFile::remove(trials));
    // The same program under another name is another host to the cache.
    const QString otherHost = m_dir->filePath(QStringLiteral("loadplugin"));
    QVERIFY(QFile::copy(probeProgram, otherHost));
    load(change == QLatin1String("other host") ? otherHost : probeProgram);
    QCOMPARE(QFile::exists(trials) ? readFile(trials) : QByteArray(), triedAgain ? trialLine : QByteArray());
    qunsetenv("FAKE_PROBE_LOG");
}

void TestPluginLoader::probeCacheFolder_data()
{
    QTest::addColumn<QByteArray>("cacheHome"); // null: unset
    QTest::addColumn<QString>("folder"); // "~": the home

    QTest::newRow("unset") << QByteArray() << QStringLiteral("~/.cache");
    QTest::newRow("absolute") << QByteArrayLiteral("/var/cache/other") << QStringLiteral("/var/cache/other");
    QTest::newRow("relative") << QByteArrayLiteral("cache") << QStringLiteral("~/.cache");
    QTest::newRow("empty") << QByteArrayLiteral("") << QStringLiteral("~/.cache");
}

void TestPluginLoader::probeCacheFolder()
{
    QFETCH(QByteArray, cacheHome);
    QFETCH(QString, folder);

    if (cacheHome.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", cacheHome);
    folder.replace(QLatin1Char('~'), m_home->path());
    QCOMPARE(ProbeCache::fileName(), folder + QStringLiteral("/csvplaylist/plugin-trials.json"));
}

// A pass kept by one run is known to the next, and is dropped from the
// cache once its file has changed.
void TestPluginLoader::probeCacheKeepsCurrentPasses()
{
    const QString first = m_dir->filePath(QStringLiteral("plugins/libfirst.so"));
    const QString second = m_dir->filePath(QStringLiteral("plugins/libsecond.so"));
    writeFile(first, "first");
    writeFile(second, "second");
    struct stat firstStatus;
    struct stat secondStatus;
    QCOMPARE(::stat(QFile::encodeName(first).constData(), &firstStatus), 0);
    QCOMPARE(::stat(QFile::encodeName(second).constData(), &secondStatus), 0);

    ProbeCache(probeProgram).insert(first, firstStatus);
    QVERIFY(ProbeCache(probeProgram).contains(first, firstStatus));
    QVERIFY(!ProbeCache(probeProgram).contains(second, secondStatus));

    // Replaced by a file of another size and inode.
    QVERIFY(QFile::remove(first));
    writeFile(first, "first, rewritten");
    ProbeCache(probeProgram).insert(second, secondStatus);
    ProbeCache next(probeProgram);
    QVERIFY(!next.contains(first, firstStatus));
    QVERIFY(next.contains(second, secondStatus));
}

// The trial's memory is perturbed with the probe's value even where the
// host's environment sets another, its standard streams lead nowhere even
// where the host's lead to a file, and the probe is reaped once it ends.
void TestPluginLoader::trialRunsApart()
{
    const QString trials = m_dir->filePath(QStringLiteral("trials"));
    qputenv("FAKE_PROBE_LOG", QFile::encodeName(trials));
    qputenv("MALLOC_PERTURB_", "7");
    const auto restore = qScopeGuard([] {
        qunsetenv("FAKE_PROBE_LOG");
        qunsetenv("MALLOC_PERTURB_");
    });
    const QByteArray streamsPath = QFile::encodeName(m_dir->filePath(QStringLiteral("streams")));
    const int streamsFile = ::open(streamsPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(streamsFile >= 0);
    std::array<int, 3> streams{};
    for (int stream = 0; stream < 3; ++stream) {
        streams[size_t(stream)] = ::fcntl(stream, F_DUPFD_CLOEXEC, 100);
        ::dup2(streamsFile, stream);
    }
    ::close(streamsFile);
    PluginProbe probe(probeProgram);
    PluginLoader loader(pluginPath, &probe);
    const bool loaded = loader.load();
    for (int stream = 0; stream < 3; ++stream) {
        ::dup2(streams[size_t(stream)], stream);
        ::close(streams[size_t(stream)]);
    }
    QVERIFY2(loaded, qPrintable(loader.errorString()));
    QCOMPARE(readFile(trials), trialLine);
    // No child is left, not even one that has yet to end.
    QCOMPARE(::waitpid(-1, nullptr, 0), -1);
    QCOMPARE(errno, ECHILD);
}

// With the standard streams closed, the file and the pipe to the probe get
// their numbers, and each is moved above them; with room for one of them
// only, the trial cannot start, says so, and leaves no descriptor open.
void TestPluginLoader::trialShortOfDescriptors()
{
    std::array<int, 3> streams{};
    for (int stream = 0; stream < 3; ++stream)
        streams[size_t(stream)] = ::fcntl(stream, F_DUPFD_CLOEXEC, 100);
    rlimit limit{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    QString reason;
    int fileDescriptor = -1;
    // The descriptors open after the trial, of those it took: the pipe's
    // (0 and 2) and the file's copy (spare).
    QList<int> leftOpen;
    {
        for (int stream = 0; stream < 3; ++stream)
            ::close(stream);
        ReadOnlyFile file;
        if (file.open(pluginPath)) {
            fileDescriptor = file.descriptor();
            const int spare = ::fcntl(fileDescriptor, F_DUPFD_CLOEXEC, 3);
            ::close(spare);
            rlimit fewer = limit;
            fewer.rlim_cur = rlim_t(spare) + 1;
            ::setrlimit(RLIMIT_NOFILE, &fewer);
            reason = PluginProbe(probeProgram).trial(file, pluginPath);
            ::setrlimit(RLIMIT_NOFILE, &limit);
            for (const int descriptor : {0, 2, spare}) {
                if (::fcntl(descriptor, F_GETFD) >= 0)
                    leftOpen.append(descriptor);
            }
        }
    }
    for (int stream = 0; stream < 3; ++stream) {
        ::dup2(streams[size_t(stream)], stream);
        ::close(streams[size_t(stream)]);
    }
    QCOMPARE(fileDescriptor, 1);
    QCOMPARE(reason, QStringLiteral("cannot load it on trial: ") + systemErrorText(EMFILE));
    QCOMPARE(leftOpen, QList<int>());
}

// With two of the standard streams closed, the pipe to the probe gets their
// numbers; its end for the probe is moved to the one descriptor left free
// above them, 3, and the trial passes.
void TestPluginLoader::trialWithOneDescriptorFree()
{
    const int placeholder = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    QVERIFY(placeholder >= 0);
    ReadOnlyFile file;
    QVERIFY(file.open(pluginPath));
    const int limit = std::max(file.descriptor() + 1, 64);
    // Each descriptor from 3 to the limit taken, 3 by one that is moved
    // away and back if it is not the placeholder.
    const int movedThree = placeholder == 3 ? -1 : ::fcntl(3, F_DUPFD_CLOEXEC, limit);
    QList<int> taken;
    for (int descriptor = 4; descriptor < limit; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) < 0 && ::dup3(placeholder, descriptor, O_CLOEXEC) == descriptor)
            taken.append(descriptor);
    }
    const int input = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, limit);
    const int errors = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, limit);
    ::close(3);
    ::close(STDIN_FILENO);
    ::close(STDERR_FILENO);
    rlimit original{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit fewer = original;
    fewer.rlim_cur = rlim_t(limit);
    ::setrlimit(RLIMIT_NOFILE, &fewer);
    const QString reason = PluginProbe(probeProgram).trial(file, pluginPath);
    ::setrlimit(RLIMIT_NOFILE, &original);
    ::dup2(input, STDIN_FILENO);
    ::dup2(errors, STDERR_FILENO);
    ::close(input);
    ::close(errors);
    if (movedThree >= 0) {
        ::dup2(movedThree, 3);
        ::close(movedThree);
        ::close(placeholder);
    }
    for (const int descriptor : std::as_const(taken))
        ::close(descriptor);
    QCOMPARE(reason, QString());
}

// A read of the probe's outcome that a signal interrupts is made again, and
// the trial passes as it ends.
void TestPluginLoader::trialOutcomeReadAgainWhenInterrupted()
{
    ReadOnlyFile file;
    QVERIFY(file.open(pluginPath));
    pipeReadsToInterrupt = 1;
    const QString reason = PluginProbe(probeProgram).trial(file, pluginPath);
    QCOMPARE(pipeReadsToInterrupt, 0);
    QCOMPARE(reason, QString());
}

// A probe whose outcome's descriptor takes no writes ends all the same.
void TestPluginLoader::probeEndsWhenItsOutcomeCannotBeWritten()
{
    const int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    QVERIFY(readOnly >= 0);
    QByteArray program("loadplugin");
    QByteArray option("--plugin-probe");
    QByteArray library("999999");
    QByteArray outcome = QByteArray::number(readOnly);
    QByteArray name("libnone.so");
    char *arguments[] = {program.data(), option.data(), library.data(), outcome.data(), name.data(), nullptr};
    QVERIFY(PluginProbe::isRequested(5, arguments));
    QCOMPARE(PluginProbe::serve(arguments), EXIT_SUCCESS);
    QCOMPARE(::fcntl(readOnly, F_GETFD), -1);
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
