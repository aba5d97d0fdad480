#include "testhome.h"

#include <QDir>
#include <QFile>

TestHome::TestHome(const QByteArray &settings)
    : m_previousHome(qgetenv("HOME"))
{
    qputenv("HOME", QFile::encodeName(m_dir.path()));
    if (settings.isNull())
        return;
    QDir(m_dir.path()).mkpath(QStringLiteral(".zarn"));
    QFile file(m_dir.path() + QStringLiteral("/.zarn/zarnrc"));
    if (!file.open(QIODevice::WriteOnly) || file.write(settings) != settings.size())
        qFatal("cannot write the test settings file");
}

TestHome::~TestHome()
{
    qputenv("HOME", m_previousHome);
}

QString TestHome::path() const
{
    return m_dir.path();
}
