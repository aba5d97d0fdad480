// SPDX-License-Identifier: MIT
#include "playlistentries.h"

#include <QFileInfo>
#include <QUrl>

namespace {

const QLatin1String fileScheme("file");

bool isAsciiLetter(char16_t code)
{
    return (code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z');
}

// The scheme of a URL "scheme://...", a letter and then letters, digits,
// "+", "-" and "." as RFC 3986 spells it; empty when text is no URL.
QStringView schemeOf(QStringView text)
{
    const qsizetype end = text.indexOf(QLatin1String("://"));
    if (end <= 0 || !isAsciiLetter(text.front().unicode()))
        return QStringView();
    for (const QChar character : text.left(end)) {
        const char16_t code = character.unicode();
        if (!isAsciiLetter(code) && !(code >= u'0' && code <= u'9') && code != u'+' && code != u'-'
            && code != u'.')
            return QStringView();
    }
    return text.left(end);
}

} // namespace

bool PlaylistEntries::isUrl(QStringView text)
{
    return !schemeOf(text).isEmpty();
}

bool PlaylistEntries::isStream(QStringView text)
{
    const QStringView scheme = schemeOf(text);
    return !scheme.isEmpty() && scheme.compare(fileScheme, Qt::CaseInsensitive) != 0;
}

QString PlaylistEntries::localPath(const QUrl &fileUrl)
{
    // QUrl takes any host for a share's name, "//host/path", which this
    // system would read as a local path.
    if (!fileUrl.host().isEmpty() && fileUrl.host() != QLatin1String("localhost"))
        return QString();
    QUrl local = fileUrl;
    local.setHost(QString());
    return local.toLocalFile();
}

void PlaylistEntries::addLocation(const QString &location)
{
    if (isStream(location))
        addStream(location);
    else if (isUrl(location))
        addFileUrl(QUrl(location), location);
    else
        addPath(location, location);
}

void PlaylistEntries::addStream(const QString &url)
{
    m_paths.append(url);
}

void PlaylistEntries::addFileUrl(const QUrl &url, const QString &name)
{
    const QString path = localPath(url);
    if (path.isNull())
        qWarning("File %s does not exist", qPrintable(name));
    else
        addPath(path, name);
}

void PlaylistEntries::addPath(const QString &path, const QString &name)
{
    const QFileInfo info(path);
    if (info.exists())
        m_paths.append(info.absoluteFilePath());
    else
        qWarning("File %s does not exist", qPrintable(name));
}

QStringList PlaylistEntries::paths() const
{
    return m_paths;
}
