// SPDX-License-Identifier: MIT
#include "playlistcommands.h"

#include "decoder.h"
#include "filetag.h"
#include "location.h"
#include "mediafile.h"
#include "messages.h"
#include "naturalorder.h"
#include "playersettings.h"
#include "playlistfile.h"
#include "playlistformat.h"
#include "playlistoutput.h"
#include "pluginloader.h"
#include "pluginset.h"
#include "printable.h"
#include "readonlyfile.h"
#include "recordbuilder.h"
#include "saveoperands.h"
#include "tagreaderror.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

namespace {

const QString standardStream = QStringLiteral("-");
// The format of the standard streams unless --format names another.
const QString streamFormat = QStringLiteral("csv");

void printLine(const QByteArray &line, char end = '\n')
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc(end, stdout);
}

// The line as it is: callers make what they print printable.
void printLine(const QString &line)
{
    printLine(QFile::encodeName(line));
}

// Runs work with the given folder as the current directory, the one the
// plugin and the tag source resolve relative paths against.
template <typename Work> bool inFolder(const QString &folder, Work work)
{
    const QString previous = QDir::currentPath();
    if (::chdir(QFile::encodeName(folder).constData()) != 0) {
        Messages::error(
            QStringLiteral("cannot enter the folder %1: %2").arg(printable(folder), systemErrorText(errno)));
        return false;
    }
    work();
    QDir::setCurrent(previous);
    return true;
}

// The folder that a playlist's relative entries are relative to: that of the
// file read or written, as the system resolves it, so that "../" means there
// what it means to the system; the current one for the standard streams.
QString entryFolder(const QString &playlist)
{
    if (playlist == standardStream)
        return QDir::currentPath();
    return QFileInfo(PlaylistFile::resolved(playlist)).path();
}

// The shortest path from the folder to the existing file; a link to a
// file stays a link, links to folders on the way are resolved.
QString relativePath(const QDir &folder, const QString &file)
{
    return folder.relativeFilePath(PlaylistFile::withResolvedFolder(file));
}

// Whether each of count entries is one whose tag could not be read.
std::vector<bool> unreadAmong(size_t count, const std::vector<BuiltRecords::UnreadTag> &unread)
{
    std::vector<bool> flags(count, false);
    for (const BuiltRecords::UnreadTag &entry : unread)
        flags[entry.index] = true;
    return flags;
}

// The records whose tags were read: the others are written by no command.
QList<MediaFile *> pointersTo(const BuiltRecords &built)
{
    const std::vector<bool> unread = unreadAmong(built.records.size(), built.unreadTags);
    QList<MediaFile *> pointers;
    pointers.reserve(qsizetype(built.records.size()));
    for (size_t index = 0; index < built.records.size(); ++index) {
        if (!unread[index])
            pointers.append(built.records[index].get());
    }
    return pointers;
}

// The records of a folder's files, for the entry that named the folder.
struct FolderRecords
{
    size_t index;
    QStringList paths;
    BuiltRecords built;
};

// The entries and their records without the named files found to be no
// files: a refused one leaves nothing, a folder leaves its files' entries.
void replaceNotFiles(QStringList *paths, BuiltRecords *built, std::vector<FolderRecords> folders)
{
    QStringList keptPaths;
    BuiltRecords kept;
    auto unread = built->unreadTags.cbegin();
    auto notFile = built->notFiles.cbegin();
    auto folder = folders.begin();
    for (size_t index = 0; index < built->records.size(); ++index) {
        if (notFile != built->notFiles.cend() && notFile->index == index) {
            ++notFile;
            if (folder != folders.end() && folder->index == index) {
                for (const BuiltRecords::UnreadTag &tag : folder->built.unreadTags)
                    kept.unreadTags.push_back({kept.records.size() + tag.index, tag.systemError});
                for (std::unique_ptr<MediaFile> &record : folder->built.records)
                    kept.records.push_back(std::move(record));
                keptPaths += folder->paths;
                ++folder;
            }
            continue;
        }
        if (unread != built->unreadTags.cend() && unread->index == index) {
            kept.unreadTags.push_back({kept.records.size(), unread->systemError});
            ++unread;
        }
        kept.records.push_back(std::move(built->records[index]));
        keptPaths.append(paths->at(qsizetype(index)));
    }
    *paths = std::move(keptPaths);
    *built = std::move(kept);
}

