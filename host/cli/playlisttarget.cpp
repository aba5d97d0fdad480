// SPDX-License-Identifier: MIT
#include "playlisttarget.h"

#include "messages.h"

namespace {

// Says why a stage failed: false, for the stage's result.
bool said(const QString &errorString)
{
    Messages::error(errorString);
    return false;
}

} // namespace

// Must succeed before write or writeEdited, which work on the target, lock and old text it leaves
// in m_output.
bool PlaylistTarget::open(const QString &playlist, PlaylistOutput::OldText old)
{
    QString errorString;
    return m_output.open(playlist, old, &errorString) || said(errorString);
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
    // afterOldText needs an open that read the old playlist: after OldText::Replaced the held
    // bytes are empty, and the new text would stand alone.
    return m_output.write(formatText, afterOldText, &errorString) || said(errorString);
}

bool PlaylistTarget::writeEdited(const QList<PlaylistTextEdit> &edits)
{
    QString errorString;
    return m_output.writeEdited(edits, &errorString) || said(errorString);
}
