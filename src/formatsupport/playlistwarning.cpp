// SPDX-License-Identifier: MIT
#include "playlistwarning.h"

#include <QtGlobal>
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QTextCodec>
#endif

#include <algorithm>

namespace {

const QChar byteOrderMark(0xFEFF);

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

} // namespace

void PlaylistWarning::send(QString &buffer, QLatin1String before, QStringView text, QLatin1String after)
{
    if (!survivesLocal8Bit(text)) {
        QMessageLogger(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC)
            .warning("%s%s%s", before.data(), text.toString().toLocal8Bit().constData(), after.data());
        return;
    }
    // printf's "%s" decodes its argument from UTF-8, which takes a leading
    // byte-order mark for the encoding's and drops it.
    if (text.startsWith(byteOrderMark))
        text = text.mid(1);
    buffer.resize(0);
    buffer.reserve(before.size() + text.size() + after.size());
    buffer.append(before).append(text).append(after);
    const QMessageLogContext context(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC, "default");
    qt_message_output(QtWarningMsg, context, buffer);
}

void PlaylistWarning::sendMissing(QString &buffer, QStringView name)
{
    send(buffer, QLatin1String("File "), name, QLatin1String(" does not exist"));
}
