// SPDX-License-Identifier: MIT
#include "builtformat.h"

#include "playlistentryreader.h"
#include "playlistformat.h"

#include <QHash>
#include <QPluginLoader>

// Finds the plugin library by extension in a table of build-time paths, loads it and returns its
// root object. The two functions below cast that same object to an interface. A failed load or
// cast ends the run through qFatal, so callers get a reference they need not check.
QObject &builtPlugin(const QString &extension)
{
    const QHash<QString, QString> pluginPaths{{QStringLiteral("csv"), QStringLiteral(CSV_PLUGIN_PATH)},
        {QStringLiteral("m3u"), QStringLiteral(M3U_PLUGIN_PATH)},
        {QStringLiteral("pls"), QStringLiteral(PLS_PLUGIN_PATH)},
        {QStringLiteral("xspf"), QStringLiteral(XSPF_PLUGIN_PATH)}};
    // An extension outside the table gives an empty path, so loading fails below.
    QPluginLoader loader(pluginPaths.value(extension));
    // The plugin outlives this local loader, whose destructor does not unload it.
    QObject *plugin = loader.instance();
    if (!plugin)
        qFatal("cannot load the %s plugin: %s", qPrintable(extension), qPrintable(loader.errorString()));
    return *plugin;
}

PlaylistFormat &builtFormat(const QString &extension)
{
    auto *format = qobject_cast<PlaylistFormat *>(&builtPlugin(extension));
    if (!format)
        qFatal("the %s plugin offers no PlaylistFormat", qPrintable(extension));
    return *format;
}

PlaylistEntryReader &builtEntryReader(const QString &extension)
{
    auto *reader = qobject_cast<PlaylistEntryReader *>(&builtPlugin(extension));
    if (!reader)
        qFatal("the %s plugin offers no PlaylistEntryReader", qPrintable(extension));
    return *reader;
}
