// SPDX-License-Identifier: MIT
#ifndef PLUGINSET_H
#define PLUGINSET_H

#include "pluginprobe.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class PluginLoader;
class PlaylistFormat;

// The playlist formats a host serves: the plugin in a file, or every plugin
// in a folder, each checked, tried by the probe and loaded by a
// PluginLoader of its own. A plugin that is refused is named, and the
// others still serve. A format is
// picked as the player picks it: the first plugin whose format states the
// playlist's extension.
class PluginSet
{
public:
    // The probe program serves the probe mode: by default the running one.
    explicit PluginSet(const QString &probeProgram = QStringLiteral("/proc/self/exe"));
    ~PluginSet();
    PluginSet(const PluginSet &) = delete;
    PluginSet &operator=(const PluginSet &) = delete;

    // Loads the plugin file, or the "*.so" files of the folder in name
    // order; false when none could be loaded. Call once.
    bool load(const QString &fileOrFolder);
    // Where load() looked.
    QString location() const;
    // Why each refused plugin was refused, or why there was none at all.
    QStringList errors() const;
    const std::vector<std::unique_ptr<PluginLoader>> &plugins() const;

    // The first plugin whose format states the extension, or null.
    const PluginLoader *forExtension(const QString &extension) const;
    // The plugin whose format is named so, letter case aside, or states the
    // name in lower case as its extension; or null.
    const PluginLoader *named(const QString &name) const;
    // The short names that named() takes: each format's first extension.
    QStringList names() const;

private:
    PluginProbe m_probe;
    QString m_location;
    QStringList m_errors;
    std::vector<std::unique_ptr<PluginLoader>> m_plugins;
};

#endif
