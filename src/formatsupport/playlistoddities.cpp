// SPDX-License-Identifier: MIT
#include "playlistoddities.h"

#include "playlistwarning.h"

// Remembers each kind as one bit of m_noted: kind 3 sets the value 8, and a second note of kind 3
// returns before building any text.
void PlaylistOddities::note(unsigned kind, qsizetype line, const QString &text)
{
    const std::uint64_t bit = std::uint64_t(1) << kind;
    if (m_noted & bit)
        return;
    m_noted |= bit;
    m_texts.append(QString::number(line) + QLatin1String(": ") + text);
}

void PlaylistOddities::warn() const
{
    QString buffer;
    for (const QString &text : m_texts)
        PlaylistWarning::send(buffer, QLatin1String("Playlist line "), text, QLatin1String(""));
}
