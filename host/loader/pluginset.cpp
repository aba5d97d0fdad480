// SPDX-License-Identifier: MIT
#include "pluginset.h"

#include "playlistformat.h"
#include "pluginloader.h"
#include "printable.h"

#include <QDir>
#include <QFileInfo>

PluginSet::PluginSet(const QString &probeProgram)
    : m_probe(probeProgram)
{}

// Defined here because the header only declares PluginLoader, and deleting through std::unique_ptr
// needs the complete type.
PluginSet::~PluginSet() = default;

bool PluginSet::load(const QString &fileOrFolder)
{
    // Set before anything can fail, so location() also answers after a failed load.
    m_location = QFileInfo(fileOrFolder).absoluteFilePath();
    QStringList files;
    if (QFileInfo(fileOrFolder).isDir()) {
        const QDir folder(fileOrFolder);
        // Name order decides precedence: forExtension() and named() return the first match in
        // m_plugins, so of two plugins stating one extension, "a.so" wins over "b.so".
        for (const QString &name : folder.entryList({QStringLiteral("*.so")}, QDir::Files, QDir::Name))
            files.append(folder.filePath(name));
        if (files.isEmpty())
            m_errors.append(QStringLiteral("no plugin in %1").arg(printable(m_location)));
    } else {
        files.append(fileOrFolder);
    }
    for (const QString &file : files) {
        // The loaders share m_probe and thus its one cache. m_plugins is declared after m_probe,
        // so the loaders are destroyed first.
        auto plugin = std::make_unique<PluginLoader>(file, &m_probe);
        if (plugin->load())
            m_plugins.push_back(std::move(plugin));
        else
            m_errors.append(plugin->errorString());
    }
    // True does not mean that errors() is empty: one loaded plugin is enough.
    return !m_plugins.empty();
}

QString PluginSet::location() const
{
    return m_location;
}

QStringList PluginSet::errors() const
{
    return m_errors;
}

const std::vector<std::unique_ptr<PluginLoader>> &PluginSet::plugins() const
{
    return m_plugins;
}

const PluginLoader *PluginSet::forExtension(const QString &extension) const
{
    for (const std::unique_ptr<PluginLoader> &plugin : m_plugins) {
        // format() is used unchecked, because only plugins whose load() succeeded enter m_plugins.
        if (plugin->format()->hasFormat(extension))
            return plugin.get();
    }
    return nullptr;
}

const PluginLoader *PluginSet::named(const QString &name) const
{
    for (const std::unique_ptr<PluginLoader> &plugin : m_plugins) {
        PlaylistFormat *format = plugin->format();
        // Both tests run on one plugin before the next, so an earlier plugin's extension wins over
        // a later one's name.
        if (format->name().compare(name, Qt::CaseInsensitive) == 0 || format->hasFormat(name.toLower()))
            return plugin.get();
    }
    return nullptr;
}

QStringList PluginSet::names() const
{
    QStringList names;
    // A format without extensions adds an empty string, as value(0) does not fail on an empty
    // list.
    for (const std::unique_ptr<PluginLoader> &plugin : m_plugins)
        names.append(plugin->format()->getExtensions().value(0));
    return names;
}
