// SPDX-License-Identifier: MIT
#include "probecache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

const QString hostKey = QStringLiteral("host");
const QString pluginsKey = QStringLiteral("plugins");
// Longer than any cache of a few plugins, by far.
constexpr qint64 largestCache = 1 << 20;

// A file's identity as text: JSON numbers would lose an inode's high bits.
QString identity(const struct stat &status)
{
    return QStringLiteral("%1:%2:%3:%4.%5")
        .arg(quint64(status.st_dev))
        .arg(quint64(status.st_ino))
        .arg(qint64(status.st_size))
        .arg(qint64(status.st_ctim.tv_sec))
        .arg(qint64(status.st_ctim.tv_nsec), 9, 10, QLatin1Char('0'));
}

// The identity of the file at path now, or empty.
QString identityOf(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QString();
    return identity(status);
}

} // namespace

ProbeCache::ProbeCache(const QString &program)
    : m_program(program)
{}

QString ProbeCache::fileName()
{
    // Only an absolute folder counts; a relative one is ignored.
    QString folder = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(folder))
        folder = QDir::homePath() + QStringLiteral("/.cache");
    return folder + QStringLiteral("/csvplaylist/plugin-trials.json");
}

bool ProbeCache::contains(const QString &path, const struct stat &status)
{
    read();
    const auto passed = m_passed.constFind(path);
    return passed != m_passed.cend() && *passed == identity(status);
}

void ProbeCache::insert(const QString &path, const struct stat &status)
{
    read();
    m_passed.insert(path, identity(status));
    QJsonObject plugins;
    for (auto passed = m_passed.cbegin(); passed != m_passed.cend(); ++passed) {
        if (passed.key() == path || identityOf(passed.key()) == *passed)
            plugins.insert(passed.key(), *passed);
    }
    const QString name = fileName();
    QDir().mkpath(QFileInfo(name).path());
    QSaveFile file(name);
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(QJsonObject{{hostKey, m_host}, {pluginsKey, plugins}}).toJson());
    file.commit();
}

void ProbeCache::read()
{
    if (m_read)
        return;
    m_read = true;
    // Another build of the host, or another Qt, may load what this one cannot.
    m_host = identityOf(m_program) + QLatin1Char(' ') + QLatin1String(qVersion());
    QFile file(fileName());
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestCache)
        return;
    const QJsonObject cache = QJsonDocument::fromJson(file.readAll()).object();
    if (cache.value(hostKey).toString() != m_host)
        return;
    const QJsonObject plugins = cache.value(pluginsKey).toObject();
    QHash<QString, QString> passed;
    for (auto entry = plugins.constBegin(); entry != plugins.constEnd(); ++entry) {
        if (!entry.value().isString())
            return;
        passed.insert(entry.key(), entry.value().toString());
    }
    m_passed = passed;
}
