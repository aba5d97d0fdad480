// SPDX-License-Identifier: MIT
#include "benchsupport.h"

#include <fcntl.h>
#include <unistd.h>

// Generates the benchmarks' playlists and redirects messages while they run. playlistText repeats
// the name pattern of trackNames, so its paths exist only if the folder was made with at least as
// many names.
QStringList trackNames(int files)
{
    QStringList names;
    for (int index = 0; index < files; ++index)
        names.append(QStringLiteral("track-%1.ogg").arg(index));
    return names;
}

QString playlistText(const MusicFolder &folder, int files, int lines, bool existing)
{
    const QString folderPath = existing ? folder.path() : folder.filePath(QStringLiteral("gone"));
    QString text;
    for (int line = 0; line < lines; ++line) {
        const int index = line % files;
        if (line > 0)
            text += QLatin1Char('\n');
        text += QStringLiteral("Artist %1 - Song number %2;").arg(index % 10).arg(line);
        text += folderPath + QStringLiteral("/track-%1.ogg").arg(index);
        text += QStringLiteral(";%1").arg(120 + line % 300);
    }
    return text;
}

MessageSink::MessageSink(Kind kind)
{
    if (kind == Dropping) {
        m_dropped = std::make_unique<MessageLog>(MessageLog::Dropping);
        return;
    }
    m_previous = qInstallMessageHandler(nullptr);
    // Text still buffered must leave before the descriptor changes, or it would end up in
    // /dev/null.
    fflush(stderr);
    m_savedStderr = dup(STDERR_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDERR_FILENO);
    close(devNull);
}

MessageSink::~MessageSink()
{
    // Stays -1 for Dropping, where there is nothing to restore.
    if (m_savedStderr >= 0) {
        fflush(stderr);
        dup2(m_savedStderr, STDERR_FILENO);
        close(m_savedStderr);
        qInstallMessageHandler(m_previous);
    }
}
