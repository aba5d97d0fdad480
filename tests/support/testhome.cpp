// SPDX-License-Identifier: MIT
#include "testhome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The cache of every program a test runs is kept in a folder of the test's
// own, in the cases without a TestHome too.
struct TestCache
{
    TestCache()
    {
        if (!dir.isValid())
            qFatal("cannot make a temporary cache folder");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path()));
    }
    QTemporaryDir dir;
};
const TestCache testCache;

} // namespace

TestHome::TestHome(const QByteArray &settings)
    : m_hadHome(qEnvironmentVariableIsSet("HOME"))
    , m_previousHome(qgetenv("HOME"))
    , m_hadCache(qEnvironmentVariableIsSet("XDG_CACHE_HOME"))
    , m_previousCache(qgetenv("XDG_CACHE_HOME"))
{
    // Without its own folder the case would write into the real home's place.
    if (!m_dir.isValid())
        qFatal("cannot make a temporary home");
    qputenv("HOME", QFile::encodeName(m_dir.path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral(".cache"))));
    if (settings.isNull())
        return;
    QFile file(settingsPath());
    QDir().mkpath(QFileInfo(file).path());
    if (!file.open(QIODevice::WriteOnly) || file.write(settings) != settings.size())
        qFatal("cannot write the test settings file");
}

TestHome::~TestHome()
{
    if (m_hadHome)
        qputenv("HOME", m_previousHome);
    else
        qunsetenv("HOME");
    if (m_hadCache)
        qputenv("XDG_CACHE_HOME", m_previousCache);
    else
        qunsetenv("XDG_CACHE_HOME");
}

QString TestHome::path() const
{
    return m_dir.path();
}

QString TestHome::settingsPath()
{
    return QDir::homePath() + QStringLiteral("/.zarn/zarnrc");
}
