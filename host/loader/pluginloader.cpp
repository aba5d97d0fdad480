#include "pluginloader.h"

#include "playlistformat.h"
#include "printable.h"
#include "readonlyfile.h"
#include "verificationtext.h"

#include <QByteArrayMatcher>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QVersionNumber>

#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

using InstanceFunction = QObject *(*)();

// Longer than any verification text Qt writes, by far.
constexpr int maximumTextLength = 1024;
constexpr int scanChunkSize = 1 << 16;

QString descriptorPath(int descriptor)
{
    return QStringLiteral("/proc/self/fd/%1").arg(descriptor);
}

template <typename Record> bool readRecord(ReadOnlyFile &file, quint64 offset, Record *record)
{
    return file.readAt(offset, record, sizeof *record);
}

// Why a read failed: the system's reason, or, when the file ended first and
// that has a meaning of its own for what was read, that meaning.
QString readProblem(const ReadOnlyFile &file, const QString &endedEarly = QString())
{
    if (file.systemError() == 0 && !endedEarly.isEmpty())
        return endedEarly;
    return QStringLiteral("cannot read it: %1").arg(file.errorString());
}

bool isTrustedOwner(uid_t owner)
{
    return owner == 0 || owner == ::geteuid();
}

// Refuses what someone other than root and the user running the host could
// have written or could replace, as ssh and sudo refuse such files.
QString trustProblem(const ReadOnlyFile &opened)
{
    const struct stat &file = opened.status();
    const QString untrustedOwner
        = QStringLiteral("owned by uid %1, neither root nor the user running this host");
    const QString writableByOthers = QStringLiteral("writable by users other than its owner");
    if (!isTrustedOwner(file.st_uid))
        return untrustedOwner.arg(file.st_uid);
    if (file.st_mode & (S_IWGRP | S_IWOTH))
        return writableByOthers;

    // The folder that holds the opened file, whatever path led to it.
    std::array<char, PATH_MAX> target;
    const ssize_t length = ::readlink(
        QFile::encodeName(descriptorPath(opened.descriptor())).constData(), target.data(), target.size());
    if (length <= 0 || size_t(length) >= target.size())
        return QStringLiteral("cannot find its folder: %1")
            .arg(systemErrorText(length < 0 ? errno : ENAMETOOLONG));
    const QString folder = QFileInfo(QFile::decodeName(QByteArray(target.data(), int(length)))).path();
    struct stat status;
    if (::stat(QFile::encodeName(folder).constData(), &status) != 0)
        return QStringLiteral("cannot check its folder %1: %2").arg(folder, systemErrorText(errno));
    if (!isTrustedOwner(status.st_uid))
        return QStringLiteral("its folder %1 is ").arg(folder) + untrustedOwner.arg(status.st_uid);
    // In a sticky folder only the file's owner, the folder's and root may
    // rename or remove the file.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) && !(status.st_mode & S_ISVTX))
        return QStringLiteral("its folder %1 is ").arg(folder) + writableByOthers;
    return QString();
}

// The Qt major version whose core library the name is, or 0.
int qtMajorOfCoreLibrary(const QByteArray &name)
{
    static const QRegularExpression coreLibrary(QStringLiteral("^libQt(\\d*)Core\\.so\\.(\\d+)"));
    const QRegularExpressionMatch match
        = coreLibrary.match(QString::fromLatin1(name.mid(name.lastIndexOf('/') + 1)));
    if (!match.hasMatch())
        return 0;
    return (match.capturedLength(1) > 0 ? match.captured(1) : match.captured(2)).toInt();
}

