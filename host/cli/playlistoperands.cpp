// SPDX-License-Identifier: MIT
#include "playlistoperands.h"

#include "entryfolder.h"
#include "location.h"
#include "mediafile.h"
#include "messages.h"
#include "offeredinterface.h"
#include "playlistentrystream.h"
#include "playlistfile.h"
#include "playlistformat.h"
#include "pluginloader.h"
#include "pluginset.h"
#include "printable.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {

// The format of the standard streams unless --format names another.
const QString streamFormat = QStringLiteral("csv");

// The plugin whose format states the extension exactly (hasFormat, as the
// player asks), else one that states it in another letter case.
const PluginLoader *forExtension(const PluginSet &plugins, const QString &extension)
{
    if (const PluginLoader *plugin = plugins.forExtension(extension))
        return plugin;
    for (const std::unique_ptr<PluginLoader> &plugin : plugins.plugins()) {
        if (plugin->format()->getExtensions().contains(extension, Qt::CaseInsensitive))
            return plugin.get();
    }
    return nullptr;
}

// The path that a record takes for a missing entry that the playlist names
// as written, so that the format writes it as it was: a file: URI is its
// local path; a name the format reads as a URI reference, percent-decoded,
// where the format's text of that path names the entry as written.
QString recordPathOf(PlaylistFormat *format, const QString &name)
{
    const Location::Kind kind = Location::kindOf(name);
    if (kind == Location::Kind::FileUri) {
        const QString local = Location::localPath(QUrl(name));
        return local.isNull() ? name : local;
    }
    const QString decoded = QUrl(name).path(QUrl::FullyDecoded);
    if (kind == Location::Kind::Url || decoded.isEmpty() || decoded == name)
        return name;
    MediaFile record(decoded);
    const MessageTap silence;
    const MessageTap missing(QStringLiteral("File "), QStringLiteral(" does not exist"));
    format->decode(format->encode({&record}));
    return missing.taken() == QStringList{name} ? decoded : name;
}

// The entries from decode, for a plugin without the entry interface: those
// there as its absolute paths, then the missing ones as the playlist names
// them. Run from the playlist's folder.
HeldEntries decodedEntries(PlaylistFormat *format, const QStringList &paths, const QStringList &missing)
{
    HeldEntries held;
    held.inOrder = missing.isEmpty();
    for (const QString &path : paths)
        held.entries.append({path, path, true, QString(), -1});
    for (const QString &name : missing) {
        const QString recordPath = recordPathOf(format, name);
        held.entries.append({recordPath,
            Location::isUrl(recordPath) ? recordPath : QDir::current().absoluteFilePath(recordPath), false,
            QString(), -1});
    }
    return held;
}

// The playlist's text, read in its code page, with the warning when the
// code page was guessed; false, having said why, when it cannot be read.
bool readText(const QString &playlist, QString *text)
{
    QString codePage;
    QString errorString;
    if (!PlaylistFile::read(playlist, text, &codePage, &errorString)) {
        Messages::error(errorString);
        return false;
    }
    const QString guess = PlaylistFile::guessWarning(codePage);
    if (!guess.isEmpty())
        Messages::warning(guess);
    return true;
}

} // namespace

qsizetype HeldEntries::missingCount() const
{
    return std::count_if(
        entries.cbegin(), entries.cend(), [](const PlaylistEntry &entry) { return !entry.exists; });
}

QStringList HeldEntries::missing() const
{
    QStringList names;
    for (const PlaylistEntry &entry : entries) {
        if (!entry.exists)
            names.append(entry.location);
    }
    return names;
}

PlaylistOperands::PlaylistOperands(const PluginSet &plugins, const QString &format)
    : m_plugins(plugins)
    , m_format(format)
{}

PlaylistFormat *PlaylistOperands::formatOf(const QString &playlist, bool force) const
{
    const QString choices = m_plugins.names().join(QStringLiteral(", "));
    if (!m_format.isEmpty()) {
        if (const PluginLoader *plugin = m_plugins.named(m_format))
            return plugin->format();
        Messages::error(
            QStringLiteral("no playlist format is named %1 (there are %2)").arg(m_format, choices));
        return nullptr;
    }
    const bool standard = playlist == EntryFolder::standardStream;
    const QString extension = standard ? streamFormat : QFileInfo(PlaylistFile::resolved(playlist)).suffix();
    if (const PluginLoader *plugin = forExtension(m_plugins, extension))
        return plugin->format();
    if (m_plugins.plugins().size() == 1 && (standard || force))
        return m_plugins.plugins().front()->format();
    Messages::error(
        (standard ? QStringLiteral("no plugin reads the standard streams' format, %1").arg(streamFormat)
                  : QStringLiteral("no playlist format states the extension \"%1\"").arg(extension))
        + QStringLiteral("; --format NAME names one of %1").arg(choices));
    return nullptr;
}

PlaylistFormat *PlaylistOperands::targetFormat(const QString &target, bool force) const
{
    PlaylistFormat *format = formatOf(target, force);
    if (!format || force || target == EntryFolder::standardStream)
        return format;
    // Without --format the extension has picked the format already.
    const QFileInfo file(PlaylistFile::resolved(target));
    if (!file.isFile() || forExtension(m_plugins, file.suffix()))
        return format;
    Messages::error(QStringLiteral("an existing file whose extension \"%1\" no playlist format states "
                                   "is not overwritten without --force")
                        .arg(file.suffix()));
    return nullptr;
}

