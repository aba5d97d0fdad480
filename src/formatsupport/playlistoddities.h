// SPDX-License-Identifier: MIT
#ifndef PLAYLISTODDITIES_H
#define PLAYLISTODDITIES_H

// The oddities that a reader reads past in a playlist, inside the plugins
// only.

#include <QString>
#include <QStringList>

#include <cstdint>

// Each kind of oddity once per playlist, at the first line that shows it: a
// playlist that a program writes oddly repeats the oddity on every entry.
// They are warned once the text proves a playlist: a text that is none has
// its one warning alone.
class PlaylistOddities
{
public:
    // Keeps "Playlist line <line>: <text>" unless one of kind, a number
    // below 64, was kept.
    void note(unsigned kind, qsizetype line, const QString &text);
    // Warns each kept text, in the order noted.
    void warn() const;

private:
    std::uint64_t m_noted = 0;
    QStringList m_texts;
};

#endif