// Appends the names of the libraries that the dynamic section needs, read
// through the loadable segments as the dynamic linker reads them; returns
// the problem when they cannot be read.
QString neededLibraries(
    ReadOnlyFile &file, const QList<ElfW(Phdr)> &loads, const ElfW(Phdr) & dynamic, QList<QByteArray> *needed)
{
    const QString unreadable = QStringLiteral("not a loadable library: its dynamic section is unreadable");
    QList<quint64> nameOffsets;
    quint64 tableAddress = 0;
    quint64 tableSize = 0;
    bool tableGiven = false;
    std::array<ElfW(Dyn), 64> block;
    const quint64 count = dynamic.p_filesz / sizeof(ElfW(Dyn));
    bool ended = false;
    for (quint64 first = 0; first < count && !ended; first += block.size()) {
        const size_t entries = size_t(std::min<quint64>(block.size(), count - first));
        if (!file.readAt(
                dynamic.p_offset + first * sizeof(ElfW(Dyn)), block.data(), entries * sizeof(ElfW(Dyn))))
            return readProblem(file, unreadable);
        for (size_t index = 0; index < entries && !ended; ++index) {
            const ElfW(Dyn) &entry = block[index];
            if (entry.d_tag == DT_NULL)
                ended = true;
            else if (entry.d_tag == DT_NEEDED)
                nameOffsets.append(entry.d_un.d_val);
            else if (entry.d_tag == DT_STRTAB) {
                tableAddress = entry.d_un.d_ptr;
                tableGiven = true;
            } else if (entry.d_tag == DT_STRSZ)
                tableSize = entry.d_un.d_val;
        }
    }
    if (nameOffsets.isEmpty())
        return QString();

    const auto segment = std::find_if(loads.begin(), loads.end(), [&](const ElfW(Phdr) & load) {
        return tableAddress >= load.p_vaddr && tableAddress - load.p_vaddr < load.p_filesz;
    });
    if (!tableGiven || segment == loads.end()
        || tableSize > segment->p_filesz - (tableAddress - segment->p_vaddr))
        return unreadable;
    const quint64 tableOffset = segment->p_offset + (tableAddress - segment->p_vaddr);
    for (const quint64 nameOffset : nameOffsets) {
        if (nameOffset >= tableSize)
            return unreadable;
        QByteArray name(int(std::min<quint64>(256, tableSize - nameOffset)), Qt::Uninitialized);
        if (!file.readAt(tableOffset + nameOffset, name.data(), size_t(name.size())))
            return readProblem(file, unreadable);
        needed->append(name.left(name.indexOf('\0')));
    }
    return QString();
}

// What the dynamic linker would meet only once it maps the file, or what
// would bring another Qt into this process. A library whose loadable
// segments reach past the file's end would be mapped anyway, and the process
// would die of SIGBUS when it touched the missing part.
QString libraryProblem(ReadOnlyFile &file)
{
    const auto size = quint64(file.size());
    const QString truncated = QStringLiteral("not a loadable library: the file ends before its segments do");
    ElfW(Ehdr) header;
    const QString notElf = QStringLiteral("not a loadable library: not an ELF file");
    if (!readRecord(file, 0, &header))
        return readProblem(file, notElf);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return notElf;
    const auto nativeData = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? ELFDATA2LSB : ELFDATA2MSB;
    if (header.e_ident[EI_CLASS] != (sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32)
        || header.e_ident[EI_DATA] != nativeData || header.e_phentsize != sizeof(ElfW(Phdr)))
        return QStringLiteral("not a loadable library: an ELF file of another kind of machine");

    QList<ElfW(Phdr)> loads;
    ElfW(Phdr) dynamic{};
    for (int index = 0; index < header.e_phnum; ++index) {
        ElfW(Phdr) segment;
        if (header.e_phoff > size)
            return truncated;
        if (!readRecord(file, header.e_phoff + quint64(index) * sizeof segment, &segment))
            return readProblem(file, truncated);
        if ((segment.p_type == PT_LOAD || segment.p_type == PT_DYNAMIC)
            && (segment.p_offset > size || segment.p_filesz > size - segment.p_offset))
            return truncated;
        if (segment.p_type == PT_LOAD)
            loads.append(segment);
        else if (segment.p_type == PT_DYNAMIC)
            dynamic = segment;
    }

    QList<QByteArray> needed;
    const QString problem = neededLibraries(file, loads, dynamic, &needed);
    if (!problem.isEmpty())
        return problem;
    const QVersionNumber hostQt = QVersionNumber::fromString(QLatin1String(qVersion()));
    for (const QByteArray &library : needed) {
        const int major = qtMajorOfCoreLibrary(library);
        if (major != 0 && major != hostQt.majorVersion())
            return QStringLiteral("linked with Qt %1 (%2), which this host's Qt %3 cannot load")
                .arg(QString::number(major), printable(library), hostQt.toString());
    }
    return QString();
}

