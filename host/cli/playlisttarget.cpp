// SPDX-License-Identifier: MIT
#include "playlisttarget.h"

#include "messages.h"

bool PlaylistTarget::open(const QString &playlist, PlaylistOutput::OldText old)
{
    QString errorString;
    if (m_output.open(playlist, old, &errorString))
        return true;
    Messages::error(errorString);
    return false;
}

QString PlaylistTarget::target() const
{
    return m_output.target();
}

QString PlaylistTarget::oldText() const
{
    return m_output.oldText();
}

QString PlaylistTarget::codePage() const
{
    return m_output.codePage();
}

bool PlaylistTarget::write(const QString &formatText, bool afterOldText)
{
    QString errorString;
    if (m_output.write(formatText, afterOldText, &errorString))
        return true;
    Messages::error(errorString);
    return false;
}
