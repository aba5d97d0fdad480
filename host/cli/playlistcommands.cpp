#include "playlistcommands.h"

#include "mediafile.h"
#include "messages.h"
#include "playersettings.h"
#include "playlistfile.h"
#include "playlistlock.h"
#include "playlistformat.h"
#include "pluginloader.h"
#include "pluginset.h"
#include "printable.h"
#include "readonlyfile.h"
#include "recordbuilder.h"
#include "saveoperands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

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
        Messages::error(QStringLiteral("cannot enter the folder %1: %2").arg(printable(folder), systemErrorText(errno)));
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

QList<MediaFile *> pointersTo(const std::vector<std::unique_ptr<MediaFile>> &records)
{
    QList<MediaFile *> pointers;
    pointers.reserve(qsizetype(records.size()));
    for (const std::unique_ptr<MediaFile> &record : records)
        pointers.append(record.get());
    return pointers;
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
        Messages::error(QStringLiteral("no playlist format is named %1 (there are %2)").arg(m_format, choices));
        return nullptr;
    }
    const bool standard = playlist == standardStream;
    const QString extension = standard ? streamFormat : QFileInfo(PlaylistFile::resolved(playlist)).suffix();
    if (const PluginLoader *plugin = m_plugins.forExtension(extension))
        return plugin->format();
    if (m_plugins.plugins().size() == 1 && (standard || force))
        return m_plugins.plugins().front()->format();
    Messages::error((standard ? QStringLiteral("no plugin reads the standard streams' format, %1").arg(streamFormat)
                              : QStringLiteral("no playlist format states the extension \"%1\"").arg(extension))
        + QStringLiteral("; --format NAME names one of %1").arg(choices));
    return nullptr;
}

bool PlaylistCommands::decodeEntries(const QString &playlist, QStringList *paths)
{
    QString text;
    QString errorString;
    if (!PlaylistFile::read(playlist, &text, &errorString)) {
        Messages::error(errorString);
        return false;
    }
    PlaylistFormat *format = formatOf(playlist, false);
    if (!format)
        return false;
    // The interface's warning for a text that is no playlist of the format.
    const MessageTap notPlaylist(QStringLiteral("Not a playlist: "));
    // The plugin resolves relative entries against the current directory.
    if (!inFolder(entryFolder(playlist), [&] { *paths = format->decode(text); }))
        return false;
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
    for (const std::unique_ptr<MediaFile> &record : buildRecords(paths)) {
        printLine(printable(record->title()) + QLatin1Char('\t') + QString::number(record->length())
            + QLatin1Char('\t') + printable(record->path()));
    }
    return EXIT_SUCCESS;
}

int PlaylistCommands::check(const QString &playlist)
{
    QStringList missing;
    {
        // The interface's warning for an entry whose file is missing.
        const MessageTap tap(QStringLiteral("File "), QStringLiteral(" does not exist"));
        QStringList paths;
        if (!decodeEntries(playlist, &paths))
            return checkTrouble;
        missing = tap.taken();
    }
    for (const QString &path : missing)
        printLine(printable(path));
    return missing.isEmpty() ? EXIT_SUCCESS : EXIT_FAILURE;
}

