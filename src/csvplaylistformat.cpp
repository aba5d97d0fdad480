#include "csvplaylistformat.h"

#include "mediafile.h"

#include <QFileInfo>
#include <QStringView>

namespace {

const QChar lineSeparator = QLatin1Char('\n');
const QChar fieldSeparator = QLatin1Char(';');
const QChar carriageReturn = QLatin1Char('\r');

// The line break of a CR LF text, or of a text that ends in CR, is not
// part of the line.
QStringView withoutLineBreak(QStringView line)
{
    return line.endsWith(carriageReturn) ? line.chopped(1) : line;
}

// A title is only shown, so the characters that would shift the path or
// split the line are replaced rather than refused.
QString storableTitle(QString title)
{
    return title.replace(fieldSeparator, QLatin1Char(','))
        .replace(lineSeparator, QLatin1Char(' '))
        .replace(carriageReturn, QLatin1Char(' '));
}

// The format has no quoting: such a path would read back as another one.
bool isStorablePath(const QString &path)
{
    return !path.contains(fieldSeparator) && !path.contains(lineSeparator);
}

} // namespace

// Read by the host's loader before it asks for the plugin object; the values
// are those of the Qt and the toolchain this plugin is built with. A literal
// rather than a named array, so that debug information holds no second copy
// of the text for a loader that scans the file.
extern "C" Q_DECL_EXPORT const char *qt_plugin_query_verification_data()
{
    return "pattern=QT_PLUGIN_VERIFICATION_DATA\n"
           "version=" QT_VERSION_STR "\n"
#ifdef QT_NO_DEBUG
           "debug=false\n"
#else
           "debug=true\n"
#endif
           "buildkey=" PLAYLIST_BUILD_KEY;
}

CSVPlaylistFormat::CSVPlaylistFormat()
    : supportedExtensions(QStringLiteral("csv"))
{
}

QStringList CSVPlaylistFormat::decode(const QString &contents)
{
    qWarning("CONTENTS: %s", qPrintable(contents));
    QStringList paths;
    const QStringView text(contents);
    qsizetype lineStart = 0;
    for (;;) {
        qsizetype lineEnd = text.indexOf(lineSeparator, lineStart);
        const bool lastLine = lineEnd < 0;
        if (lastLine)
            lineEnd = text.size();
        const QStringView line = withoutLineBreak(text.mid(lineStart, lineEnd - lineStart));

        const qsizetype titleEnd = line.indexOf(fieldSeparator);
        const QStringView title = titleEnd < 0 ? line : line.left(titleEnd);
        qWarning("SONG: %s", qPrintable(title.toString()));
        if (titleEnd >= 0) {
            const QStringView rest = line.mid(titleEnd + 1);
            const qsizetype pathEnd = rest.indexOf(fieldSeparator);
            const QString path = (pathEnd < 0 ? rest : rest.left(pathEnd)).toString();
            const QFileInfo info(path);
            if (info.exists())
                paths.append(info.absoluteFilePath());
            else
                qWarning("File %s does not exist", qPrintable(path));
        }

        if (lastLine)
            return paths;
        lineStart = lineEnd + 1;
    }
}

QString CSVPlaylistFormat::encode(const QList<MediaFile *> &files)
{
    QString text;
    bool firstLine = true;
    for (MediaFile *file : files) {
        if (!file)
            continue;
        const QString title = file->title();
        const QString path = file->path();
        const int length = file->length();
        if (!isStorablePath(path)) {
            qWarning("File %s cannot be stored in a CSV playlist", qPrintable(path));
            continue;
        }
        if (!firstLine)
            text += lineSeparator;
        firstLine = false;
        text += storableTitle(title);
        text += fieldSeparator;
        text += path;
        text += fieldSeparator;
        text += QString::number(length);
    }
    return text;
}

QStringList CSVPlaylistFormat::getExtensions() const
{
    return supportedExtensions;
}

bool CSVPlaylistFormat::hasFormat(const QString &extension)
{
    return supportedExtensions.contains(extension, Qt::CaseSensitive);
}

QString CSVPlaylistFormat::name() const
{
    return QStringLiteral("CSVPlaylistFormat");
}
