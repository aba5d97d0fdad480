// SPDX-License-Identifier: MIT
#include "testhome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TestHome::TestHome(const QByteArray &settings)
    : m_hadHome(qEnvironmentVariableIsSet("HOME"))
    , m_previousHome(qgetenv("HOME"))
{
    // Without its own folder the case would write into the real home's place.
    if (!m_dir.isValid())
        qFatal("cannot make a temporary home");
    qputenv("HOME", QFile::encodeName(m_dir.path()));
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
}

QString TestHome::path() const
{
    return m_dir.path();
}

QString TestHome::settingsPath()
{
    return QDir::homePath() + QStringLiteral("/.zarn/zarnrc");
}
