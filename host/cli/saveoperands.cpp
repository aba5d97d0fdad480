// SPDX-License-Identifier: MIT
#include "saveoperands.h"

#include "location.h"
#include "messages.h"
#include "naturalorder.h"
#include "playlistfile.h"
#include "printable.h"
#include "readonlyfile.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <taglib/fileref.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <dirent.h>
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

// The name as text, or a null string when the system's name is no text in
// the locale's encoding: the playlist could not hold it.
QString textOf(const QByteArray &name)
{
    const QString text = QFile::decodeName(name);
    return QFile::encodeName(text) == name ? text : QString();
}

// The longest name that the system opens: PATH_MAX counts the NUL that ends it.
constexpr qsizetype longestName = PATH_MAX - 1;
// How much of a name too long to use a message shows.
constexpr qsizetype shownStart = 32;
const size_t listChunk = 64 * 1024;

// The first shownStart bytes of the name, or fewer so as not to cut a
// UTF-8 character.
QByteArray startOf(const QByteArray &name)
{
    qsizetype length = std::min<qsizetype>(name.size(), shownStart);
    while (length > 0 && length < name.size() && (uchar(name.at(length)) & 0xC0) == 0x80)
        --length;
    return name.left(length);
}

const QString playlistItself = QStringLiteral("the playlist itself");
const QString notFileOrFolder = QStringLiteral("not a file or folder");

// The same file as the playlist, whatever names lead to it.
bool isPlaylist(const SaveOperands::Playlist &playlist, const struct stat &status)
{
    return playlist.exists && status.st_dev == playlist.device && status.st_ino == playlist.inode;
}

class FolderWalk
{
public:
    // playlist: the file the save writes, "-" for standard output.
    FolderWalk(
        const QString &playlist, bool force, SaveOperands::FileChecks checks, SaveOperands::Entries *entries)
        : m_extensions(audioExtensions())
        , m_force(force)
        , m_checks(checks)
        , m_entries(entries)
    {
        struct stat status;
        if (playlist != QLatin1String("-") && ::stat(QFile::encodeName(playlist).constData(), &status) == 0)
            m_entries->playlist = {true, status.st_dev, status.st_ino};
    }

    void addOperand(const QByteArray &operand)
    {
        const QString name = textOf(operand);
        if (name.isNull())
            return refuse(operand, QStringLiteral("the name is not valid text"));
        if (Location::isUrl(name)) {
            m_entries->paths.append(name);
            return;
        }
        if (m_checks == SaveOperands::FileChecks::WithRecords && isAudio(name)) {
            m_entries->namedFiles.push_back({m_entries->paths.size(), operand});
            m_entries->paths.append(withResolvedFolder(name));
            return;
        }
        struct stat status;
        if (::stat(operand.constData(), &status) != 0)
            return refuse(operand, systemErrorText(errno));
        // Named as the system resolves them: "link/.." is the folder above the
        // link's target. The folders under a resolved one are real folders.
        if (S_ISDIR(status.st_mode)) {
            if (::access(operand.constData(), R_OK | X_OK) != 0)
                return refuse(operand, systemErrorText(errno));
            return addFolder(QFile::encodeName(PlaylistFile::resolved(name)));
        }
        if (!S_ISREG(status.st_mode))
            return refuse(operand, notFileOrFolder);
        if (isPlaylist(m_entries->playlist, status))
            return refuse(operand, playlistItself);
        if (!isAudio(name))
            return refuse(operand, QStringLiteral("not an audio file by its extension"));
        if (::access(operand.constData(), R_OK) != 0)
            return refuse(operand, systemErrorText(errno));
        m_entries->paths.append(withResolvedFolder(name));
    }

private:
    // The path with its folder as the system resolves it, each folder
    // resolved once: the operands of a glob share theirs, and on a share
    // each resolution costs round trips.
    QString withResolvedFolder(const QString &name)
    {
        const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
        const QString folder = slash < 0 ? QStringLiteral(".") : name.left(std::max<qsizetype>(slash, 1));
        auto resolved = m_resolvedFolders.find(folder);
        if (resolved == m_resolvedFolders.end())
            resolved = m_resolvedFolders.insert(folder, PlaylistFile::resolved(folder));
        const QString base = name.mid(slash + 1);
        return resolved->endsWith(QLatin1Char('/')) ? *resolved + base : *resolved + QLatin1Char('/') + base;
    }

    bool isAudio(const QString &name) const
    {
        return m_extensions.contains(QFileInfo(name).suffix().toLower());
    }

    void refuse(const QByteArray &name, const QString &reason)
    {
        ++m_entries->refused;
        Messages::refusal(printable(name) + QStringLiteral(": ") + reason, m_force);
    }

    static void passOver(const QByteArray &name, const QString &reason)
    {
        Messages::warning(printable(name) + QStringLiteral(": ") + reason + QStringLiteral("; passed over"));
    }

