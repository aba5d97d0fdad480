// SPDX-License-Identifier: MIT
#include "m3umodel.h"

#include "entrymodel.h"

QStringList M3UModel::decode(const QString &text)
{
    const QStringList lines = EntryModel::lines(text);
    for (int index = 0; index < lines.size(); ++index) {
        if (lines.at(index).contains(QChar(0))) {
            qWarning("Not a playlist: line %d: a NUL character", index + 1);
            return QStringList();
        }
    }
    QStringList paths;
    for (const QString &line : lines) {
        if (!line.trimmed().isEmpty() && !line.startsWith(QLatin1Char('#')))
            EntryModel::addLocation(paths, line);
    }
    return paths;
}