QString unreadTagMessage(const QString &path, int systemError)
{
    return printable(path) + QStringLiteral(": cannot read its tag: ") + systemErrorText(systemError);
}

// Names each of the paths whose tag could not be read, which would be
// written as if its file had none: without force that fails; with force the
// entries are left out, each with a warning. The summary offers --force
// where the command takes it.
bool unreadTagsRefused(const QStringList &paths, const std::vector<BuiltRecords::UnreadTag> &unread,
    bool force, bool forceOffered = true)
{
    for (const BuiltRecords::UnreadTag &entry : unread) {
        Messages::refusal(unreadTagMessage(paths.at(qsizetype(entry.index)), entry.systemError), force);
    }
    if (unread.empty() || force)
        return false;
    Messages::error(
        (unread.size() == 1 ? QStringLiteral("nothing saved: the tag of 1 of %2 files cannot be read")
                            : QStringLiteral("nothing saved: the tags of %1 of %2 files cannot be read")
                                  .arg(unread.size()))
            .arg(paths.size())
        + (forceOffered ? QStringLiteral("; --force saves the others") : QString()));
    return true;
}

} // namespace

PlaylistCommands::PlaylistCommands(const PluginSet &plugins, const QString &format)
    : m_plugins(plugins)
    , m_format(format)
{}

// The format asked for by name, else the one that the file's extension names
// (a link's target's). The standard streams, which have no extension, are in
// this program's own format, CSV, where that plugin serves; with one format
// only, they and, with force, any name are in that one.
PlaylistFormat *PlaylistCommands::formatOf(const QString &playlist, bool force) const
{
    const QString choices = m_plugins.names().join(QStringLiteral(", "));
    if (!m_format.isEmpty()) {
        if (const PluginLoader *plugin = m_plugins.named(m_format))
            return plugin->format();
        Messages::error(
            QStringLiteral("no playlist format is named %1 (there are %2)").arg(m_format, choices));
        return nullptr;
    }
    const bool standard = playlist == standardStream;
    const QString extension = standard ? streamFormat : QFileInfo(PlaylistFile::resolved(playlist)).suffix();
    if (const PluginLoader *plugin = m_plugins.forExtension(extension))
        return plugin->format();
    if (m_plugins.plugins().size() == 1 && (standard || force))
        return m_plugins.plugins().front()->format();
    Messages::error(
        (standard ? QStringLiteral("no plugin reads the standard streams' format, %1").arg(streamFormat)
                  : QStringLiteral("no playlist format states the extension \"%1\"").arg(extension))
        + QStringLiteral("; --format NAME names one of %1").arg(choices));
    return nullptr;
}

bool PlaylistCommands::decodeEntries(const QString &playlist, QStringList *paths, QStringList *missing)
{
    QString text;
    QString errorString;
    if (!PlaylistFile::read(playlist, &text, &errorString)) {
        Messages::error(errorString);
        return false;
    }
    PlaylistFormat *format = formatOf(playlist, false);
    return format && decodeText(format, playlist, text, paths, missing);
}

bool PlaylistCommands::decodeText(PlaylistFormat *format, const QString &playlist, const QString &text,
    QStringList *paths, QStringList *missing)
{
    // The interface's warnings for a text that is no playlist of the format
    // and, when the caller reports them itself, for a missing entry.
    const MessageTap notPlaylist(QStringLiteral("Not a playlist: "));
    std::unique_ptr<MessageTap> missingTap;
    if (missing)
        missingTap = std::make_unique<MessageTap>(QStringLiteral("File "), QStringLiteral(" does not exist"));
    // The plugin resolves relative entries against the current directory.
    if (!inFolder(entryFolder(playlist), [&] { *paths = format->decode(text); }))
        return false;
    if (missing)
        *missing = missingTap->taken();
    const QStringList problems = notPlaylist.taken();
    if (!problems.isEmpty()) {
        Messages::error(problems.constFirst());
        return false;
    }
    return true;
}

