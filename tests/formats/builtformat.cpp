// SPDX-License-Identifier: MIT
#include "builtformat.h"

#include "playlistformat.h"

#include <QHash>
#include <QPluginLoader>

PlaylistFormat &builtFormat(const QString &extension)
{
    const QHash<QString, QString> pluginPaths{{QStringLiteral("csv"), QStringLiteral(CSV_PLUGIN_PATH)},
        {QStringLiteral("m3u"), QStringLiteral(M3U_PLUGIN_PATH)},
        {QStringLiteral("pls"), QStringLiteral(PLS_PLUGIN_PATH)},
        {QStringLiteral("xspf"), QStringLiteral(XSPF_PLUGIN_PATH)}};
    QPluginLoader loader(pluginPaths.value(extension));
    auto *format = qobject_cast<PlaylistFormat *>(loader.instance());
    if (!format)
        qFatal("cannot load the %s plugin: %s", qPrintable(extension), qPrintable(loader.errorString()));
    return *format;
}
