// SPDX-License-Identifier: MIT
#ifndef PLAYLISTODDITIES_H
#define PLAYLISTODDITIES_H

// The oddities that a reader reads past in a playlist, inside the plugins
// only.

#include <QString>

#include <cstdint>

// Warns of each kind of oddity once per playlist, at the first line that
// shows it: a playlist that a program writes oddly repeats the oddity on
// every entry.
class PlaylistOddities
{
public:
    // The warning "Playlist line <line>: <text>", unless one of kind, a
    // number below 64, was sent.
    void note(unsigned kind, qsizetype line, const QString &text);

private:
    std::uint64_t m_noted = 0;
};

#endif
