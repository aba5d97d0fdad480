#ifndef PLAYLISTCOMMANDS_H
#define PLAYLISTCOMMANDS_H

#include <QString>
#include <QStringList>

class PluginLoader;

// The command-line host's commands, run with a loaded plugin. Output goes to
// standard output; a command that fails as a whole returns false and says
// why in errorString().
class PlaylistCommands
{
public:
    explicit PlaylistCommands(const PluginLoader &plugin);

    // Prints the absolute paths of the playlist's existing entries, one a
    // line. Relative entries name files beside the playlist.
    bool open(const QString &playlist);
    // Writes a playlist of the files, each made absolute, with the titles and
    // lengths that their tags and the settings file give.
    bool save(const QString &playlist, const QStringList &files);
    // Prints the plugin's file, name, extensions and verification text.
    void info();
    QString errorString() const;

private:
    const PluginLoader &m_plugin;
    QString m_errorString;
};

#endif