int PlaylistCommands::open(const QString &playlist, bool nullTerminated)
{
    QStringList paths;
    if (!decodeEntries(playlist, &paths))
        return EXIT_FAILURE;
    for (const QString &path : paths) {
        if (nullTerminated)
            printLine(QFile::encodeName(path), '\0');
        else
            printLine(printable(path));
    }
    return EXIT_SUCCESS;
}

int PlaylistCommands::list(const QString &playlist)
{
    QStringList paths;
    if (!decodeEntries(playlist, &paths))
        return EXIT_FAILURE;
    const BuiltRecords built = buildRecords(paths);
    for (const MediaFile *record : pointersTo(built)) {
        printLine(printable(record->title()) + QLatin1Char('\t') + QString::number(record->length())
            + QLatin1Char('\t') + printable(record->path()));
    }
    // An entry whose tag could not be read is named instead of shown untagged.
    for (const BuiltRecords::UnreadTag &entry : built.unreadTags)
        Messages::error(unreadTagMessage(paths.at(qsizetype(entry.index)), entry.systemError));
    return built.unreadTags.empty() ? EXIT_SUCCESS : EXIT_FAILURE;
}

int PlaylistCommands::check(const QString &playlist)
{
    QStringList paths;
    QStringList missing;
    if (!decodeEntries(playlist, &paths, &missing))
        return checkTrouble;
    for (const QString &path : missing)
        printLine(printable(path));
    return missing.isEmpty() ? EXIT_SUCCESS : EXIT_FAILURE;
}

// The format's text for the records that it stores: those whose text alone
// differs from the text of no records at all, and for a URL, whose text reads
// back as that URL (which URLs a format keeps is the format's own affair). An
// entry that the format cannot store is named; without force, any such entry
// fails the save. So does a text longer than a playlist may be, found before
// the format builds it: a Qt 5 string could not hold it.
bool PlaylistCommands::storedText(
    PlaylistFormat *format, const QList<MediaFile *> &records, bool force, QString *text)
{
    QList<MediaFile *> stored;
    QList<MediaFile *> refused;
    // The text's length, as the format's text of no records and each stored
    // record's addition to it; a format that numbers its entries adds more.
    qint64 leastLength = 0;
    {
        // The format's own words on what it cannot store are held back: the
        // host names those entries itself, with the playlist.
        const MessageTap silence;
        const QString nothing = format->encode({});
        leastLength = nothing.size();
        for (MediaFile *record : records) {
            const QString alone = format->encode({record});
            const bool kept = alone != nothing
                && (!Location::isUrl(record->path()) || format->decode(alone) == QStringList{record->path()});
            (kept ? stored : refused).append(record);
            if (kept)
                leastLength += alone.size() - nothing.size();
        }
    }
    for (const MediaFile *record : refused) {
        const QString message
            = QStringLiteral("%1: the playlist format cannot store this %2")
                  .arg(printable(record->path()),
                      Location::isUrl(record->path()) ? QStringLiteral("URL") : QStringLiteral("path"));
        Messages::refusal(message, force);
    }
    if (!refused.isEmpty() && !force) {
        Messages::error(QStringLiteral("nothing saved: %1 of %2 entries cannot be stored; "
                                       "--force saves the others")
                            .arg(refused.size())
                            .arg(records.size()));
        return false;
    }
    if (stored.isEmpty()) {
        Messages::error(QStringLiteral("nothing saved: no entry can be stored"));
        return false;
    }
    // Each character of the text takes at least a byte.
    if (leastLength > PlaylistFile::maximumSize) {
        Messages::error(QStringLiteral("not saved: at least %1 bytes, more than a playlist may hold (%2)")
                            .arg(leastLength)
                            .arg(PlaylistFile::maximumSize));
        return false;
    }
    *text = format->encode(stored);
    return true;
}

