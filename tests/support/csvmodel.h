// SPDX-License-Identifier: MIT
#ifndef CSVMODEL_H
#define CSVMODEL_H

#include <QList>
#include <QString>
#include <QStringList>

class MediaFile;

// The playlist format as plainly as it can be written, for the fuzz targets
// to compare the plugin's answers with. Warnings go through qWarning itself,
// so that a message log holds exactly what a plain implementation prints.
namespace CsvModel {

// The reader: lines split at LF, one CR before the LF or at the very end
// dropped, fields split at ";", the second field taken as the path, kept as
// it is when it starts with "http://"; a text whose lines that are not blank
// all lack a ";" is no playlist, and such lines among entries are counted.
QStringList decode(const QString &text);

// The writer: "title;path;length" per entry, joined by LF; null entries
// passed over, a path with ";" or LF left out with its warning, the title
// mended.
QString encode(const QList<MediaFile *> &files);

// Whether the format can store the path: it has no quoting.
bool isStorable(const QString &path);

// The title as it is written: ";" becomes ",", LF and CR a blank.
QString mendedTitle(const QString &title);

// The fields of each line of a written text; none for the empty text, the
// empty playlist.
QList<QStringList> writtenFields(const QString &text);

} // namespace CsvModel

#endif
