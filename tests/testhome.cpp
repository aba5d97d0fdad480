/*
 * Gives the process a temporary HOME, with a settings file if asked, and puts the previous state
 * back on destruction.
 */
#include "testhome.h"

#include <QDir>
#include <QFile>

TestHome::TestHome(const QByteArray &settings)
    : m_hadHome(qEnvironmentVariableIsSet("HOME"))
    , m_previousHome(qgetenv("HOME"))
{
    // Without its own folder the case would write into the real home's place.
    if (!m_dir.isValid())
        qFatal("cannot make a temporary home");
    qputenv("HOME", QFile::encodeName(m_dir.path()));
    // An empty text that is not null goes on and makes an empty file.
    if (settings.isNull())
        return;
    // Opening a file does not make its folder, so the folder is made first.
    QDir(m_dir.path()).mkpath(QStringLiteral(".zarn"));
    QFile file(m_dir.path() + QStringLiteral("/.zarn/zarnrc"));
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
