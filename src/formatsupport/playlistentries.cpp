// SPDX-License-Identifier: MIT
#include "playlistentries.h"

#include "collectedentries.h"
#include "location.h"
#include "playlistwarning.h"

#include <QUrl>

namespace {

// Turns the entries that a gather function reads into found paths for decode, or into full entries
// for a receiver. Work runs in two passes: gather calls the add functions, which fill m_entries,
// then EntryResolver goes over the finished list and resolved takes each outcome, to keep it, put
// it off or warn. Entries hold views, so a text that is not part of contents goes through kept to
// last into the second pass. Outcomes must come in index order, as m_alternativePending carries
// from one entry to the next.
const QChar backslash = QLatin1Char('\\');

// Whether path is written as on Windows: backslashes and no slash.
bool isWindowsPath(QStringView path)
{
    return path.contains(backslash) && !path.contains(QLatin1Char('/'));
}

// Whether a Windows path starts with a drive, "C:\\".
bool startsWithDrive(QStringView path)
{
    return path.size() >= 3 && path[0].unicode() < 0x80 && path[0].isLetter() && path[1] == QLatin1Char(':')
        && path[2] == backslash;
}

const QLatin1String plainFileUriStart("file:///");

// The local path of a "file:///" URI that QUrl would read as its characters
// stand: letters, digits and "-._~/", no name that starts with a dot, and a
// single slash after the scheme. Empty for any other, which QUrl reads.
QStringView plainLocalPath(QStringView location)
{
    if (!location.startsWith(plainFileUriStart) || location.size() == plainFileUriStart.size())
        return QStringView();
    const QStringView path = location.mid(plainFileUriStart.size() - 1);
    QChar previous;
    for (const QChar character : path) {
        const char16_t code = character.unicode();
        const bool plain = (code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z')
            || (code >= u'0' && code <= u'9') || code == u'-' || code == u'_' || code == u'~'
            || (code == u'.' && previous != QLatin1Char('/'))
            || (code == u'/' && previous != QLatin1Char('/'));
        if (!plain)
            return QStringView();
        previous = character;
    }
    return path;
}

} // namespace

void PlaylistEntries::addLocation(const QString &location, const EntryDetails &details)
{
    addLocation(kept(location), details);
}

void PlaylistEntries::addLocation(QStringView location, const EntryDetails &details)
{
    switch (Location::kindOf(location)) {
    case Location::Kind::Url:
        add(EntryLocation::Stream, location, location, details);
        return;
    case Location::Kind::FileUri: {
        const QStringView path = plainLocalPath(location);
        // Empty means that the URI needs QUrl, not that it is wrong. A plain path is a view into
        // location and costs no copy.
        if (path.isEmpty())
            addFileUrl(QUrl(location.toString()), location.toString(), details);
        else
            add(EntryLocation::Path, path, location, details);
        return;
    }
    case Location::Kind::Path:
        break;
    }
    addPathOf(location, details);
}

void PlaylistEntries::addPathOf(QStringView location, const EntryDetails &details)
{
    if (location.contains(QChar(0))) {
        // The entry is still added, without a text to look up, so that its warning comes in
        // playlist order and a receiver gets it as missing.
        add(EntryLocation::None, QStringView(), location, details).failure = Failure::NotAPath;
        return;
    }
    add(EntryLocation::Path, location, location, details);
    if (!isWindowsPath(location))
        return;
    if (startsWithDrive(location)) {
        // The kind stays Path, so the text is still looked up as written; the failure only picks
        // the warning for when nothing is found.
        m_entries.back().failure = Failure::NotAPath;
        return;
    }
    QString withSlashes = location.toString();
    withSlashes.replace(backslash, QLatin1Char('/'));
    // The alternative must directly follow the entry it belongs to, as resolved looks for it at
    // the next index. It carries the location as written for its name, so a warning shows
    // "a\b.mp3" and not "a/b.mp3".
    add(EntryLocation::Path, kept(withSlashes), location, details).isAlternative = true;
}

void PlaylistEntries::addStream(const QString &url, const QString &name, const EntryDetails &details)
{
    add(EntryLocation::Stream, kept(url), kept(name), details);
}

void PlaylistEntries::addFileUrl(const QUrl &url, const QString &name, const EntryDetails &details)
{
    const QString path = Location::localPath(url);
    // A null path means a host other than localhost. The entry then has no text, and its name
    // alone is left for the warning.
    if (path.isNull())
        add(EntryLocation::Elsewhere, QStringView(), kept(name), details);
    else
        addPath(path, name, details);
}

void PlaylistEntries::addPath(const QString &path, const QString &name, const EntryDetails &details)
{
    if (path.contains(QChar(0)))
        add(EntryLocation::None, QStringView(), kept(name), details).failure = Failure::NotAPath;
    else
        add(EntryLocation::Path, kept(path), kept(name), details);
}

void PlaylistEntries::reserve(qsizetype entries)
{
    m_entries.reserve(size_t(entries));
    if (keepsDetails())
        m_details.reserve(size_t(entries));
}

PlaylistEntries::Entry &PlaylistEntries::add(
    EntryLocation::Kind kind, QStringView text, QStringView name, const EntryDetails &details)
{
    Entry entry;
    entry.text = text;
    entry.kind = kind;
    // The same view is the same name, told apart without comparing.
    const bool sameView = name.data() == text.data() && name.size() == text.size();
    if (!sameView && name != text) {
        // The index is taken before the push, so it is that of the name about to be added.
        entry.nameApart = qint32(m_names.size());
        m_names.push_back(name);
    }
    m_entries.push_back(entry);
    if (keepsDetails())
        m_details.push_back(details);
    return m_entries.back();
}

QStringView PlaylistEntries::kept(const QString &text)
{
    // A view of a string moved within the vector stays valid: the string's
    // characters do not move with it.
    m_kept.push_back(text);
    return m_kept.back();
}

QStringView PlaylistEntries::nameOf(const Entry &entry) const
{
    return entry.nameApart < 0 ? entry.text : m_names[size_t(entry.nameApart)];
}

QStringList PlaylistEntries::decoded(const QString &contents, Gather gather)
{
    PlaylistEntries entries;
    return gather(contents, entries) ? entries.resolve() : QStringList();
}

QList<PlaylistEntry> PlaylistEntries::read(const QString &contents, Gather gather)
{
    CollectedEntries collected;
    stream(contents, gather, &collected);
    return collected.entries;
}

bool PlaylistEntries::stream(const QString &contents, Gather gather, PlaylistEntryReceiver *receiver)
{
    PlaylistEntries entries;
    // This must be set before gather runs: add stores details only while keepsDetails is true, and
    // keep later reads m_details at the entry's index, which would be out of range if none were
    // stored.
    entries.m_receiver = receiver;
    if (!gather(contents, entries))
        return false;
    EntryResolver::resolve(entries);
    return true;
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
    const Entry &entry = m_entries[size_t(index)];
    return {entry.kind, entry.text.toString()};
}

void PlaylistEntries::resolved(qsizetype index, const QString &found)
{
    const Entry &entry = m_entries[size_t(index)];
    // Say entry 4 is "a\b.mp3" and entry 5 its alternative "a/b.mp3". If 4 is found, it is kept,
    // nothing is pending and 5 is passed over here. If 4 is not found, the flag is set without a
    // warning, and 5 then either is kept or gives the pair's one warning.
    if (entry.isAlternative && !m_alternativePending)
        return;
    m_alternativePending = false;
    if (!found.isNull()) {
        keep(index, found);
        return;
    }
    const size_t next = size_t(index) + 1;
    if (next < m_entries.size() && m_entries[next].isAlternative) {
        m_alternativePending = true;
        return;
    }
    warnFailed(entry);
    // A missing pair is reported once, under the entry as written: when alternative 5 fails, entry
    // 4 is handed on, so missingPath works on the original text. Without a receiver a missing
    // entry leaves nothing behind.
    if (m_receiver)
        keep(entry.isAlternative ? index - 1 : index, QString());
}

void PlaylistEntries::keep(qsizetype index, const QString &found)
{
    // Here found is never null, as resolved passes a null one only when there is a receiver.
    if (!m_receiver) {
        m_paths.append(found);
        return;
    }
    const Entry &entry = m_entries[size_t(index)];
    const EntryDetails &details = m_details[size_t(index)];
    PlaylistEntry held;
    held.location = nameOf(entry).toString();
    held.exists = !found.isNull();
    // A missing path still names a file here: where it would be.
    held.resolved = held.exists || entry.kind != EntryLocation::Path
        ? found
        : EntryResolver::missingPath(entry.text.toString());
    held.title = details.title;
    held.length = details.length;
    m_receiver->receive(held);
}

void PlaylistEntries::warnFailed(const Entry &entry)
{
    if (entry.failure == Failure::NotAPath)
        PlaylistWarning::send(
            m_message, QLatin1String("File "), nameOf(entry), QLatin1String(" is not a path on this system"));
    else
        PlaylistWarning::sendMissing(m_message, nameOf(entry));
}
