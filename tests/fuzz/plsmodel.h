// SPDX-License-Identifier: MIT
#ifndef PLSMODEL_H
#define PLSMODEL_H

#include <QString>
#include <QStringList>

// The PLS reader as plainly as it can be written, for the fuzz target to
// compare the plugin's answers with. Warnings go through qWarning itself.
namespace PLSModel {

// The FileN entries in the order of N, or none with the warning
// "Not a playlist: <reason>" for the first line, in line order, that breaks
// the format, then for what the whole text lacks.
QStringList decode(const QString &text);

} // namespace PLSModel

#endif