bool PlaylistOperands::entries(const QString &playlist, QStringList *paths, QStringList *missing) const
{
    QString text;
    if (!readText(playlist, &text))
        return false;
    PlaylistFormat *format = formatOf(playlist, false);
    return format && entriesOfText(format, playlist, text, paths, missing);
}

bool PlaylistOperands::entriesOfText(PlaylistFormat *format, const QString &playlist, const QString &text,
    QStringList *paths, QStringList *missing)
{
    // The interface's warnings for a text that is no playlist of the format
    // and, when the caller reports them itself, for a missing entry.
    const MessageTap notPlaylist(QStringLiteral("Not a playlist: "));
    std::unique_ptr<MessageTap> missingTap;
    if (missing)
        missingTap = std::make_unique<MessageTap>(QStringLiteral("File "), QStringLiteral(" does not exist"));
    if (!EntryFolder::run(EntryFolder::of(playlist), [&] { *paths = format->decode(text); }))
        return false;
    if (missing)
        *missing = missingTap->taken();
    return isPlaylist(notPlaylist);
}

bool PlaylistOperands::isPlaylist(const MessageTap &notPlaylist)
{
    const QStringList problems = notPlaylist.taken();
    if (!problems.isEmpty()) {
        Messages::error(problems.constFirst());
        return false;
    }
    return true;
}

namespace {

// Hands each entry of a stream on as it comes.
class ForwardedEntries : public PlaylistEntryReceiver
{
public:
    explicit ForwardedEntries(const PlaylistOperands::EntryRead &read)
        : m_read(read)
    {}

    void receive(const PlaylistEntry &entry) override { m_read(entry); }

private:
    const PlaylistOperands::EntryRead &m_read;
};

} // namespace

bool PlaylistOperands::foundEntries(
    const QString &playlist, const std::function<void(const QString &path)> &found) const
{
    QString text;
    if (!readText(playlist, &text))
        return false;
    PlaylistFormat *format = formatOf(playlist, false);
    if (!format)
        return false;
    auto *stream = offeredInterface<PlaylistEntryStream>(format);
    if (!stream) {
        QStringList paths;
        if (!entriesOfText(format, playlist, text, &paths, nullptr))
            return false;
        for (const QString &path : std::as_const(paths))
            found(path);
        return true;
    }
    const MessageTap notPlaylist(QStringLiteral("Not a playlist: "));
    // The entries that decode would return.
    const EntryRead foundOnly = [&found](const PlaylistEntry &entry) {
        if (entry.exists)
            found(entry.resolved);
    };
    ForwardedEntries receiver(foundOnly);
    if (!EntryFolder::run(EntryFolder::of(playlist), [&] { stream->streamEntries(text, &receiver); }))
        return false;
    return isPlaylist(notPlaylist);
}

bool PlaylistOperands::heldEntries(const QString &playlist, HeldEntries *held, const EntryRead &read) const
{
    QString text;
    if (!readText(playlist, &text))
        return false;
    PlaylistFormat *format = formatOf(playlist, false);
    return format && heldEntriesOfText(format, playlist, text, held, read);
}

bool PlaylistOperands::heldEntriesOfText(PlaylistFormat *format, const QString &playlist, const QString &text,
    HeldEntries *held, const EntryRead &read)
{
    const auto tellAll = [&] {
        if (read) {
            for (const PlaylistEntry &entry : std::as_const(held->entries))
                read(entry);
        }
    };
    auto *reader = offeredInterface<PlaylistEntryReader>(format);
    if (!reader) {
        QStringList paths;
        QStringList missing;
        if (!entriesOfText(format, playlist, text, &paths, &missing)
            || !EntryFolder::run(
                EntryFolder::of(playlist), [&] { *held = decodedEntries(format, paths, missing); }))
            return false;
        tellAll();
        return true;
    }
    const MessageTap notPlaylist(QStringLiteral("Not a playlist: "));
    // The missing entries are named by the host where it refuses them.
    const MessageTap missingTap(QStringLiteral("File "), QStringLiteral(" does not exist"));
    auto *stream = read ? offeredInterface<PlaylistEntryStream>(format) : nullptr;
    const EntryRead keep = [&](const PlaylistEntry &entry) {
        held->entries.append(entry);
        read(entry);
    };
    ForwardedEntries receiver(keep);
    const bool entered = EntryFolder::run(EntryFolder::of(playlist), [&] {
        if (stream)
            stream->streamEntries(text, &receiver);
        else
            held->entries = reader->readEntries(text);
    });
    if (!entered)
        return false;
    if (!stream)
        tellAll();
    held->inOrder = true;
    return isPlaylist(notPlaylist);
}

bool PlaylistOperands::missingRefused(const QStringList &missing, bool force)
{
    for (const QString &entry : missing) {
        Messages::refusal(printable(entry) + QStringLiteral(": missing, so a rewrite cannot keep it"), force);
    }
    if (missing.isEmpty() || force)
        return false;
    Messages::error(
        (missing.size() == 1 ? QStringLiteral("nothing saved: 1 entry is missing")
                             : QStringLiteral("nothing saved: %1 entries are missing").arg(missing.size()))
        + QStringLiteral("; prune drops such entries, --force drops them here"));
    return true;
}
