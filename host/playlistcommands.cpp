/*
 * Carries out the commands by joining PlaylistFile, which reads and writes the text, with the
 * plugin's format, which turns text into paths and entries into text. The loader is kept by
 * reference, so it must be loaded before a command runs and must outlive this object.
 */
#include "playlistcommands.h"

#include "mediafile.h"
#include "playlistfile.h"
#include "playlistformat.h"
#include "pluginloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// A failed write is not reported here; it stays in the stream's error flag, which main() tests
// after flushing.
void printLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
}

} // namespace

PlaylistCommands::PlaylistCommands(const PluginLoader &plugin)
    : m_plugin(plugin)
{}

bool PlaylistCommands::open(const QString &playlist)
{
    QString text;
    if (!PlaylistFile::read(playlist, &text, &m_errorString))
        return false;
    // The plugin resolves relative entries against the current directory.
    const QString previous = QDir::currentPath();
    // Worked out before the directory changes, as a relative playlist path counts from the old
    // one.
    const QString folder = QFileInfo(playlist).absolutePath();
    if (!QDir::setCurrent(folder)) {
        m_errorString = QStringLiteral("cannot enter the playlist's folder %1").arg(folder);
        return false;
    }
    const QStringList paths = m_plugin.format()->decode(text);
    QDir::setCurrent(previous);
    for (const QString &path : paths)
        printLine(QFile::encodeName(path));
    return true;
}

bool PlaylistCommands::save(const QString &playlist, const QStringList &files)
{
    // The entries own the objects and the list only lends them to encode(). Growth of the vector
    // moves the owning pointers, not the objects, so the addresses in the list stay valid.
    std::vector<std::unique_ptr<MediaFile>> entries;
    QList<MediaFile *> list;
    for (const QString &file : files) {
        entries.push_back(std::make_unique<MediaFile>(QFileInfo(file).absoluteFilePath()));
        list.append(entries.back().get());
    }
    return PlaylistFile::write(playlist, m_plugin.format()->encode(list), &m_errorString);
}

void PlaylistCommands::info()
{
    PlaylistFormat *format = m_plugin.format();
    printLine("plugin: " + QFile::encodeName(m_plugin.fileName()));
    printLine("name: " + format->name().toLocal8Bit());
    printLine("extensions: " + format->getExtensions().join(QLatin1Char(' ')).toLocal8Bit());
    printLine(m_plugin.verificationText());
}

QString PlaylistCommands::errorString() const
{
    return m_errorString;
}
