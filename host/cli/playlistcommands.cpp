// SPDX-License-Identifier: MIT
#include "playlistcommands.h"

#include "entryfolder.h"
#include "entryrecords.h"
#include "mediafile.h"
#include "messages.h"
#include "playersettings.h"
#include "playlistencoder.h"
#include "playlistfile.h"
#include "playlistformat.h"
#include "playlisttarget.h"
#include "pluginloader.h"
#include "pluginset.h"
#include "printable.h"
#include "readonlyfile.h"
#include "saverecords.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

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

QStringList firstOfEachPath(const QStringList &entries)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString &entry : entries) {
        if (!seen.contains(entry)) {
            seen.insert(entry);
            kept.append(entry);
        }
    }
    return kept;
}

} // namespace

PlaylistCommands::PlaylistCommands(const PluginSet &plugins, const QString &format)
    : m_plugins(plugins)
    , m_operands(plugins, format)
{}

int PlaylistCommands::open(const QString &playlist, bool nullTerminated)
{
    QStringList paths;
    if (!m_operands.entries(playlist, &paths))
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
    if (!m_operands.entries(playlist, &paths))
        return EXIT_FAILURE;
    EntryRecords records = EntryRecords::build(paths);
    for (const MediaFile *record : records.records()) {
        printLine(printable(record->title()) + QLatin1Char('\t') + QString::number(record->length())
            + QLatin1Char('\t') + printable(record->path()));
    }
    // An entry whose tag could not be read is named instead of shown untagged.
    return records.refuseUnreadTags(false, EntryRecords::Summary::None) ? EXIT_FAILURE : EXIT_SUCCESS;
}

int PlaylistCommands::check(const QString &playlist)
{
    QStringList paths;
    QStringList missing;
    if (!m_operands.entries(playlist, &paths, &missing))
        return checkTrouble;
    for (const QString &path : missing)
        printLine(printable(path));
    return missing.isEmpty() ? EXIT_SUCCESS : EXIT_FAILURE;
}

int PlaylistCommands::save(
    const QString &playlist, const QList<QByteArray> &files, const SaveOptions &options)
{
    PlaylistFormat *format = m_operands.targetFormat(playlist, options.force);
    if (!format)
        return EXIT_FAILURE;
    PlaylistTarget output;
    if (!output.open(playlist,
            options.append ? PlaylistOutput::OldText::Continued : PlaylistOutput::OldText::Replaced))
        return EXIT_FAILURE;
    std::optional<EntryRecords> records
        = SaveRecords::of(files, output.target(), options.relative, options.force);
    if (!records || records->refuseUnreadTags(options.force, EntryRecords::Summary::OffersForce))
        return EXIT_FAILURE;
    const PlaylistEncoder text(format);
    QString written;
    QList<MediaFile *> stored;
    if (!text.of(records->records(), options.force, &written, &stored))
        return EXIT_FAILURE;
    // An append puts the new entries' text after the old one where the
    // format's text is a head (its text of no entries) and then the entries;
    // other formats are written anew, the old entries first.
    const bool append = options.append && !output.oldText().isEmpty();
    QString entriesText;
    if (append && text.follows(written, &entriesText))
        return output.write(entriesText, true) ? EXIT_SUCCESS : EXIT_FAILURE;
    if (append) {
        QStringList old;
        QStringList missing;
        if (!PlaylistOperands::entriesOfText(format, output.target(), output.oldText(), &old, &missing)
            || PlaylistOperands::missingRefused(missing, options.force))
            return EXIT_FAILURE;
        EntryRecords all = EntryRecords::build(old);
        records->keep(stored);
        all.append(std::move(*records));
        if (all.refuseUnreadTags(options.force, EntryRecords::Summary::OffersForce)
            || !text.of(all.records(), options.force, &written))
            return EXIT_FAILURE;
    }
    return output.write(written, false) ? EXIT_SUCCESS : EXIT_FAILURE;
}

bool PlaylistCommands::writeEntries(
    PlaylistFormat *format, PlaylistTarget &target, const QStringList &entries, const RewriteOptions &options)
{
    // The keys that a record does not show are read from the tag.
    const bool tagKeys = !options.sortKey.isEmpty() && options.sortKey != QLatin1String("title")
        && options.sortKey != QLatin1String("path");
    EntryRecords records = EntryRecords::build(entries, tagKeys ? RecordTags::Kept : RecordTags::InTitles);
    const bool none = records.isEmpty();
    if (records.refuseUnreadTags(
            options.force, options.prune ? EntryRecords::Summary::Plain : EntryRecords::Summary::OffersForce))
        return false;
    if (!options.sortKey.isEmpty())
        records.sortBy(options.sortKey);
    const PlaylistEncoder text(format);
    QString written = text.ofNone();
    if (!none && !text.of(records.records(), options.force, &written))
        return false;
    return target.write(written, false);
}

int PlaylistCommands::rewrite(const QString &playlist, const RewriteOptions &options)
{
    PlaylistFormat *format = m_operands.targetFormat(playlist, options.force,
        options.prune ? PlaylistOperands::Force::NotOffered : PlaylistOperands::Force::Offered);
    if (!format)
        return EXIT_FAILURE;
    if (playlist == EntryFolder::standardStream) {
        Messages::error(QStringLiteral("a standard stream cannot be rewritten in place"));
        return EXIT_FAILURE;
    }
    if (!QFileInfo::exists(PlaylistFile::resolved(playlist))) {
        Messages::error(QStringLiteral("cannot read: ") + systemErrorText(ENOENT));
        return EXIT_FAILURE;
    }
    PlaylistTarget output;
    if (!output.open(playlist, PlaylistOutput::OldText::Rewritten))
        return EXIT_FAILURE;
    QStringList entries;
    QStringList missing;
    if (!PlaylistOperands::entriesOfText(format, output.target(), output.oldText(), &entries, &missing))
        return EXIT_FAILURE;
    if (!options.prune && PlaylistOperands::missingRefused(missing, options.force))
        return EXIT_FAILURE;
    if (options.firstOfEachPath)
        entries = firstOfEachPath(entries);
    if (!writeEntries(format, output, entries, options))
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
    return rewrite(playlist, options);
}

int PlaylistCommands::dedup(const QString &playlist, bool force)
{
    RewriteOptions options;
    options.force = force;
    options.firstOfEachPath = true;
    return rewrite(playlist, options);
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
    options.sortKey = key;
    return rewrite(playlist, options);
}

int PlaylistCommands::convert(const QString &input, const QString &output, bool force)
{
    const QString inputSubject
        = input == EntryFolder::standardStream ? QStringLiteral("standard input") : input;
    const QString outputSubject
        = output == EntryFolder::standardStream ? QStringLiteral("standard output") : output;
    Messages::setSubject(outputSubject);
    PlaylistFormat *format = m_operands.targetFormat(output, force);
    if (!format)
        return EXIT_FAILURE;
    // The output's lock first: the input may be the same playlist.
    PlaylistTarget written;
    if (!written.open(output, PlaylistOutput::OldText::Replaced))
        return EXIT_FAILURE;
    Messages::setSubject(inputSubject);
    QStringList entries;
    QStringList missing;
    if (!m_operands.entries(input, &entries, &missing) || PlaylistOperands::missingRefused(missing, force))
        return EXIT_FAILURE;
    Messages::setSubject(outputSubject);
    RewriteOptions options;
    options.force = force;
    return writeEntries(format, written, entries, options) ? EXIT_SUCCESS : EXIT_FAILURE;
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