    void addFolder(const QByteArray &folderName)
    {
        const std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(folderName.constData()), ::closedir);
        if (!dir)
            return passOver(folderName, QStringLiteral("cannot read the folder: ") + systemErrorText(errno));
        // Each name with the kind the listing tells, as most file systems do:
        // a regular file then costs no request of its own, and on a share a
        // request is a round trip.
        std::vector<std::pair<QByteArray, unsigned char>> listed;
        errno = 0;
        while (const dirent *entry = ::readdir(dir.get())) {
            // Hidden names are no songs: "._" copies, a folder's own ".cache".
            if (entry->d_name[0] != '.')
                listed.emplace_back(QByteArray(entry->d_name), entry->d_type);
        }
        if (errno != 0)
            passOver(folderName, QStringLiteral("cannot read the whole folder: ") + systemErrorText(errno));
        std::sort(listed.begin(), listed.end(), [this](const auto &first, const auto &second) {
            return NaturalOrder::less(m_collator, first.first, second.first);
        });
        const QByteArray prefix = folderName.endsWith('/') ? folderName : folderName + '/';
        for (const auto &[name, kind] : listed) {
            const QByteArray path = prefix + name;
            struct stat status;
            if (kind == DT_DIR) {
                addFolder(path);
                continue;
            }
            if (kind != DT_REG) {
                struct stat linkStatus;
                if (::lstat(path.constData(), &linkStatus) != 0)
                    continue; // gone since it was listed
                if (S_ISDIR(linkStatus.st_mode)) {
                    addFolder(path);
                    continue;
                }
                // Links to folders are not followed, so that no link makes a loop.
                if (S_ISLNK(linkStatus.st_mode) && ::stat(path.constData(), &status) != 0) {
                    passOver(path, QStringLiteral("a dangling link"));
                    continue;
                }
                if (!(S_ISLNK(linkStatus.st_mode) ? S_ISREG(status.st_mode) : S_ISREG(linkStatus.st_mode)))
                    continue;
            }
            const QString text = textOf(path);
            if (text.isNull()) {
                // Only a file that would be saved matters: by the extension of its bytes.
                if (m_extensions.contains(QFileInfo(QString::fromLatin1(name)).suffix().toLower()))
                    refuse(path, QStringLiteral("the name is not valid text"));
                continue;
            }
            if (isAudio(text))
                m_entries->paths.append(text);
        }
    }

    const QStringList m_extensions;
    const QCollator m_collator = NaturalOrder::collator();
    QHash<QString, QString> m_resolvedFolders;
    const bool m_force;
    const SaveOperands::FileChecks m_checks;
    SaveOperands::Entries *m_entries;
};

} // namespace

SaveOperands::NamedFileKind SaveOperands::openNamedFile(
    const QString &path, const Playlist &playlist, ReadOnlyFile *file, QString *reason)
{
    if (file->open(path)) {
        if (!isPlaylist(playlist, file->status()))
            return NamedFileKind::File;
        *reason = playlistItself;
    } else if (file->systemError() == 0 && S_ISDIR(file->status().st_mode)) {
        return NamedFileKind::Folder;
    } else {
        *reason = file->systemError() != 0 ? file->errorString() : notFileOrFolder;
    }
    return NamedFileKind::Refused;
}

bool SaveOperands::readList(
    const QString &listFile, bool nullSeparated, QList<QByteArray> *names, QString *errorString)
{
    const auto refused = [&](const QString &problem) {
        *errorString = QStringLiteral("cannot read the list %1: %2").arg(printable(listFile), problem);
        return false;
    };
    QFile file(listFile);
    // Read in chunks of its own: a buffer of the file's would copy each twice.
    const QIODevice::OpenMode mode = QIODevice::ReadOnly | QIODevice::Unbuffered;
    const bool opened = listFile == QLatin1String("-") ? file.open(STDIN_FILENO, mode) : file.open(mode);
    if (!opened)
        return refused(file.errorString());
    const char separator = nullSeparated ? '\0' : '\n';
    QByteArray name;
    qint64 size = 0;
    qint64 count = 0;
    // Each name ended, empty ones too: those are counted, not kept.
    const auto ended = [&] {
        if (++count > maximumListNames)
            return false;
        if (!name.isEmpty())
            names->append(std::exchange(name, QByteArray()));
        return true;
    };
    const QString tooManyNames
        = QStringLiteral("more than %1 names, empty ones counted").arg(maximumListNames);
    std::vector<char> chunk(listChunk);
    for (;;) {
        const qint64 got = file.read(chunk.data(), qint64(chunk.size()));
        if (got < 0)
            return refused(file.errorString());
        if (got == 0)
            break;
        size += got;
        if (size > maximumListSize)
            return refused(QStringLiteral("more than %1 bytes").arg(maximumListSize));
        for (const char *at = chunk.data(), *end = at + got; at < end;) {
            const char *found = static_cast<const char *>(std::memchr(at, separator, size_t(end - at)));
            const char *stop = found ? found : end;
            if (name.size() + (stop - at) > longestName) {
                name.append(at, int(std::min<qint64>(stop - at, shownStart)));
                return refused(QStringLiteral("a name is over %1 bytes long, longer than a path can be "
                                              "(it starts %2...)")
                                   .arg(longestName)
                                   .arg(printable(startOf(name))));
            }
            name.append(at, int(stop - at));
            if (!found)
                break;
            if (!ended())
                return refused(tooManyNames);
            at = found + 1;
        }
    }
    if (!name.isEmpty() && !ended())
        return refused(tooManyNames);
    return true;
}

SaveOperands::Entries SaveOperands::entries(
    const QList<QByteArray> &operands, const QString &playlist, bool force, FileChecks checks)
{
    Entries entries;
    FolderWalk walk(playlist, force, checks, &entries);
    for (const QByteArray &operand : operands)
        walk.addOperand(operand);
    return entries;
}
