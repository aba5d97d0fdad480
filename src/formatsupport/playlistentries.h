// SPDX-License-Identifier: MIT
#ifndef PLAYLISTENTRIES_H
#define PLAYLISTENTRIES_H

// The entries that an M3U, PLS or XSPF playlist names, inside the plugins
// only.

#include "entryresolver.h"
#include "playlistentryreader.h"
#include "playlistentrystream.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

class QUrl;

// What a playlist says of an entry beside its location.
struct EntryDetails
{
    QString title; // null when it gives none
    int length = -1; // in seconds; -1 when it gives none
};

// The entries gathered in the playlist's order, repeats kept, each with the
// name the playlist gives it, and resolved into what decode returns, or
// into the entries as the playlist holds them (PlaylistEntryReader,
// PlaylistEntryStream).
class PlaylistEntries : public EntrySource
{
public:
    // A format's reader: gathers the entries of contents, warning what it
    // reads past; false, having warned, for a text that is no playlist.
    using Gather = bool (*)(const QString &contents, PlaylistEntries &entries);
    // What decode returns for contents, read by gather and resolved; none
    // for a text that is no playlist.
    static QStringList decoded(const QString &contents, Gather gather);
    // What readEntries returns for contents, read alike.
    static QList<PlaylistEntry> read(const QString &contents, Gather gather);
    // The same entries handed to receiver as each is resolved; false for a
    // text that is no playlist.
    static bool stream(const QString &contents, Gather gather, PlaylistEntryReceiver *receiver);

    // Whether the entries keep their details: only when read as the
    // playlist holds them, so that a reader may leave them out otherwise.
    bool keepsDetails() const { return m_receiver != nullptr; }

    // Room for that many entries, made by a reader that knows the count.
    void reserve(qsizetype entries);

    // An entry as a line-based playlist names it: a URL of a scheme other
    // than file as it stands, a "file://" URI as its local path, anything
    // else as a path. A path written with backslashes and no slash, as on
    // Windows, is looked up as written and, when that names nothing, with
    // slashes; one that starts with a drive letter ("C:\") names nothing
    // here and is left out with the warning
    // "File <location> is not a path on this system". A view is kept as it
    // is: it must be of the contents being gathered, which outlive the
    // entries.
    void addLocation(QStringView location, const EntryDetails &details = {});
    void addLocation(const QString &location, const EntryDetails &details = {});
    // A stream that the playlist names as name.
    void addStream(const QString &url, const QString &name, const EntryDetails &details = {});
    // A file: URL that the playlist names as name.
    void addFileUrl(const QUrl &url, const QString &name, const EntryDetails &details = {});
    // A local path, which the playlist names as name; relative paths
    // resolve against the current directory. A path holding a NUL, which no
    // file system takes, is left out with the warning
    // "File <name> is not a path on this system".
    void addPath(const QString &path, const QString &name, const EntryDetails &details = {});

    qsizetype entryCount() const override;
    EntryLocation locationAt(qsizetype index) const override;
    void reached(qsizetype) override {}
    void resolved(qsizetype index, const QString &found) override;

private:
    // The absolute paths of the files and folders found and the streams, in
    // order; each other entry is left out with the warning
    // "File <name> does not exist", or the one its path was refused with.
    QStringList resolve();

    // What is said when nothing is found.
    enum class Failure : quint8 { Missing, NotAPath };

    // Kept small, as playlists hold a million: the texts are views, of the
    // contents or of the strings kept in m_kept, and the name is kept apart
    // only where it is not the entry's text.
    struct Entry
    {
        QStringView text; // the path or the stream
        qint32 nameApart = -1; // in m_names, or -1 for text
        EntryLocation::Kind kind = EntryLocation::None;
        Failure failure = Failure::Missing;
        // Looked up only when the entry before it found nothing: a second
        // reading of that entry's path, under its name.
        bool isAlternative = false;
    };

    // The location, with what is kept of its details, seen through the
    // views given; the entry added last.
    Entry &add(EntryLocation::Kind kind, QStringView text, QStringView name, const EntryDetails &details);
    void addPathOf(QStringView location, const EntryDetails &details);
    // A view of text that lives as long as the entries.
    QStringView kept(const QString &text);
    QStringView nameOf(const Entry &entry) const;
    void warnFailed(const Entry &entry);
    void keep(qsizetype index, const QString &found);

    std::vector<Entry> m_entries;
    std::vector<QStringView> m_names;
    // Beside each entry when they are read as the playlist holds them.
    std::vector<EntryDetails> m_details;
    std::vector<QString> m_kept;
    // Whether the entry last resolved found nothing but has an alternative.
    bool m_alternativePending = false;
    QStringList m_paths;
    // Where every entry goes, the missing ones too, when they are read as
    // the playlist holds them; null for decode.
    PlaylistEntryReceiver *m_receiver = nullptr;
    QString m_message;
};

// Defines decode, readEntries and streamEntries of the plugin class Format,
// whose entries gather reads (PlaylistEntries::Gather).
#define PLAYLIST_ENTRIES_READ_BY(Format, gather)                                                             \
    QStringList Format::decode(const QString &contents)                                                      \
    {                                                                                                        \
        return PlaylistEntries::decoded(contents, gather);                                                   \
    }                                                                                                        \
    QList<PlaylistEntry> Format::readEntries(const QString &contents)                                        \
    {                                                                                                        \
        return PlaylistEntries::read(contents, gather);                                                      \
    }                                                                                                        \
    bool Format::streamEntries(const QString &contents, PlaylistEntryReceiver *receiver)                     \
    {                                                                                                        \
        return PlaylistEntries::stream(contents, gather, receiver);                                          \
    }

#endif
