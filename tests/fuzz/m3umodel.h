// SPDX-License-Identifier: MIT
#ifndef M3UMODEL_H
#define M3UMODEL_H

#include <QString>
#include <QStringList>

// The M3U reader as plainly as it can be written, for the fuzz target to
// compare the plugin's answers with. Warnings go through qWarning itself.
namespace M3UModel {

// A text holding a NUL character is no playlist; otherwise each line,
// without the blanks around it, that is neither empty nor starts with "#" is
// an entry. An #EXTINF line when the first line is no #EXTM3U is warned,
// once.
QStringList decode(const QString &text);

} // namespace M3UModel

#endif
