// SPDX-License-Identifier: MIT
#ifndef FORMATPLUGIN_H
#define FORMATPLUGIN_H

// The parts that every format plugin class has alike, inside the plugins
// only: its identity towards the host, and the loop of its encode.

#include "mediafile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>

namespace FormatPlugin {

// The extensions, made at run time: a host may keep a copy after it unloads
// the library, and a literal's data stays in the library.
QStringList extensions(std::initializer_list<const char *> names);

// The warning "File <path> cannot be stored in <aFormat> playlist".
void refuseToStore(const QString &path, const char *aFormat);

// Hands write each entry whose path the format can store, in order, with
// the text that the format stores for the path and the entry's index: stored
// gives that text, or a null string when the format cannot store the path;
// such an entry is left out with refuseToStore. Null entries are passed
// over. Each entry's path is read once.
template <typename Stored, typename Write>
void writeStorable(const QList<MediaFile *> &files, const char *aFormat, Stored stored, Write write)
{
    for (qsizetype index = 0; index < files.size(); ++index) {
        const MediaFile *file = files.at(index);
        if (!file)
            continue;
        const QString path = file->path();
        const QString storedPath = stored(path);
        if (storedPath.isNull())
            refuseToStore(path, aFormat);
        else
            write(*file, storedPath, index);
    }
}

} // namespace FormatPlugin

// Defines the constructor of the plugin class Format, which holds the
// extensions given after it in supportedExtensions, and the operations by
// which it tells the host who it is: its extensions, whether it states one
// (exactly, as the player compares them), and its name, which is its class
// name. Every text handed to the host is made at run time.
#define PLAYLIST_FORMAT_PLUGIN(Format, ...)                                                                  \
    Format::Format()                                                                                         \
        : supportedExtensions(FormatPlugin::extensions({__VA_ARGS__}))                                       \
    {}                                                                                                       \
    QStringList Format::getExtensions() const                                                                \
    {                                                                                                        \
        return supportedExtensions;                                                                          \
    }                                                                                                        \
    bool Format::hasFormat(const QString &extension)                                                         \
    {                                                                                                        \
        return supportedExtensions.contains(extension, Qt::CaseSensitive);                                   \
    }                                                                                                        \
    QString Format::name() const                                                                             \
    {                                                                                                        \
        return QString::fromLatin1(Format::staticMetaObject.className());                                    \
    }

#endif
