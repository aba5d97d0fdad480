#include "csvplaylistformat.h"

#include "mediafile.h"

#include <QFileInfo>
#include <QStringView>
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QTextCodec>
#endif

#include <algorithm>
#include <iterator>
#include <limits>

namespace {

const QChar lineSeparator = QLatin1Char('\n');
const QChar fieldSeparator = QLatin1Char(';');
const QChar carriageReturn = QLatin1Char('\r');

// Whether text reads back unchanged from the local 8-bit encoding as a
// printf-style "%s" takes it: no NUL, which would end it, and no surrogate,
// which only a valid pair would survive, in a UTF-8 locale.
bool survivesLocal8Bit(QStringView text)
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    if (QTextCodec::codecForLocale()->mibEnum() != 106) // UTF-8
        return false;
#endif
    return std::none_of(text.begin(), text.end(), [](QChar c) { return c.isNull() || c.isSurrogate(); });
}

// Sends the warning that qWarning("<before>%s<after>", qPrintable(text))
// sends, with the same text and context, but built without printf and, where
// that cannot change it, without the local 8-bit round trip: the reader warns
// for every line, and a playlist may have a million. The message is built in
// buffer, which a caller may reuse from one warning to the next.
void warn(QString &buffer, QLatin1String before, QStringView text, QLatin1String after)
{
    if (!survivesLocal8Bit(text)) {
        QMessageLogger(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC)
            .warning("%s%s%s", before.data(), text.toString().toLocal8Bit().constData(), after.data());
        return;
    }
    buffer.resize(0);
    buffer.reserve(before.size() + text.size() + after.size());
    buffer.append(before).append(text).append(after);
    const QMessageLogContext context(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC, "default");
    qt_message_output(QtWarningMsg, context, buffer);
}

// The line break of a CR LF text, or of a text that ends in CR, is not
// part of the line.
QStringView withoutLineBreak(QStringView line)
{
    return line.endsWith(carriageReturn) ? line.chopped(1) : line;
}

// Appends the title with the characters that would shift the path or split
// the line replaced: a title is only shown, so it is mended, not refused.
void appendTitle(QString &text, const QString &title)
{
    const qsizetype start = text.size();
    text += title;
    QChar *const end = text.data() + text.size();
    for (QChar *character = text.data() + start; character != end; ++character) {
        if (*character == fieldSeparator)
            *character = QLatin1Char(',');
        else if (*character == lineSeparator || *character == carriageReturn)
            *character = QLatin1Char(' ');
    }
}

// The decimal form of QString::number, without a string of its own.
void appendNumber(QString &text, int number)
{
    QChar digits[std::numeric_limits<int>::digits10 + 2];
    QChar *first = std::end(digits);
    unsigned magnitude = number < 0 ? 0u - unsigned(number) : unsigned(number);
    do {
        *--first = QLatin1Char(char('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (number < 0)
        *--first = QLatin1Char('-');
    text.append(first, std::end(digits) - first);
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
{}

QStringList CSVPlaylistFormat::decode(const QString &contents)
{
    {
        QString message; // as large as the text: not kept for the lines
        warn(message, QLatin1String("CONTENTS: "), contents, QLatin1String());
    }
    QString message;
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
        warn(message, QLatin1String("SONG: "), titleEnd < 0 ? line : line.left(titleEnd), QLatin1String());
        if (titleEnd >= 0) {
            const QStringView rest = line.mid(titleEnd + 1);
            const qsizetype pathEnd = rest.indexOf(fieldSeparator);
            const QString path = (pathEnd < 0 ? rest : rest.left(pathEnd)).toString();
            const QFileInfo info(path);
            if (info.exists())
                paths.append(info.absoluteFilePath());
            else
                warn(message, QLatin1String("File "), path, QLatin1String(" does not exist"));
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
        appendTitle(text, title);
        text += fieldSeparator;
        text += path;
        text += fieldSeparator;
        appendNumber(text, length);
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
