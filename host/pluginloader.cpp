#include "pluginloader.h"

#include "playlistformat.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QVersionNumber>

#include <link.h>

#include <cstring>

namespace {

using VerificationFunction = const char *(*)();
using InstanceFunction = QObject *(*)();

const QByteArray verificationPattern = QByteArrayLiteral("QT_PLUGIN_VERIFICATION_DATA");

// The verification text is made of key=value lines.
QHash<QByteArray, QByteArray> fieldsOf(const QByteArray &text)
{
    QHash<QByteArray, QByteArray> fields;
    for (const QByteArray &line : text.split('\n')) {
        const auto separator = line.indexOf('=');
        if (separator > 0)
            fields.insert(line.left(separator), line.mid(separator + 1));
    }
    return fields;
}

// Whether the file is an ELF object of this machine's class whose loadable
// segments reach past its end. The dynamic linker maps such a file anyway,
// and the process dies of SIGBUS when it touches the missing part. Anything
// else is left to the linker to accept or refuse.
bool isTruncatedLibrary(const QString &path)
{
    QFile file(path);
    ElfW(Ehdr) header;
    if (!file.open(QIODevice::ReadOnly)
        || file.read(reinterpret_cast<char *>(&header), sizeof header) != qint64(sizeof header)
        || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != (sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32)
        || header.e_phentsize != sizeof(ElfW(Phdr)))
        return false;
    const quint64 size = quint64(file.size());
    for (int index = 0; index < header.e_phnum; ++index) {
        ElfW(Phdr) segment;
        if (!file.seek(qint64(header.e_phoff + quint64(index) * sizeof segment))
            || file.read(reinterpret_cast<char *>(&segment), sizeof segment) != qint64(sizeof segment))
            return true;
        if (segment.p_type == PT_LOAD
            && (segment.p_offset > size || segment.p_filesz > size - segment.p_offset))
            return true;
    }
    return false;
}

} // namespace

PluginLoader::PluginLoader(const QString &fileName)
    : m_library(QFileInfo(fileName).absoluteFilePath())
{
    // Every symbol at once, so that a missing one fails the load rather than a later call.
    m_library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
}

PluginLoader::~PluginLoader()
{
    delete m_instance;
}

bool PluginLoader::load()
{
    if (!QFileInfo::exists(fileName()))
        return reject(QStringLiteral("no such file"));
    if (isTruncatedLibrary(fileName()))
        return reject(QStringLiteral("not a loadable library: the file ends before its segments do"));
    if (!m_library.load())
        return reject(QStringLiteral("not a loadable library: ") + m_library.errorString());

    const auto verification
        = reinterpret_cast<VerificationFunction>(m_library.resolve("qt_plugin_query_verification_data"));
    const char *text = verification ? verification() : nullptr;
    if (!text)
        return reject(QStringLiteral("no verification text"));
    m_verificationText = text;
    const QString problem = verificationProblem();
    if (!problem.isEmpty())
        return reject(problem);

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
    return m_format;
}

QString PluginLoader::fileName() const
{
    return m_library.fileName();
}

QByteArray PluginLoader::verificationText() const
{
    return m_verificationText;
}

QString PluginLoader::errorString() const
{
    return m_errorString;
}

// A plugin fits when it was built with the same Qt major version, a minor
// version not above the host's, and the host's build key. As on Qt 4 for
// Linux, the patch level and the debug flag do not matter.
QString PluginLoader::verificationProblem() const
{
    const QHash<QByteArray, QByteArray> fields = fieldsOf(m_verificationText);
    if (fields.value("pattern") != verificationPattern)
        return QStringLiteral("the verification text lacks the pattern %1")
            .arg(QLatin1String(verificationPattern));

    const QByteArray pluginVersion = fields.value("version");
    const QVersionNumber pluginQt = QVersionNumber::fromString(QString::fromLatin1(pluginVersion));
    const QVersionNumber hostQt = QVersionNumber::fromString(QLatin1String(qVersion()));
    if (pluginQt.majorVersion() != hostQt.majorVersion() || pluginQt.minorVersion() > hostQt.minorVersion())
        return QStringLiteral("built with Qt %1, which this host's Qt %2 cannot load")
            .arg(QString::fromLatin1(pluginVersion), QLatin1String(qVersion()));

    const QByteArray buildKey = fields.value("buildkey");
    if (buildKey != PLAYLIST_BUILD_KEY)
        return QStringLiteral("build key \"%1\" is not this host's \"%2\"")
            .arg(QString::fromLatin1(buildKey), QLatin1String(PLAYLIST_BUILD_KEY));
    return QString();
}

bool PluginLoader::reject(const QString &reason)
{
    m_errorString = QStringLiteral("cannot load plugin %1: %2").arg(fileName(), reason);
    m_format = nullptr;
    delete m_instance;
    if (m_library.isLoaded())
        m_library.unload();
    return false;
}
