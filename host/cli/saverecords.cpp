// SPDX-License-Identifier: MIT
#include "saverecords.h"

#include "entryfolder.h"
#include "location.h"
#include "messages.h"
#include "printable.h"
#include "recordbuilder.h"
#include "saveoperands.h"

#include <iterator>
#include <vector>

namespace {

// The paths as the playlist stores them: with relative, each path that is
// no URL as the shortest path from the folder to it; a link to a file stays
// a link, links to folders on the way are resolved.
QStringList storedPaths(QStringList paths, const QString &folder, bool relative)
{
    if (!relative)
        return paths;
    for (QString &path : paths) {
        if (!Location::isUrl(path))
            path = EntryFolder::relativePath(folder, path);
    }
    return paths;
}

} // namespace

std::optional<EntryRecords> SaveRecords::of(
    const QList<QByteArray> &files, const QString &target, bool relative, bool force)
{
    const SaveOperands::Entries operands
        = SaveOperands::entries(files, target, force, SaveOperands::FileChecks::WithRecords);
    const QString folder = EntryFolder::of(target);
    BuiltRecords built;
    const QStringList paths = storedPaths(operands.paths, folder, relative);
    if (!EntryFolder::run(folder, [&] { built = buildRecords(paths, &operands); }))
        return std::nullopt;
    // The named files that are none: refused, or folders named like files,
    // whose files' records take their place.
    int refused = operands.refused;
    std::vector<BuiltRecord> records;
    auto next = built.records.begin();
    for (const BuiltRecords::NotFile &notFile : built.notFiles) {
        const auto at = built.records.begin() + qsizetype(notFile.index);
        records.insert(records.end(), std::make_move_iterator(next), std::make_move_iterator(at));
        next = at + 1;
        if (notFile.kind == SaveOperands::NamedFileKind::Refused) {
            ++refused;
            Messages::refusal(printable(notFile.operand) + QStringLiteral(": ") + notFile.reason, force);
            continue;
        }
        const SaveOperands::Entries inside
            = SaveOperands::entries({notFile.operand}, target, force, SaveOperands::FileChecks::Now);
        refused += inside.refused;
        BuiltRecords insideBuilt;
        const QStringList insidePaths = storedPaths(inside.paths, folder, relative);
        if (!EntryFolder::run(folder, [&] { insideBuilt = buildRecords(insidePaths); }))
            return std::nullopt;
        records.insert(records.end(), std::make_move_iterator(insideBuilt.records.begin()),
            std::make_move_iterator(insideBuilt.records.end()));
    }
    records.insert(
        records.end(), std::make_move_iterator(next), std::make_move_iterator(built.records.end()));
    if (refused > 0 && !force) {
        Messages::error(
            QStringLiteral("nothing saved: %1 of the names given cannot be added; --force saves the others")
                .arg(refused));
        return std::nullopt;
    }
    if (records.empty()) {
        Messages::error(QStringLiteral("nothing saved: no files to add"));
        return std::nullopt;
    }
    return EntryRecords(std::move(records));
}
