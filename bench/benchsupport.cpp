#include "benchsupport.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

MusicFolder::MusicFolder(int files)
    : m_files(files)
{
    for (int index = 0; index < files; ++index) {
        QFile file(filePath(index));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot create the benchmark's music files");
    }
}

QString MusicFolder::filePath(int index) const
{
    return QStringLiteral("%1/track-%2.ogg").arg(m_dir.path()).arg(index);
}

QString MusicFolder::missingPath(int index) const
{
    return QStringLiteral("%1/gone/track-%2.ogg").arg(m_dir.path()).arg(index);
}

QString playlistText(const MusicFolder &folder, int lines, bool existing)
{
    QString text;
    for (int line = 0; line < lines; ++line) {
        const int index = line % folder.size();
        if (line > 0)
            text += QLatin1Char('\n');
        text += QStringLiteral("Artist %1 - Song number %2;").arg(index % 10).arg(line);
        text += existing ? folder.filePath(index) : folder.missingPath(index);
        text += QStringLiteral(";%1").arg(120 + line % 300);
    }
    return text;
}

void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

MessageSink::MessageSink(Kind kind)
    : m_previous(qInstallMessageHandler(kind == Dropping ? dropMessages : nullptr))
{
    if (kind != DefaultToDevNull)
        return;
    fflush(stderr);
    m_savedStderr = dup(STDERR_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDERR_FILENO);
    close(devNull);
}

MessageSink::~MessageSink()
{
    if (m_savedStderr >= 0) {
        fflush(stderr);
        dup2(m_savedStderr, STDERR_FILENO);
        close(m_savedStderr);
    }
    qInstallMessageHandler(m_previous);
}
