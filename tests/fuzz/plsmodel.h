// SPDX-License-Identifier: MIT
#ifndef PLSMODEL_H
#define PLSMODEL_H

#include <QString>
#include <QStringList>

// The PLS reader as plainly as it can be written, for the fuzz target to
// compare the plugin's answers with. Warnings go through qWarning itself.
namespace PLSModel {

// The FileN entries in the order of N, each kind of oddity read past warned
// once at its first line; or none with the warning "Not a playlist: <reason>"
// for a text with a NUL character or without a [playlist] section.
QStringList decode(const QString &text);

} // namespace PLSModel

#endif
