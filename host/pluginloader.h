#ifndef PLUGINLOADER_H
#define PLUGINLOADER_H

#include <QByteArray>
#include <QLibrary>
#include <QPointer>
#include <QString>

class PlaylistFormat;

// Loads a playlist-format plugin the way a Qt 4 host does: the library's
// verification text is checked before its plugin object is asked for.
class PluginLoader
{
public:
    explicit PluginLoader(const QString &fileName);
    // Deletes the plugin object; the library stays loaded until the process ends.
    ~PluginLoader();
    PluginLoader(const PluginLoader &) = delete;
    PluginLoader &operator=(const PluginLoader &) = delete;

    // On failure the library is unloaded again and errorString() says why.
    bool load();
    // The plugin object's playlist-format interface after a successful load.
    PlaylistFormat *format() const;
    QString fileName() const;
    QByteArray verificationText() const;
    QString errorString() const;

private:
    QString verificationProblem() const;
    bool reject(const QString &reason);

    QLibrary m_library;
    QByteArray m_verificationText;
    QPointer<QObject> m_instance;
    PlaylistFormat *m_format = nullptr;
    QString m_errorString;
};

#endif
