// SPDX-License-Identifier: MIT
#include "playlistentries.h"

#include "location.h"
#include "playlistwarning.h"

#include <QUrl>

namespace {

const QChar backslash = QLatin1Char('\\');

// Whether path is written as on Windows: backslashes and no slash.
bool isWindowsPath(const QString &path)
{
    return path.contains(backslash) && !path.contains(QLatin1Char('/'));
}

// Whether a Windows path starts with a drive, "C:\".
bool startsWithDrive(const QString &path)
{
    return path.size() >= 3 && path[0].unicode() < 0x80 && path[0].isLetter() && path[1] == QLatin1Char(':')
        && path[2] == backslash;
}

} // namespace

void PlaylistEntries::addLocation(const QString &location, const EntryDetails &details)
{
    switch (Location::kindOf(location)) {
    case Location::Kind::Url:
        return addStream(location, location, details);
    case Location::Kind::FileUri:
        return addFileUrl(QUrl(location), location, details);
    case Location::Kind::Path:
        break;
    }
    addPath(location, location, details);
    if (!isWindowsPath(location) || m_entries.back().failure != Entry::Missing)
        return;
    if (startsWithDrive(location)) {
        m_entries.back().failure = Entry::NotAPath;
        return;
    }
    QString withSlashes = location;
    withSlashes.replace(backslash, QLatin1Char('/'));
    m_entries.push_back({{EntryLocation::Path, withSlashes}, location, details, Entry::Missing, true});
}

void PlaylistEntries::addStream(const QString &url, const QString &name, const EntryDetails &details)
{
    m_entries.push_back({{EntryLocation::Stream, url}, name, details});
}

void PlaylistEntries::addFileUrl(const QUrl &url, const QString &name, const EntryDetails &details)
{
    const QString path = Location::localPath(url);
    if (path.isNull())
        m_entries.push_back({{EntryLocation::Elsewhere, QString()}, name, details});
    else
        addPath(path, name, details);
}

void PlaylistEntries::addPath(const QString &path, const QString &name, const EntryDetails &details)
{
    if (path.contains(QChar(0)))
        m_entries.push_back({{EntryLocation::None, QString()}, name, details, Entry::NotAPath});
    else
        m_entries.push_back({{EntryLocation::Path, path}, name, details});
}

QStringList PlaylistEntries::decoded(const QString &contents, Gather gather)
{
    PlaylistEntries entries;
    return gather(contents, entries) ? entries.resolve() : QStringList();
}

QList<PlaylistEntry> PlaylistEntries::read(const QString &contents, Gather gather)
{
    PlaylistEntries entries;
    return gather(contents, entries) ? entries.resolveEntries() : QList<PlaylistEntry>();
}

QStringList PlaylistEntries::resolve()
{
    m_paths.reserve(qsizetype(m_entries.size()));
    EntryResolver::resolve(*this);
    return m_paths;
}

QList<PlaylistEntry> PlaylistEntries::resolveEntries()
{
    m_keepsEntries = true;
    m_held.reserve(qsizetype(m_entries.size()));
    EntryResolver::resolve(*this);
    return m_held;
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
    const Entry &entry = m_entries[size_t(index)];
    if (entry.isAlternative && !m_alternativePending)
        return;
    m_alternativePending = false;
    if (!found.isNull()) {
        keep(entry, found);
        return;
    }
    const size_t next = size_t(index) + 1;
    if (next < m_entries.size() && m_entries[next].isAlternative) {
        m_alternativePending = true;
        return;
    }
    warnFailed(entry);
    if (m_keepsEntries)
        keep(entry.isAlternative ? m_entries[size_t(index) - 1] : entry, QString());
}

void PlaylistEntries::keep(const Entry &entry, const QString &found)
{
    if (!m_keepsEntries) {
        m_paths.append(found);
        return;
    }
    PlaylistEntry held;
    held.location = entry.name;
    held.exists = !found.isNull();
    // A missing path still names a file here: where it would be.
    held.resolved = held.exists || entry.location.kind != EntryLocation::Path
        ? found
        : EntryResolver::missingPath(entry.location.text);
    held.title = entry.details.title;
    held.length = entry.details.length;
    m_held.append(held);
}

void PlaylistEntries::warnFailed(const Entry &entry)
{
    if (entry.failure == Entry::NotAPath)
        PlaylistWarning::send(
            m_message, QLatin1String("File "), entry.name, QLatin1String(" is not a path on this system"));
    else
        PlaylistWarning::sendMissing(m_message, entry.name);
}
