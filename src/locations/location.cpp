// SPDX-License-Identifier: MIT
#include "location.h"

#include <QUrl>

namespace {

bool isAsciiLetter(char16_t code)
{
    return (code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z');
}

// The scheme of a URL "scheme://..."; empty when text is no URL.
QStringView schemeOf(QStringView text)
{
    // The first letter is looked at before the search, as most paths start
    // with none.
    if (text.isEmpty() || !isAsciiLetter(text.front().unicode()))
        return QStringView();
    const qsizetype end = text.indexOf(QLatin1String("://"));
    if (end <= 0)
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

Location::Kind Location::kindOf(QStringView text)
{
    const QStringView scheme = schemeOf(text);
    if (scheme.isEmpty())
        return Kind::Path;
    return scheme.compare(QLatin1String("file"), Qt::CaseInsensitive) == 0 ? Kind::FileUri : Kind::Url;
}

bool Location::isUrl(QStringView text)
{
    return kindOf(text) != Kind::Path;
}

bool Location::isHttpStream(QStringView path)
{
    return path.startsWith(QLatin1String("http://"));
}

QString Location::localPath(const QUrl &fileUrl)
{
    // QUrl takes any host for a share's name, "//host/path", which this
    // system would read as a local path.
    if (!fileUrl.host().isEmpty() && fileUrl.host() != QLatin1String("localhost"))
        return QString();
    QUrl local = fileUrl;
    local.setHost(QString());
    return local.toLocalFile();
}
