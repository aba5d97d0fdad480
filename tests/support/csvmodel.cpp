// SPDX-License-Identifier: MIT
#include "csvmodel.h"

#include "mediafile.h"

#include "foundpath.h"

#include <QFileInfo>

// Turns CSV playlist text into paths and media files back into text, one entry a line as
// title;path;length. Decoding takes the path from the second field alone and reports a missing
// file through qWarning. Encoding mends separators in a title but leaves out a file whose path
// holds one, since a changed path would name another file.
QStringList CsvModel::decode(const QString &text)
{
    qWarning("CONTENTS: %s", qPrintable(text));
    QStringList paths;
    int entryLines = 0;
    int otherLines = 0;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // In a line of two fields, a carriage return left here would become part of the path.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringList fields = line.split(QLatin1Char(';'));
        qWarning("SONG: %s", qPrintable(fields.first()));
        if (fields.size() < 2) {
            if (!line.trimmed().isEmpty())
                ++otherLines;
            continue;
        }
        ++entryLines;
        const QString &path = fields.at(1);
        if (path.startsWith(QLatin1String("http://")))
            paths.append(path);
        else if (QFileInfo::exists(path))
            paths.append(foundPathModel(path));
        else
            qWarning("File %s does not exist", qPrintable(path));
    }
    // Blank lines count as neither kind, so an empty text gives an empty list without this
    // warning.
    if (entryLines == 0 && otherLines > 0) {
        qWarning("Not a playlist: not a CSV playlist, as none of its lines holds a \";\"");
        return QStringList();
    }
    // For the lines "x" and "A;/a.wav" this reports 1 of 2.
    if (otherLines > 0)
        qWarning(
            "%d of its %d lines hold no entry, as they hold no \";\"", otherLines, otherLines + entryLines);
    return paths;
}

QString CsvModel::encode(const QList<MediaFile *> &files)
{
    QStringList lines;
    for (const MediaFile *file : files) {
        if (!file)
            continue;
        if (!isStorable(file->path())) {
            qWarning("File %s cannot be stored in a CSV playlist", qPrintable(file->path()));
            continue;
        }
        lines.append(mendedTitle(file->title()) + QLatin1Char(';') + file->path() + QLatin1Char(';')
            + QString::number(file->length()));
    }
    return lines.join(QLatin1Char('\n'));
}

bool CsvModel::isStorable(const QString &path)
{
    return !path.contains(QLatin1Char(';')) && !path.contains(QLatin1Char('\n'));
}

QString CsvModel::mendedTitle(const QString &title)
{
    QString mended = title;
    mended.replace(QLatin1Char(';'), QLatin1Char(','));
    mended.replace(QLatin1Char('\n'), QLatin1Char(' '));
    mended.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return mended;
}

QList<QStringList> CsvModel::writtenFields(const QString &text)
{
    QList<QStringList> lines;
    // Splitting an empty text would give one line with one empty field, although encode() returns
    // it when no file is stored.
    if (!text.isEmpty()) {
        for (const QString &line : text.split(QLatin1Char('\n')))
            lines.append(line.split(QLatin1Char(';')));
    }
    return lines;
}
