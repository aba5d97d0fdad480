// SPDX-License-Identifier: MIT
#include "pluginloader.h"

#include "elfcheck.h"
#include "playlistformat.h"
#include "pluginprobe.h"
#include "printable.h"
#include "readonlyfile.h"
#include "verificationtext.h"

#include <QByteArrayMatcher>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVersionNumber>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>

namespace {

using InstanceFunction = QObject *(*)();

// Longer than any verification text Qt writes, by far.
constexpr int maximumTextLength = 1024;
constexpr int scanChunkSize = 1 << 16;

// Why a read failed: the system's reason, or that the file ended first.
QString readProblem(const ReadOnlyFile &file)
{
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

// What the dynamic linker would trust and find damaged only once it
// mapped the file, or what would bring another Qt into this process.
QString libraryProblem(ReadOnlyFile &file)
{
    ElfCheck elf;
    if (!elf.check(file))
        return elf.problem();
    const QVersionNumber hostQt = QVersionNumber::fromString(QLatin1String(qVersion()));
    for (const QByteArray &library : elf.neededLibraries()) {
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

PluginLoader::PluginLoader(const QString &fileName, PluginProbe *probe)
    : m_fileName(QFileInfo(fileName).absoluteFilePath())
    , m_probe(probe)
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
    return load(file);
}

bool PluginLoader::load(ReadOnlyFile &file)
{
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
    if (problem.isEmpty() && m_probe)
        problem = m_probe->trial(file, m_fileName);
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
    return m_reason.isEmpty() ? QString()
                              : QStringLiteral("cannot load plugin %1: %2").arg(m_fileName, m_reason);
}

QString PluginLoader::reason() const
{
    return m_reason;
}

bool PluginLoader::reject(const QString &reason)
{
    m_reason = reason;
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