// The format's text for the records that it stores: those whose text alone
// differs from the text of no records at all, and for a URL, whose text reads
// back as that URL (which URLs a format keeps is the format's own affair). An
// entry that the format cannot store is named; without force, any such entry
// fails the save.
bool PlaylistCommands::storedText(
    PlaylistFormat *format, const QList<MediaFile *> &records, bool force, QString *text)
{
    QList<MediaFile *> stored;
    QList<MediaFile *> refused;
    {
        // The format's own words on what it cannot store are held back: the
        // host names those entries itself, with the playlist.
        const MessageTap silence;
        const QString nothing = format->encode({});
        for (MediaFile *record : records) {
            const QString alone = format->encode({record});
            const bool kept = alone != nothing
                && (!SaveOperands::isUrl(record->path()) || format->decode(alone) == QStringList{record->path()});
            (kept ? stored : refused).append(record);
        }
    }
    for (const MediaFile *record : refused) {
        const QString message = QStringLiteral("%1: the playlist format cannot store this %2")
                                    .arg(printable(record->path()),
                                        SaveOperands::isUrl(record->path()) ? QStringLiteral("URL")
                                                                            : QStringLiteral("path"));
        if (force)
            Messages::warning(message + QStringLiteral("; left out"));
        else
            Messages::error(message);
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
    *text = format->encode(stored);
    return true;
}

int PlaylistCommands::save(const QString &playlist, const QList<QByteArray> &files, const SaveOptions &options)
{
    const bool toStandardOutput = playlist == standardStream;
    // What is written is the file the name leads to, a link's target for one.
    const QString target = PlaylistFile::resolved(playlist);
    QString errorString;
    PlaylistFormat *format = formatOf(playlist, options.force);
    if (!format)
        return EXIT_FAILURE;
    // Held from reading the old playlist to replacing it, so that saves of
    // one playlist side by side each keep what the others added.
    PlaylistLock lock;
    if (!toStandardOutput && !lock.lock(target, &errorString)) {
        Messages::error(errorString);
        return EXIT_FAILURE;
    }
    QByteArray kept;
    if (options.append && !toStandardOutput && QFileInfo::exists(target)
        && !PlaylistFile::readBytes(target, &kept, &errorString)) {
        Messages::error(errorString);
        return EXIT_FAILURE;
    }
    // What is added continues the text in its encoding and with its line
    // ends; a text cut inside a character, or no text at all, cannot be
    // continued.
    const QString keptText = PlaylistFile::textOf(kept);
    const QString keptProblem = PlaylistFile::textProblem(kept, keptText);
    if (!keptProblem.isEmpty()) {
        Messages::error(QStringLiteral("cannot append to it: ") + keptProblem);
        return EXIT_FAILURE;
    }
    const qsizetype firstLineEnd = keptText.indexOf(QLatin1Char('\n'));
    const QString lineEnd = firstLineEnd > 0 && keptText.at(firstLineEnd - 1) == QLatin1Char('\r')
        ? QStringLiteral("\r\n")
        : QStringLiteral("\n");

    const SaveOperands::Entries operands = SaveOperands::entries(files, target, options.force);
    if (operands.refused > 0 && !options.force) {
        Messages::error(QStringLiteral("nothing saved: %1 of the names given cannot be added; --force saves the others")
                            .arg(operands.refused));
        return EXIT_FAILURE;
    }
    QStringList entries = operands.paths;
    if (entries.isEmpty()) {
        Messages::error(QStringLiteral("nothing saved: no files to add"));
        return EXIT_FAILURE;
    }
    std::vector<std::unique_ptr<MediaFile>> records;
    if (options.relative) {
        const QString folder = entryFolder(target);
        for (QString &entry : entries) {
            if (!SaveOperands::isUrl(entry))
                entry = relativePath(QDir(folder), entry);
        }
        // Relative paths name the files from the playlist's folder.
        if (!inFolder(folder, [&] { records = buildRecords(entries); }))
            return EXIT_FAILURE;
    } else {
        records = buildRecords(entries);
    }

    QString text;
    if (!storedText(format, pointersTo(records), options.force, &text))
        return EXIT_FAILURE;
    // Every line ends in a line break, so that playlists can be joined. The
    // format's text holds no other line feeds: titles and paths have none.
    text += QLatin1Char('\n');
    if (lineEnd.size() > 1)
        text.replace(QLatin1Char('\n'), lineEnd);
    if (!keptText.isEmpty() && !keptText.endsWith(QLatin1Char('\n')))
        text.prepend(lineEnd);
    const QByteArray bytes = kept + PlaylistFile::bytesLike(kept, text);
    // What no reading would take back is not written.
    if (bytes.size() > PlaylistFile::maximumSize) {
        Messages::error(QStringLiteral("not saved: %1 bytes, more than a playlist may hold (%2)")
                            .arg(bytes.size())
                            .arg(PlaylistFile::maximumSize));
        return EXIT_FAILURE;
    }
    if (!PlaylistFile::write(target, bytes, &errorString)) {
        Messages::error(errorString);
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

int PlaylistCommands::info()
{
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
    printLine(
        QStringLiteral("load_metadata: ") + (settings.useMetadata ? QStringLiteral("true") : QStringLiteral("false")));
    printLine(QStringLiteral("title_format: ") + printable(settings.titleFormat));
    return EXIT_SUCCESS;
}
