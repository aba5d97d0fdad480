// SPDX-License-Identifier: MIT
#include "formatplugin.h"

// Copies Latin-1 literals into strings that own their characters, and words the warning for a path
// that writeStorable leaves out.
QStringList FormatPlugin::extensions(std::initializer_list<const char *> names)
{
    QStringList extensions;
    for (const char *name : names)
        extensions.append(QString::fromLatin1(name));
    return extensions;
}

void FormatPlugin::refuseToStore(const QString &path, const char *aFormat)
{
    qWarning("File %s cannot be stored in %s playlist", qPrintable(path), aFormat);
}
