// SPDX-License-Identifier: MIT
#ifndef PLAYERSETTINGS_H
#define PLAYERSETTINGS_H

#include <QString>

// The player's settings that shape an entry record, as the record reads them
// from the host's settings file ~/.zarn/zarnrc (INI): "PlayList/load_metadata"
// (default true) and "PlayList/title_format" (default "%p - %t"). Compiled
// into the plugin and into hosts that show the settings, so that both read
// them alike.
class PlayerSettings
{
public:
    enum class FileState {
        Read,
        Missing,
        // A FIFO, a folder or a device: reading it could block for ever, so
        // it is not read and the defaults apply.
        NotRegular,
        // It cannot be opened (no right to, or no descriptor left): the
        // defaults apply.
        Unreadable,
    };

    // Reads the settings file through the descriptor that was checked to be
    // a regular file, parsing it only when it is not the file last parsed
    // (by name, device and inode) as it was then (size, modification and
    // change times): a record is built for every entry. As UTF-8 (a byte that is no part of a
    // UTF-8 character reads as U+FFFD; the escapes QSettings writes, such as
    // "\x2014", keep their meaning); what it lacks takes the default. Texts
    // are made at run time, never taken from the library's literals: a host
    // may keep them after it has unloaded the plugin.
    static PlayerSettings read();

    QString filePath;
    FileState fileState = FileState::Missing;
    bool useMetadata = true;
    // An unquoted comma makes the settings parser read the value as a list of
    // its trimmed parts; the user meant the text, so they are joined with ", ".
    QString titleFormat;
};

#endif
