#ifndef CSVPLAYLISTREADER_H
#define CSVPLAYLISTREADER_H

// The reader behind CSVPlaylistFormat::decode, inside the plugin only.

#include <QString>
#include <QStringList>

// How the reader asks the file system whether the entries' paths exist. The
// paths returned and the warnings sent are the same whichever is taken.
enum class LookupStrategy {
    // One after another, and side by side once the lookups prove slow or
    // the playlist long: what decode does.
    Adaptive,
    // One after another on the calling thread.
    Sequential,
    // Side by side from the first line, in small pieces of the text.
    Concurrent,
};

// What CSVPlaylistFormat::decode returns and warns for contents. Warnings
// are sent on the calling thread in line order; lookups that run side by
// side run on threads of this call's own, all ended before it returns.
QStringList readCsvPlaylist(const QString &contents, LookupStrategy strategy);

#endif
