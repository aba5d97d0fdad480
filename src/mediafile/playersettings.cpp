// SPDX-License-Identifier: MIT
#include "playersettings.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSettings>
#include <QStringList>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString titleFormatFrom(const QVariant &value)
{
    if (!value.isValid())
        return QString::fromLatin1("%p - %t");
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1String(", "));
    return value.toString();
}

// The settings file, opened without blocking and checked through its
// descriptor: a FIFO or a device swapped in after a check by name could
// block the reader for ever. QSettings then reads the checked file by the
// descriptor's name in /proc, which reopens that very file.
class SettingsFile
{
public:
    explicit SettingsFile(const QString &path)
        : m_descriptor(
            ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC))
    {
        if (m_descriptor < 0) {
            m_state = isMissing(path, errno) ? PlayerSettings::FileState::Missing
                                             : PlayerSettings::FileState::Unreadable;
        } else if (::fstat(m_descriptor, &m_status) != 0) {
            m_state = PlayerSettings::FileState::Unreadable;
        } else if (!S_ISREG(m_status.st_mode)) {
            m_state = PlayerSettings::FileState::NotRegular;
        }
    }
    ~SettingsFile()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    SettingsFile(const SettingsFile &) = delete;
    SettingsFile &operator=(const SettingsFile &) = delete;

    PlayerSettings::FileState state() const { return m_state; }
    const struct stat &status() const { return m_status; }

    // The name that QSettings opens: the descriptor's in /proc, or where
    // /proc is not mounted or the name would read another file, the path
    // itself.
    QString nameToRead(const QString &path)
    {
        if (!moveOffNamesCachedForOtherFiles()) {
            // Read by path, with the number given back for it.
            ::close(m_descriptor);
            m_descriptor = -1;
            return path;
        }
        const QString name = QStringLiteral("/proc/self/fd/%1").arg(m_descriptor);
        return ::access(QFile::encodeName(name).constData(), F_OK) == 0 ? name : path;
    }

private:
    // QSettings keeps what it read under the file's name and reads it again
    // only if its size or modification time (in milliseconds) changed. A
    // descriptor's name is used again for other files, such as the settings
    // of another home: when the file last read under this name matches this
    // one in both, the descriptor moves to a number whose name does not.
    // False where no number is left: the name would read the other file.
    bool moveOffNamesCachedForOtherFiles()
    {
        static std::mutex lock;
        static QHash<int, struct stat> lastReadUnder;
        const std::lock_guard<std::mutex> guard(lock);
        for (;;) {
            const auto last = lastReadUnder.constFind(m_descriptor);
            if (last == lastReadUnder.constEnd() || sameFile(*last, m_status)
                || !cachedAlike(*last, m_status))
                break;
            const int moved = ::fcntl(m_descriptor, F_DUPFD_CLOEXEC, m_descriptor + 1);
            if (moved < 0)
                return false;
            ::close(m_descriptor);
            m_descriptor = moved;
        }
        lastReadUnder.insert(m_descriptor, m_status);
        return true;
    }

    // A folder on the way that the user may not enter hides the file as
    // well as its absence does.
    static bool isMissing(const QString &path, int error)
    {
        struct stat status;
        if (error == EACCES)
            return ::stat(QFile::encodeName(path).constData(), &status) != 0;
        return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
    }

public:
    static bool sameFile(const struct stat &a, const struct stat &b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
            && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
            && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
    }

private:
    static bool cachedAlike(const struct stat &a, const struct stat &b)
    {
        return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec
            && a.st_mtim.tv_nsec / 1000000 == b.st_mtim.tv_nsec / 1000000;
    }

    int m_descriptor;
    struct stat m_status = {};
    PlayerSettings::FileState m_state = PlayerSettings::FileState::Read;
};

// The settings last parsed and the file they came from: a record is built
// for every entry of a playlist, and each reads the settings, which are
// parsed again only when the file is another or has changed.
struct ParsedSettings
{
    std::mutex lock;
    bool valid = false;
    struct stat status = {};
    PlayerSettings settings;
};

ParsedSettings &lastParsed()
{
    static ParsedSettings parsed;
    return parsed;
}

} // namespace

PlayerSettings PlayerSettings::read()
{
    PlayerSettings settings;
    settings.filePath = QDir::homePath() + QLatin1String("/.zarn/zarnrc");
    SettingsFile file(settings.filePath);
    settings.fileState = file.state();

    if (settings.fileState == FileState::Read) {
        ParsedSettings &parsed = lastParsed();
        {
            const std::lock_guard<std::mutex> guard(parsed.lock);
            if (parsed.valid && parsed.settings.filePath == settings.filePath
                && SettingsFile::sameFile(parsed.status, file.status()))
                return parsed.settings;
        }
        QSettings values(file.nameToRead(settings.filePath), QSettings::IniFormat);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        values.setIniCodec("UTF-8"); // Qt 6 reads UTF-8 always, Qt 5 Latin-1 unless told
#endif
        settings.useMetadata = values.value(QLatin1String("PlayList/load_metadata"), true).toBool();
        settings.titleFormat = titleFormatFrom(values.value(QLatin1String("PlayList/title_format")));
        const std::lock_guard<std::mutex> guard(parsed.lock);
        parsed.valid = true;
        parsed.status = file.status();
        parsed.settings = settings;
        return settings;
    }
    settings.titleFormat = titleFormatFrom(QVariant());
    return settings;
}
