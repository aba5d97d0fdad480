// SPDX-License-Identifier: MIT
#include "foundpath.h"

#include <QDir>
#include <QFileInfo>

// Works on the text alone first, then asks the file system whether the result still names the file
// that the written path names, and turns to canonical paths only where it does not.
QString foundPathModel(const QString &path)
{
    const QString written
        = QFileInfo(path).isAbsolute() ? path : QDir::currentPath() + QLatin1Char('/') + path;
    if (!path.split(QLatin1Char('/')).contains(QLatin1String("..")))
        return QFileInfo(path).absoluteFilePath();
    QStringList kept;
    for (const QString &element : written.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (element == QLatin1String("..")) {
            // With nothing left to remove, ".." stays at the root: "/../a" gives "/a".
            if (!kept.isEmpty())
                kept.removeLast();
        } else if (element != QLatin1String("."))
            kept.append(element);
    }
    QString cleaned = QLatin1Char('/') + kept.join(QLatin1Char('/'));
    if (written.endsWith(QLatin1Char('/')) && !kept.isEmpty())
        cleaned += QLatin1Char('/');
    if (QFileInfo(cleaned).canonicalFilePath() == QFileInfo(written).canonicalFilePath())
        return cleaned;
    const QString lastName = written.section(QLatin1Char('/'), -1);
    // None of these is a name that could be put after a folder, so the whole path is resolved.
    if (lastName.isEmpty() || lastName == QLatin1String(".") || lastName == QLatin1String(".."))
        return QFileInfo(written).canonicalFilePath();
    const QString folder
        = QFileInfo(written.section(QLatin1Char('/'), 0, -2) + QLatin1Char('/')).canonicalFilePath();
    // The root already ends in "/": "/" and "a" give "/a", not "//a".
    return folder == QLatin1String("/") ? folder + lastName : folder + QLatin1Char('/') + lastName;
}
