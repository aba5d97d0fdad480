// SPDX-License-Identifier: MIT
#ifndef PLAYLISTOPERANDS_H
#define PLAYLISTOPERANDS_H

#include "playlistentryreader.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class MessageTap;
class PlaylistFormat;
class PluginSet;

// A playlist's entries as it holds them, for a rewrite.
struct HeldEntries
{
    QList<PlaylistEntry> entries;
    // Whether the missing entries stand in their places among the others:
    // a plugin without the entry interface names them apart, after the
    // others here, and gives the others as absolute paths without titles.
    bool inOrder = true;
    qsizetype missingCount() const;
    // The missing entries as the playlist names them.
    QStringList missing() const;
};

// The first stage of a command: which playlist it works on, in which format,
// and the entries a playlist holds. Each says why it fails (Messages).
class PlaylistOperands
{
public:
    // format, when not empty, names the format of every playlist: a plugin's
    // name or an extension its format states.
    PlaylistOperands(const PluginSet &plugins, const QString &format);

    // The format asked for by name, else the one that the file's extension
    // names (a link's target's), in any letter case where no format states
    // it exactly. The standard streams, which have no
    // extension, are in this program's own format, CSV, where that plugin
    // serves; with one format only, they and, with force, any name are in
    // that one. Null when there is none.
    PlaylistFormat *formatOf(const QString &playlist, bool force) const;
    // The format of a playlist that a command writes: formatOf, and whatever
    // format is asked for, an existing file whose extension no format states
    // is no playlist, and is not overwritten without force.
    PlaylistFormat *targetFormat(const QString &target, bool force) const;

    // The entries of the playlist ("-": standard input) in its format; with
    // missing, the entries whose files are missing, as the playlist names
    // them, are given there, not shown.
    bool entries(const QString &playlist, QStringList *paths, QStringList *missing = nullptr) const;
    // The same entries, each handed to found as the plugin finds it
    // (PlaylistEntryStream), or all after decode where it offers no stream;
    // false, with nothing handed over, where entries would fail.
    bool foundEntries(const QString &playlist, const std::function<void(const QString &path)> &found) const;
    // The entries of a playlist's text; relative ones name files in its
    // EntryFolder.
    static bool entriesOfText(PlaylistFormat *format, const QString &playlist, const QString &text,
        QStringList *paths, QStringList *missing);
    // What is told of each entry as it is read (the entry stream's), or
    // after all were read where the plugin streams none.
    using EntryRead = std::function<void(const PlaylistEntry &entry)>;

    // The entries of the playlist ("-": standard input) as it holds them.
    bool heldEntries(const QString &playlist, HeldEntries *held, const EntryRead &read = {}) const;
    // The entries of a playlist's text as it holds them, through the plugin's
    // entry interface where it offers one, else decode's; relative ones name
    // files beside the playlist.
    static bool heldEntriesOfText(PlaylistFormat *format, const QString &playlist, const QString &text,
        HeldEntries *held, const EntryRead &read = {});
    // Names the missing entries, which a rewrite cannot keep: true, failing,
    // when there are some and no force.
    static bool missingRefused(const QStringList &missing, bool force);

private:
    // Whether the text read was a playlist, said where the format's warning
    // taken by notPlaylist says it is not.
    static bool isPlaylist(const MessageTap &notPlaylist);

    const PluginSet &m_plugins;
    const QString m_format;
};

#endif
