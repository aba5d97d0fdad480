// SPDX-License-Identifier: MIT
#ifndef BUILTPLUGIN_H
#define BUILTPLUGIN_H

#include <QByteArray>
#include <QList>

// The lines of the verification text that the plugin of this build states:
// its pattern, the Qt version, whether it is a debug build, its build key.
QList<QByteArray> builtVerificationLines();

#endif
