// SPDX-License-Identifier: MIT
#ifndef BUILTFORMAT_H
#define BUILTFORMAT_H

#include <QString>

class PlaylistEntryReader;
class PlaylistFormat;
class QObject;

// The built plugin of the format with the extension ("csv", "m3u", "pls" or
// "xspf"), loaded as a host loads it, on first use, and kept for the rest of
// the process. The executable is the plugins' host: it exports its tag
// source and entry record to them. Ends the run when the plugin does not
// load, as no case means anything without it.
PlaylistFormat &builtFormat(const QString &extension);
// The same plugin's object, and its entry interface.
QObject &builtPlugin(const QString &extension);
PlaylistEntryReader &builtEntryReader(const QString &extension);

#endif