int PlaylistCommands::save(
    const QString &playlist, const QList<QByteArray> &files, const SaveOptions &options)
{
    PlaylistFormat *format = formatOf(playlist, options.force);
    if (!format)
        return EXIT_FAILURE;
    PlaylistOutput output;
    QString errorString;
    if (!output.open(playlist,
            options.append ? PlaylistOutput::OldText::Continued : PlaylistOutput::OldText::Replaced,
            &errorString)) {
        Messages::error(errorString);
        return EXIT_FAILURE;
    }
    const SaveOperands::Entries operands
        = SaveOperands::entries(files, output.target(), options.force, SaveOperands::FileChecks::WithRecords);
    const QString folder = entryFolder(output.target());
    const auto saved = [&](QStringList paths) {
        if (options.relative) {
            for (QString &path : paths) {
                if (!Location::isUrl(path))
                    path = relativePath(QDir(folder), path);
            }
        }
        return paths;
    };
    QStringList entries = saved(operands.paths);
    BuiltRecords built;
    // Relative paths name the files from the playlist's folder.
    if (!inFolder(folder, [&] { built = buildRecords(entries, &operands); }))
        return EXIT_FAILURE;
    // The named files that are none: refused, or folders named like files.
    int refused = operands.refused;
    std::vector<FolderRecords> folders;
    for (const BuiltRecords::NotFile &notFile : built.notFiles) {
        const QByteArray &operand = notFile.operand;
        if (notFile.kind == SaveOperands::NamedFileKind::Refused) {
            ++refused;
            Messages::refusal(printable(operand) + QStringLiteral(": ") + notFile.reason, options.force);
            continue;
        }
        const SaveOperands::Entries inside
            = SaveOperands::entries({operand}, output.target(), options.force, SaveOperands::FileChecks::Now);
        refused += inside.refused;
        FolderRecords folderRecords{notFile.index, saved(inside.paths), {}};
        if (!inFolder(folder, [&] { folderRecords.built = buildRecords(folderRecords.paths); }))
            return EXIT_FAILURE;
        folders.push_back(std::move(folderRecords));
    }
    if (refused > 0 && !options.force) {
        Messages::error(
            QStringLiteral("nothing saved: %1 of the names given cannot be added; --force saves the others")
                .arg(refused));
        return EXIT_FAILURE;
    }
    if (!built.notFiles.empty())
        replaceNotFiles(&entries, &built, std::move(folders));
    if (entries.isEmpty()) {
        Messages::error(QStringLiteral("nothing saved: no files to add"));
        return EXIT_FAILURE;
    }
    if (unreadTagsRefused(entries, built.unreadTags, options.force))
        return EXIT_FAILURE;
    QString text;
    if (!storedText(format, pointersTo(built), options.force, &text))
        return EXIT_FAILURE;
    // An append puts the new entries' text after the old one where the
    // format's text is a head (its text of no entries) and then the entries;
    // other formats are written anew, the old entries first.
    const QString head = format->encode({});
    bool after = options.append && !output.oldText().isEmpty();
    if (after && !head.isEmpty() && !text.startsWith(head)) {
        QStringList old;
        if (!oldEntries(format, output, options.force, &old))
            return EXIT_FAILURE;
        const QStringList allEntries = old + entries;
        BuiltRecords all;
        if (!inFolder(folder, [&] { all = buildRecords(allEntries); }))
            return EXIT_FAILURE;
        if (unreadTagsRefused(allEntries, all.unreadTags, options.force))
            return EXIT_FAILURE;
        if (!storedText(format, pointersTo(all), options.force, &text))
            return EXIT_FAILURE;
        after = false;
    } else if (after) {
        text = text.mid(head.size());
        if (!head.isEmpty() && text.startsWith(QLatin1Char('\n')))
            text.remove(0, 1);
    }
    if (!output.write(text, after, &errorString)) {
        Messages::error(errorString);
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

// Names the entries whose files are missing, which a rewrite cannot keep:
// without force that fails.
bool PlaylistCommands::missingRefused(const QStringList &missing, bool force)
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

bool PlaylistCommands::oldEntries(
    PlaylistFormat *format, const PlaylistOutput &output, bool force, QStringList *entries)
{
    QStringList missing;
    return decodeText(format, output.target(), output.oldText(), entries, &missing)
        && !missingRefused(missing, force);
}

// Writes the entries, titled as save titles them, in place of the output's
// old text; a playlist of no entries is the format's text of none.
bool PlaylistCommands::writeEntries(
    PlaylistFormat *format, PlaylistOutput &output, const QStringList &entries, bool force, bool forceOffered)
{
    QString text = format->encode({});
    const BuiltRecords built = buildRecords(entries);
    if (unreadTagsRefused(entries, built.unreadTags, force, forceOffered))
        return false;
    if (!built.records.empty() && !storedText(format, pointersTo(built), force, &text))
        return false;
    QString errorString;
    if (!output.write(text, false, &errorString)) {
        Messages::error(errorString);
        return false;
    }
    return true;
}

int PlaylistCommands::rewrite(const QString &playlist, const RewriteOptions &options,
    const std::function<std::optional<QStringList>(const QStringList &)> &change)
{
    PlaylistFormat *format = formatOf(playlist, options.force);
    if (!format)
        return EXIT_FAILURE;
    if (playlist == standardStream) {
        Messages::error(QStringLiteral("a standard stream cannot be rewritten in place"));
        return EXIT_FAILURE;
    }
    if (!QFileInfo::exists(PlaylistFile::resolved(playlist))) {
        Messages::error(QStringLiteral("cannot read: ") + systemErrorText(ENOENT));
        return EXIT_FAILURE;
    }
    PlaylistOutput output;
    QString errorString;
    if (!output.open(playlist, PlaylistOutput::OldText::Rewritten, &errorString)) {
        Messages::error(errorString);
        return EXIT_FAILURE;
    }
    QStringList entries;
    QStringList missing;
    if (!decodeText(format, output.target(), output.oldText(), &entries, &missing))
        return EXIT_FAILURE;
    if (!options.prune && missingRefused(missing, options.force))
        return EXIT_FAILURE;
    const std::optional<QStringList> changed = change(entries);
    if (!changed || !writeEntries(format, output, *changed, options.force, !options.prune))
        return EXIT_FAILURE;
    if (options.prune && !missing.isEmpty())
        Messages::warning(missing.size() == 1
                ? QStringLiteral("1 missing entry dropped")
                : QStringLiteral("%1 missing entries dropped").arg(missing.size()));
    return EXIT_SUCCESS;
}

int PlaylistCommands::prune(const QString &playlist)
{
    RewriteOptions options;
    options.prune = true;
    return rewrite(playlist, options, [](const QStringList &entries) { return entries; });
}

int PlaylistCommands::dedup(const QString &playlist, bool force)
{
    RewriteOptions options;
    options.force = force;
    return rewrite(playlist, options, [](const QStringList &entries) {
        QStringList kept;
        QSet<QString> seen;
        for (const QString &entry : entries) {
            if (!seen.contains(entry)) {
                seen.insert(entry);
                kept.append(entry);
            }
        }
        return kept;
    });
}

QStringList PlaylistCommands::sortKeys()
{
    return {QStringLiteral("title"), QStringLiteral("artist"), QStringLiteral("album"),
        QStringLiteral("track"), QStringLiteral("path")};
}

int PlaylistCommands::sort(const QString &playlist, const QString &key, bool force)
{
    RewriteOptions options;
    options.force = force;
    return rewrite(
        playlist, options, [&key, force](const QStringList &entries) -> std::optional<QStringList> {
            // Each entry's key, as the player shows the entry or as its tag holds it.
            QStringList values;
            std::vector<BuiltRecords::UnreadTag> unread;
            if (key == QLatin1String("title")) {
                BuiltRecords built = buildRecords(entries);
                for (const std::unique_ptr<MediaFile> &record : built.records)
                    values.append(record->title());
                unread = std::move(built.unreadTags);
            } else if (key == QLatin1String("path")) {
                values = entries;
            } else {
                for (qsizetype index = 0; index < entries.size(); ++index) {
                    const QString &entry = entries.at(index);
                    const std::unique_ptr<FileTag> tag(
                        Location::isHttpStream(entry) ? nullptr : Decoder::createTag(entry));
                    if (!tag && TagReadError::last() != 0)
                        unread.push_back({size_t(index), TagReadError::last()});
                    values.append(!tag                       ? QString()
                            : key == QLatin1String("artist") ? tag->artist()
                            : key == QLatin1String("album")  ? tag->album()
                                                             : QString::number(tag->track()));
                }
            }
            if (unreadTagsRefused(entries, unread, force))
                return std::nullopt;
            const std::vector<bool> leftOut = unreadAmong(size_t(entries.size()), unread);
            std::vector<qsizetype> order;
            for (qsizetype index = 0; index < entries.size(); ++index) {
                if (!leftOut[size_t(index)])
                    order.push_back(index);
            }
            const QCollator collator = NaturalOrder::collator();
            std::stable_sort(order.begin(), order.end(), [&](qsizetype first, qsizetype second) {
                return collator.compare(values.at(first), values.at(second)) < 0;
            });
            QStringList sorted;
            for (const qsizetype index : order)
                sorted.append(entries.at(index));
            return sorted;
        });
}

int PlaylistCommands::convert(const QString &input, const QString &output, bool force)
{
    const QString inputSubject = input == standardStream ? QStringLiteral("standard input") : input;
    const QString outputSubject = output == standardStream ? QStringLiteral("standard output") : output;
    Messages::setSubject(outputSubject);
    PlaylistFormat *format = formatOf(output, force);
    if (!format)
        return EXIT_FAILURE;
    // The output's lock first: the input may be the same playlist.
    PlaylistOutput written;
    QString errorString;
    if (!written.open(output, PlaylistOutput::OldText::Replaced, &errorString)) {
        Messages::error(errorString);
        return EXIT_FAILURE;
    }
    Messages::setSubject(inputSubject);
    QStringList entries;
    QStringList missing;
    if (!decodeEntries(input, &entries, &missing) || missingRefused(missing, force))
        return EXIT_FAILURE;
    Messages::setSubject(outputSubject);
    return writeEntries(format, written, entries, force, true) ? EXIT_SUCCESS : EXIT_FAILURE;
}

int PlaylistCommands::info()
{
    printLine(QStringLiteral("version: ") + QCoreApplication::applicationVersion());
    printLine(QStringLiteral("plugins: ") + printable(m_plugins.location()));
    for (const std::unique_ptr<PluginLoader> &plugin : m_plugins.plugins()) {
        PlaylistFormat *format = plugin->format();
        printLine(QStringLiteral("plugin: ") + printable(plugin->fileName()));
        printLine(QStringLiteral("name: ") + printable(format->name()));
        printLine(QStringLiteral("extensions: ") + printable(format->getExtensions().join(QLatin1Char(' '))));
        printLine(plugin->verificationText());
    }
    for (const QString &error : m_plugins.errors())
        printLine(QStringLiteral("refused: ") + printable(error));

    const PlayerSettings settings = PlayerSettings::read();
    QString state;
    if (settings.fileState == PlayerSettings::FileState::Missing)
        state = QStringLiteral(" (missing: the defaults apply)");
    else if (settings.fileState == PlayerSettings::FileState::NotRegular)
        state = QStringLiteral(" (not a regular file: the defaults apply)");
    else if (settings.fileState == PlayerSettings::FileState::Unreadable)
        state = QStringLiteral(" (cannot be read: the defaults apply)");
    printLine(QStringLiteral("settings: ") + printable(settings.filePath) + state);
    printLine(QStringLiteral("load_metadata: ")
        + (settings.useMetadata ? QStringLiteral("true") : QStringLiteral("false")));
    printLine(QStringLiteral("title_format: ") + printable(settings.titleFormat));
    return EXIT_SUCCESS;
}
