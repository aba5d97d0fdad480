// SPDX-License-Identifier: MIT
#include "formatroundtrip.h"

#include "location.h"

void FormatRoundTrip::enter()
{
    FuzzInput::dropMessages();
    FuzzInput::enterScratchDirectory(
        {QStringLiteral("folder")}, FuzzInput::oddFileNames + QStringList{QStringLiteral("folder/a.ogg")});
    FuzzInput::enterHome(FuzzEntries::settings);
}

QStringList FormatRoundTrip::expectedPaths(const QList<MediaFile *> &stored, StoredPath rule)
{
    QStringList paths;
    for (const MediaFile *file : stored) {
        const QString path = file->path();
        // Going straight to addPath keeps backslashes as part of the name: under AsUri
        // "folder\a.ogg" is not tried again with slashes, as addLocation would. Either way an
        // entry adds at most one path, and repeats stay.
        if (rule == StoredPath::AsUri && !Location::isUrl(path))
            EntryModel::addPath(paths, path, path);
        else
            EntryModel::addLocation(paths, path);
    }
    return paths;
}
