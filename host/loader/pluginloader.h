// SPDX-License-Identifier: MIT
#ifndef PLUGINLOADER_H
#define PLUGINLOADER_H

#include <QByteArray>
#include <QLibrary>
#include <QPointer>
#include <QString>

class PlaylistFormat;
class PluginProbe;
class ReadOnlyFile;

// Loads a playlist-format plugin the way a Qt 4 host does: the library file
// and its verification text are checked before any of the library's code
// runs, and only then is it loaded and its plugin object asked for. With a
// probe, the library is loaded into this process only once it has passed
// a trial load in a process of its own.
class PluginLoader
{
public:
    explicit PluginLoader(const QString &fileName, PluginProbe *probe = nullptr);
    // Deletes the plugin object; the library stays loaded until the process ends.
    ~PluginLoader();
    PluginLoader(const PluginLoader &) = delete;
    PluginLoader &operator=(const PluginLoader &) = delete;

    // Refuses, with errorString() saying why, anything but a regular file
    // owned by root or by the user running the host, writable by no one else
    // and in a folder of the same owners that no one else may change (a
    // sticky folder such as /tmp is fine); an ELF library of this machine
    // whose headers and tables the dynamic linker can trust (ElfCheck),
    // that links no other Qt's core library; holding one verification text
    // that fits this host; and, with a probe, that passed its trial. Every
    // check is made on the opened file, and that same file is loaded. On
    // failure the library is unloaded again. Call once.
    bool load();
    // The same with the file already opened, which messages name by the
    // loader's file name.
    bool load(ReadOnlyFile &file);
    // The plugin object's playlist-format interface after a successful load;
    // null once anyone has deleted the object.
    PlaylistFormat *format() const;
    QString fileName() const;
    // The verification text as the file holds it.
    QByteArray verificationText() const;
    QString errorString() const;
    // Why the load failed, without the file's name.
    QString reason() const;

private:
    bool reject(const QString &reason);

    QString m_fileName;
    PluginProbe *m_probe;
    QLibrary m_library;
    QByteArray m_verificationText;
    QPointer<QObject> m_instance;
    PlaylistFormat *m_format = nullptr;
    QString m_reason;
};

#endif
