#include "saveoperands.h"

#include "messages.h"
#include "playlistfile.h"
#include "printable.h"
#include "readonlyfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <taglib/fileref.h>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The extensions of the files the tag source reads, in lower case.
QStringList audioExtensions()
{
    QStringList extensions;
    for (const TagLib::String &extension : TagLib::FileRef::defaultFileExtensions())
        extensions.append(QString::fromStdString(extension.to8Bit(true)).toLower());
    return extensions;
}

void leaveOut(const QString &path, const QString &reason)
{
    Messages::warning(printable(path) + QStringLiteral(": ") + reason + QStringLiteral("; left out"));
}

class FolderWalk
{
public:
    FolderWalk(const QString &playlist, QStringList *entries)
        : m_extensions(audioExtensions())
        , m_playlist(playlist)
        , m_entries(entries)
    {}

    void addFolder(const QString &folder)
    {
        QDir dir(folder);
        QStringList names = dir.entryList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
        if (names.isEmpty() && !(QFileInfo(folder).isReadable() && QFileInfo(folder).isExecutable())) {
            leaveOut(folder, QStringLiteral("cannot read the folder"));
            return;
        }
        // Code-unit order, the same in every locale.
        std::sort(names.begin(), names.end());
        for (const QString &name : names) {
            const QFileInfo info(dir.filePath(name));
            if (info.isDir() && !info.isSymLink())
                addFolder(info.filePath());
            else if (info.isFile() && m_extensions.contains(info.suffix().toLower()))
                addFile(info.filePath(), info.filePath());
        }
    }

    // The file at path, which messages call name.
    void addFile(const QString &path, const QString &name)
    {
        const QFileInfo info(path);
        if (!m_playlist.isEmpty() && info.canonicalFilePath() == m_playlist) {
            Messages::warning(printable(name) + QStringLiteral(": the playlist itself; left out"));
            return;
        }
        m_entries->append(info.absoluteFilePath());
    }

private:
    const QStringList m_extensions;
    const QString m_playlist;
    QStringList *m_entries;
};

} // namespace

bool SaveOperands::isUrl(const QString &operand)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return scheme.match(operand).hasMatch();
}

bool SaveOperands::readList(
    const QString &listFile, bool nullSeparated, QStringList *names, QString *errorString)
{
    QFile file(listFile);
    const bool opened = listFile == QLatin1String("-") ? file.open(STDIN_FILENO, QIODevice::ReadOnly)
                                                       : file.open(QIODevice::ReadOnly);
    QByteArray bytes;
    if (opened)
        bytes = file.readAll();
    if (!opened || file.error() != QFileDevice::NoError) {
        *errorString
            = QStringLiteral("cannot read the list %1: %2").arg(printable(listFile), file.errorString());
        return false;
    }
    for (const QByteArray &name : bytes.split(nullSeparated ? '\0' : '\n')) {
        if (!name.isEmpty())
            names->append(QFile::decodeName(name));
    }
    return true;
}

QStringList SaveOperands::entries(const QStringList &operands, const QString &playlist)
{
    const QString playlistFile
        = playlist == QLatin1String("-") ? QString() : QFileInfo(playlist).canonicalFilePath();
    QStringList entries;
    FolderWalk walk(playlistFile, &entries);
    for (const QString &operand : operands) {
        if (isUrl(operand)) {
            entries.append(operand);
            continue;
        }
        struct stat status;
        if (::stat(QFile::encodeName(operand).constData(), &status) != 0) {
            leaveOut(operand, systemErrorText(errno));
            continue;
        }
        // Named as the system resolves them: "link/.." is the folder above the
        // link's target. The folders under a resolved one are real folders.
        if (S_ISDIR(status.st_mode))
            walk.addFolder(PlaylistFile::resolved(operand));
        else if (S_ISREG(status.st_mode))
            walk.addFile(PlaylistFile::withResolvedFolder(operand), operand);
        else
            leaveOut(operand, QStringLiteral("not a file or folder"));
    }
    return entries;
}
