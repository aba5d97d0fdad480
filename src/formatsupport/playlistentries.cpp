// SPDX-License-Identifier: MIT
#include "playlistentries.h"

#include "location.h"
#include "playlistwarning.h"

#include <QUrl>

void PlaylistEntries::addLocation(const QString &location)
{
    switch (Location::kindOf(location)) {
    case Location::Kind::Url:
        return addStream(location);
    case Location::Kind::FileUri:
        return addFileUrl(QUrl(location), location);
    case Location::Kind::Path:
        return addPath(location, location);
    }
}

void PlaylistEntries::addStream(const QString &url)
{
    m_entries.push_back({{EntryLocation::Stream, url}, url});
}

void PlaylistEntries::addFileUrl(const QUrl &url, const QString &name)
{
    const QString path = Location::localPath(url);
    if (path.isNull())
        m_entries.push_back({{EntryLocation::Elsewhere, QString()}, name});
    else
        addPath(path, name);
}

void PlaylistEntries::addPath(const QString &path, const QString &name)
{
    m_entries.push_back({{EntryLocation::Path, path}, name});
}

QStringList PlaylistEntries::resolve()
{
    m_paths.reserve(qsizetype(m_entries.size()));
    EntryResolver::resolve(*this);
    return m_paths;
}

qsizetype PlaylistEntries::entryCount() const
{
    return qsizetype(m_entries.size());
}

EntryLocation PlaylistEntries::locationAt(qsizetype index) const
{
    return m_entries[size_t(index)].location;
}

void PlaylistEntries::resolved(qsizetype index, const QString &found)
{
    if (found.isNull())
        PlaylistWarning::sendMissing(m_message, m_entries[size_t(index)].name);
    else
        m_paths.append(found);
}