// The verification text: the bytes from the one place in the file where its
// first line starts up to the NUL that ends it. The file is read in chunks,
// so that the memory taken does not grow with its size.
QString readVerificationText(ReadOnlyFile &file, QByteArray *text)
{
    const auto size = quint64(file.size());
    const QByteArray firstLine = VerificationText::firstLine();
    const QByteArrayMatcher matcher(firstLine);
    QByteArray chunk(scanChunkSize, Qt::Uninitialized);
    qint64 found = -1;
    for (quint64 chunkStart = 0; chunkStart < size;) {
        const int length = int(std::min<quint64>(scanChunkSize, size - chunkStart));
        if (!file.readAt(chunkStart, chunk.data(), size_t(length)))
            return readProblem(file);
        for (auto at = matcher.indexIn(chunk.constData(), length); at >= 0;
             at = matcher.indexIn(chunk.constData(), length, at + 1)) {
            if (found >= 0)
                return QStringLiteral("more than one verification text");
            found = qint64(chunkStart) + at;
        }
        if (chunkStart + quint64(length) == size)
            break;
        // A text cut by the chunk's end is found whole in the next one.
        chunkStart += quint64(length - (firstLine.size() - 1));
    }
    if (found < 0)
        return QStringLiteral("no verification text");

    QByteArray bytes(int(std::min<quint64>(maximumTextLength + 1, size - quint64(found))), Qt::Uninitialized);
    if (!file.readAt(quint64(found), bytes.data(), size_t(bytes.size())))
        return readProblem(file);
    const auto end = bytes.indexOf('\0');
    if (end < 0)
        return QStringLiteral("the verification text has no end within %1 bytes").arg(maximumTextLength);
    *text = bytes.left(end);
    return QString();
}

} // namespace

PluginLoader::PluginLoader(const QString &fileName)
    : m_fileName(QFileInfo(fileName).absoluteFilePath())
{}

PluginLoader::~PluginLoader()
{
    delete m_instance.data();
}

bool PluginLoader::load()
{
    ReadOnlyFile file;
    if (!file.open(m_fileName)) {
        if (file.systemError() == ENOENT)
            return reject(QStringLiteral("no such file"));
        if (file.systemError() == 0)
            return reject(QStringLiteral("not a loadable library: ") + file.errorString());
        return reject(QStringLiteral("cannot open it: ") + file.errorString());
    }

    QByteArray text;
    VerificationText verification;
    QString problem = trustProblem(file);
    if (problem.isEmpty())
        problem = libraryProblem(file);
    if (problem.isEmpty())
        problem = readVerificationText(file, &text);
    if (problem.isEmpty() && !verification.parse(text))
        problem = verification.problem();
    if (problem.isEmpty())
        problem = verification.mismatchWith(
            QVersionNumber::fromString(QLatin1String(qVersion())), QByteArrayLiteral(PLAYLIST_BUILD_KEY));
    if (!problem.isEmpty())
        return reject(problem);
    m_verificationText = text;

    // The file that was checked, by its descriptor: a file put in its place
    // since is not the one loaded.
    const QString loadedName = descriptorPath(file.descriptor());
    m_library.setFileName(loadedName);
    // Every symbol at once, so that a missing one fails the load rather than a later call.
    m_library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (!m_library.load())
        return reject(QStringLiteral("not a loadable library: ")
            + m_library.errorString().replace(loadedName, m_fileName));
    // Once loaded, the descriptor stays open for the rest of the process, so
    // that no other file takes its name while the dynamic linker and QLibrary
    // still know the library by it.
    file.release();

    const auto instance = reinterpret_cast<InstanceFunction>(m_library.resolve("qt_plugin_instance"));
    m_instance = instance ? instance() : nullptr;
    if (!m_instance)
        return reject(QStringLiteral("no plugin object"));
    m_format = qobject_cast<PlaylistFormat *>(m_instance);
    if (!m_format)
        return reject(QStringLiteral("not a PlaylistFormat plugin (%1)")
                          .arg(QLatin1String(qobject_interface_iid<PlaylistFormat *>())));
    return true;
}

PlaylistFormat *PluginLoader::format() const
{
    return m_instance ? m_format : nullptr;
}

QString PluginLoader::fileName() const
{
    return m_fileName;
}

QByteArray PluginLoader::verificationText() const
{
    return m_verificationText;
}

QString PluginLoader::errorString() const
{
    return m_errorString;
}

bool PluginLoader::reject(const QString &reason)
{
    m_errorString = QStringLiteral("cannot load plugin %1: %2").arg(m_fileName, reason);
    m_format = nullptr;
    m_verificationText.clear();
    // Cleared before the deletion, so that nothing deletes the object twice.
    QObject *const instance = m_instance.data();
    m_instance.clear();
    delete instance;
    if (m_library.isLoaded())
        m_library.unload();
    return false;
}
