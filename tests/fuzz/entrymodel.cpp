// SPDX-License-Identifier: MIT
#include "entrymodel.h"

#include "foundpath.h"

#include <QFileInfo>
#include <QUrl>

namespace {

// The scheme of "scheme://...": a letter, then letters, digits, "+", "-"
// and "."; empty when location is no URL.
QString schemeOf(const QString &location)
{
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const QString others = letters + QStringLiteral("0123456789+-.");
    // indexOf gives -1 when "://" is absent and 0 when it leads, so the test for less than 1
    // refuses both, and an empty location before at(0) reads it.
    const int end = location.indexOf(QLatin1String("://"));
    if (end < 1 || !letters.contains(location.at(0)))
        return QString();
    for (int index = 1; index < end; ++index) {
        if (!others.contains(location.at(index)))
            return QString();
    }
    return location.left(end);
}

// Whether location is written as on Windows: a backslash, no slash.
bool isWindowsPath(const QString &location)
{
    return location.contains(QLatin1Char('\\')) && !location.contains(QLatin1Char('/'));
}

bool startsWithDrive(const QString &location)
{
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // The size is tested first, so that at(0) is not read from an empty string.
    return location.size() >= 3 && letters.contains(location.at(0))
        && location.mid(1, 2) == QLatin1String(":\\");
}

void warnNotAPath(const QString &name)
{
    qWarning("File %s is not a path on this system", qPrintable(name));
}

} // namespace

bool EntryModel::isUrl(const QString &location)
{
    return !schemeOf(location).isEmpty();
}

void EntryModel::addLocation(QStringList &paths, const QString &location)
{
    const QString scheme = schemeOf(location);
    // A NUL skips this branch, so that addPath gives its own warning, and so does a name that
    // exists with its backslashes, which is then kept as written.
    if (scheme.isEmpty() && isWindowsPath(location) && !location.contains(QChar(0))
        && !QFileInfo::exists(location)) {
        // Without a drive, "folder\a.ogg" is looked up as "folder/a.ogg", while a warning still
        // quotes the name with its backslash.
        if (startsWithDrive(location))
            warnNotAPath(location);
        else
            addPath(paths, QString(location).replace(QLatin1Char('\\'), QLatin1Char('/')), location);
    } else if (scheme.isEmpty())
        addPath(paths, location, location);
    else if (scheme.toLower() != QLatin1String("file"))
        paths.append(location);
    else
        addFileUrl(paths, QUrl(location), location);
}

void EntryModel::addFileUrl(QStringList &paths, const QUrl &url, const QString &name)
{
    if (url.host().isEmpty() || url.host() == QLatin1String("localhost"))
        addPath(paths, url.path(QUrl::FullyDecoded), name);
    else
        qWarning("File %s does not exist", qPrintable(name));
}

void EntryModel::addPath(QStringList &paths, const QString &path, const QString &name)
{
    // Tested before the lookup, so that a NUL gets this warning rather than "does not exist".
    if (path.contains(QChar(0)))
        warnNotAPath(name);
    else if (QFileInfo::exists(path))
        paths.append(foundPathModel(path));
    else
        qWarning("File %s does not exist", qPrintable(name));
}

QStringList EntryModel::lines(const QString &text)
{
    QString unified = text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
    // Pairs go first: replacing a lone CR before them would turn "a\r\nb" into three lines, the
    // middle one empty.
    unified.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    unified.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = unified.split(QLatin1Char('\n'));
    // split gives at least one item, so last() has one even for an empty text, which ends up with
    // no lines. Only one item goes: "a\n\n" keeps "a" and an empty line.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
