// SPDX-License-Identifier: MIT
#include "playlistfile.h"

#include "printable.h"
#include "readonlyfile.h"
#include "textencoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether the playlist is one that the extended-M3U convention writes in
// its writer's code page (.m3u and .pls, in any letter case).
bool isCodePaged(const QString &path)
{
    const QString extension = QFileInfo(path).suffix();
    return extension.compare(QLatin1String("m3u"), Qt::CaseInsensitive) == 0
        || extension.compare(QLatin1String("pls"), Qt::CaseInsensitive) == 0;
}

// Writes all the bytes. A write cut short, as when the disk fills up, says
// nothing of why: the next write fails with the system's reason.
bool writeAll(QFileDevice &file, const QByteArray &bytes)
{
    for (qint64 written = 0; written < bytes.size();) {
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

const QByteArray utf32LittleEndianMark("\xFF\xFE\0\0", 4);
const QByteArray utf32BigEndianMark("\0\0\xFE\xFF", 4);
const QByteArray utf16LittleEndianMark("\xFF\xFE");
const QByteArray utf16BigEndianMark("\xFE\xFF");
const QByteArray utf8Mark("\xEF\xBB\xBF");

const qint64 readChunk = 1 << 20;

// The code page that --encoding names.
QString namedCodePage;

// Qt's decoder takes the byte order from the mark and drops it. The units
// are copied first, as the bytes need not be aligned for them; a unit cut
// short at the end is left out.
QString fromUtf16(const QByteArray &bytes)
{
    std::vector<char16_t> units(size_t(bytes.size()) / sizeof(char16_t));
    std::memcpy(units.data(), bytes.constData(), units.size() * sizeof(char16_t));
    return QString::fromUtf16(units.data(), qsizetype(units.size()));
}

// The units after the mark. A value that is no character (a surrogate, or
// beyond U+10FFFF) becomes U+FFFD: Qt's own decoder would make broken
// surrogates of it. A unit cut short at the end is left out.
QString fromUtf32(const QByteArray &bytes, bool bigEndian)
{
    QString text;
    text.reserve(bytes.size() / 4);
    for (qsizetype at = 4; at + 4 <= bytes.size(); at += 4) {
        const char *unit = bytes.constData() + at;
        const uint value = bigEndian ? qFromBigEndian<quint32>(unit) : qFromLittleEndian<quint32>(unit);
        if (value > 0x10FFFF || QChar::isSurrogate(value)) {
            text += QChar(QChar::ReplacementCharacter);
        } else if (QChar::requiresSurrogates(value)) {
            text += QChar(QChar::highSurrogate(value));
            text += QChar(QChar::lowSurrogate(value));
        } else {
            text += QChar(char16_t(value));
        }
    }
    return text;
}

template <typename Unit> QByteArray encodeUnits(const Unit *units, qsizetype size, bool bigEndian)
{
    if (size == 0) // an empty text may have no units at all
        return QByteArray();
    QByteArray bytes(size * qsizetype(sizeof(Unit)), Qt::Uninitialized);
    if (bigEndian)
        qToBigEndian<Unit>(units, size, bytes.data());
    else
        qToLittleEndian<Unit>(units, size, bytes.data());
    return bytes;
}

// UTF-8 a piece at a time: Qt 5 sizes the whole result at three bytes a
// character first, which a text of more than 715 million characters
// overflows (std::bad_alloc) however few bytes it needs. A piece never ends
// between the two halves of a surrogate pair.
QByteArray toUtf8(const QString &text)
{
    const qsizetype piece = 1 << 20;
    if (text.size() <= piece)
        return text.toUtf8();
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype at = 0; at < text.size();) {
        qsizetype size = qMin(piece, text.size() - at);
        if (at + size < text.size() && text.at(at + size - 1).isHighSurrogate())
            --size;
        bytes += QStringView(text).mid(at, size).toUtf8();
        at += size;
    }
    return bytes;
}

QString tooLarge()
{
    return QStringLiteral("too large to hold as text (over %1 bytes)").arg(PlaylistFile::maximumSize);
}

// Reads to the end, refusing more than the largest playlist: a file may grow
// while it is read, and standard input tells no size.
template <typename File>
bool readAll(File &file, qint64 expectedSize, QByteArray *bytes, QString *errorString)
{
    QByteArray read;
    read.reserve(qsizetype(qMin(expectedSize, PlaylistFile::maximumSize)));
    for (;;) {
        const qint64 before = read.size();
        const qint64 wanted = qMin(readChunk, PlaylistFile::maximumSize + 1 - before);
        read.resize(qsizetype(before + wanted));
        const qint64 got = file.read(read.data() + before, wanted);
        if (got < 0) {
            *errorString = QStringLiteral("cannot read: ") + file.errorString();
            return false;
        }
        read.resize(qsizetype(before + got));
        if (read.size() > PlaylistFile::maximumSize) {
            *errorString = QStringLiteral("cannot read: ") + tooLarge();
            return false;
        }
        if (got == 0) {
            *bytes = read;
            return true;
        }
    }
}

// What realpath() makes of the path, or empty when it fails.
QString realPath(const QString &path)
{
    char *const resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    const QString result = resolved ? QFile::decodeName(resolved) : QString();
    std::free(resolved);
    return result;
}

// The most links followed in one path, as the system allows.
const int linkLimit = 40;

// What a link leads to, as written in it; empty when it cannot be read.
QByteArray linkTarget(const QByteArray &link)
{
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(link.constData(), target.data(), size_t(target.size()));
    if (length >= target.size())
        errno = ENAMETOOLONG;
    if (length <= 0 || length >= target.size())
        return QByteArray();
    target.truncate(int(length));
    return target;
}

// Whether a link met on the way may be followed, with the reason when not.
using LinkCheck = std::function<bool(
    const QByteArray &link, const struct stat &status, const QByteArray &folder, QString *errorString)>;

// The path resolved a name at a time, as the system resolves it: the names
// met so far form a path without links, so ".." after a link leaves the
// link's target. Where a name is missing or no folder, the rest of the path
// stays as written.
bool resolveNames(const QString &path, const LinkCheck &mayFollow, QString *target, QString *errorString)
{
    QByteArray name = QFile::encodeName(path);
    QByteArray folder; // empty for the root
    if (!name.startsWith('/')) {
        const QString current = realPath(QStringLiteral("."));
        folder = QFile::encodeName(current.isEmpty() ? QDir::currentPath() : current);
        if (folder == "/")
            folder.clear();
    }
    // The names still to resolve, the next one last.
    QList<QByteArray> pending = name.split('/');
    std::reverse(pending.begin(), pending.end());
    const auto rest = [&pending] {
        QList<QByteArray> names = pending;
        std::reverse(names.begin(), names.end());
        return names.isEmpty() ? QByteArray() : '/' + names.join('/');
    };
    int links = 0;
    while (!pending.isEmpty()) {
        const QByteArray part = pending.takeLast();
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            folder.truncate(qMax(0, int(folder.lastIndexOf('/'))));
            continue;
        }
        const QByteArray candidate = folder + '/' + part;
        struct stat status;
        if (::lstat(candidate.constData(), &status) != 0) {
            *target = QFile::decodeName(candidate + rest());
            return true;
        }
        if (!S_ISLNK(status.st_mode)) {
            folder = candidate;
            if (!S_ISDIR(status.st_mode)) {
                *target = QFile::decodeName(candidate + rest());
                return true;
            }
            continue;
        }
        const QByteArray leadsTo = linkTarget(candidate);
        if (++links > linkLimit || leadsTo.isEmpty()) {
            *errorString
                = QStringLiteral("cannot write: ") + systemErrorText(links > linkLimit ? ELOOP : errno);
            return false;
        }
        if (!mayFollow(candidate, status, folder.isEmpty() ? QByteArray("/") : folder, errorString))
            return false;
        if (leadsTo.startsWith('/'))
            folder.clear();
        QList<QByteArray> names = leadsTo.split('/');
        std::reverse(names.begin(), names.end());
        pending += names;
    }
    *target = folder.isEmpty() ? QStringLiteral("/") : QFile::decodeName(folder);
    return true;
}

} // namespace

QString PlaylistFile::textOf(const QByteArray &bytes)
{
    // The UTF-32 marks first: the little-endian one begins like UTF-16's.
    if (bytes.startsWith(utf32LittleEndianMark) || bytes.startsWith(utf32BigEndianMark))
        return fromUtf32(bytes, bytes.startsWith(utf32BigEndianMark));
    if (bytes.startsWith(utf16LittleEndianMark) || bytes.startsWith(utf16BigEndianMark))
        return fromUtf16(bytes);
    // Qt drops one UTF-8 mark at the start. With the size: Qt 5 would stop
    // at the first NUL byte.
    return QString::fromUtf8(bytes.constData(), int(bytes.size()));
}

QByteArray PlaylistFile::bytesLike(const QByteArray &like, const QString &text)
{
    const bool utf32LittleEndian = like.startsWith(utf32LittleEndianMark);
    if (utf32LittleEndian || like.startsWith(utf32BigEndianMark)) {
        const auto units = text.toUcs4();
        return encodeUnits<quint32>(units.constData(), units.size(), !utf32LittleEndian);
    }
    const bool utf16LittleEndian = like.startsWith(utf16LittleEndianMark);
    if (utf16LittleEndian || like.startsWith(utf16BigEndianMark))
        return encodeUnits<quint16>(text.utf16(), text.size(), !utf16LittleEndian);
    return toUtf8(text);
}

QByteArray PlaylistFile::byteOrderMarkOf(const QByteArray &bytes)
{
    for (const QByteArray &mark :
        {utf32LittleEndianMark, utf32BigEndianMark, utf16LittleEndianMark, utf16BigEndianMark, utf8Mark}) {
        if (bytes.startsWith(mark))
            return mark;
    }
    return QByteArray();
}

void PlaylistFile::setCodePage(const QString &name)
{
    namedCodePage = name;
}

QString PlaylistFile::codePageOf(const QString &path)
{
    return isCodePaged(path) ? namedCodePage : QString();
}

QString PlaylistFile::decodeFile(
    const QString &path, const QByteArray &bytes, QString *codePage, QString *text)
{
    const bool marked = !byteOrderMarkOf(bytes).isEmpty();
    *codePage = marked ? QString() : codePageOf(path);
    if (marked || !codePage->isEmpty() || !isCodePaged(path))
        return decode(bytes, *codePage, text);
    // The bytes are read as UTF-8 once, and in the guessed code page only
    // where they are no valid UTF-8.
    *text = textOf(bytes);
    const QString problem = textProblem(bytes, *text);
    if (problem.isEmpty())
        return problem;
    *codePage = guessedCodePage;
    return decode(bytes, *codePage, text);
}

QString PlaylistFile::guessWarning(const QString &codePage)
{
    if (codePage != guessedCodePage || !namedCodePage.isEmpty())
        return QString();
    return QStringLiteral("not valid UTF-8 text: read as Windows-1252 (--encoding NAME names another)");
}

QString PlaylistFile::decode(const QByteArray &bytes, const QString &codePage, QString *text)
{
    if (codePage.isEmpty()) {
        *text = textOf(bytes);
        return textProblem(bytes, *text);
    }
    if (!TextEncoding(codePage).decode(bytes, text))
        return QStringLiteral("it is not valid %1 text").arg(printable(codePage));
    return text->contains(QChar(0)) ? QStringLiteral("it holds NUL characters") : QString();
}

QString PlaylistFile::resolved(const QString &path)
{
    if (path == QLatin1String("-"))
        return path;
    QString target;
    QString errorString;
    const auto anyLink
        = [](const QByteArray &, const struct stat &, const QByteArray &, QString *) { return true; };
    // Unresolved only past the limit of links, which opening it then meets.
    if (!resolveNames(path, anyLink, &target, &errorString))
        return QFileInfo(path).absoluteFilePath();
    return target;
}

bool PlaylistFile::resolvedForWriting(const QString &path, QString *target, QString *errorString)
{
    if (path == QLatin1String("-")) {
        *target = path;
        return true;
    }
    const auto trustedLink = [](const QByteArray &link, const struct stat &status, const QByteArray &folder,
                                 QString *errorString) {
        struct stat folderStatus;
        if (::stat(folder.constData(), &folderStatus) != 0) {
            *errorString = QStringLiteral("cannot write: ") + systemErrorText(errno);
            return false;
        }
        if (trusts(folderStatus, status.st_uid))
            return true;
        *errorString = QStringLiteral("not saved: the link %1 is not followed: another user made it, in a "
                                      "folder that anyone may write in")
                           .arg(printable(QFile::decodeName(link)));
        return false;
    };
    return resolveNames(path, trustedLink, target, errorString);
}

bool PlaylistFile::trusts(const struct stat &folder, uid_t owner)
{
    const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || owner == ::geteuid() || owner == folder.st_uid;
}

QString PlaylistFile::withResolvedFolder(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = realPath(slash < 0 ? QStringLiteral(".")
            : slash == 0                      ? QStringLiteral("/")
                                              : path.left(slash));
    if (folder.isEmpty())
        return QFileInfo(path).absoluteFilePath();
    return (folder == QLatin1String("/") ? folder : folder + QLatin1Char('/')) + path.mid(slash + 1);
}

bool PlaylistFile::readBytes(
    const QString &path, QByteArray *bytes, QString *errorString, ReadOnlyFile::Links links)
{
    if (path == QLatin1String("-")) {
        QFile file;
        if (!file.open(STDIN_FILENO, QIODevice::ReadOnly)) {
            *errorString = QStringLiteral("cannot read: ") + file.errorString();
            return false;
        }
        return readAll(file, 0, bytes, errorString);
    }
    ReadOnlyFile file;
    QString problem;
    if (!file.open(path, links))
        problem = file.errorString();
    else if (file.size() > maximumSize)
        problem = tooLarge();
    if (!problem.isEmpty()) {
        *errorString = QStringLiteral("cannot read: ") + problem;
        return false;
    }
    return readAll(file, file.size(), bytes, errorString);
}

QString PlaylistFile::textProblem(const QByteArray &bytes, const QString &text)
{
    if (text.contains(QChar(0)))
        return QStringLiteral("it holds NUL characters");
    const bool utf32 = bytes.startsWith(utf32LittleEndianMark) || bytes.startsWith(utf32BigEndianMark);
    const bool utf16
        = !utf32 && (bytes.startsWith(utf16LittleEndianMark) || bytes.startsWith(utf16BigEndianMark));
    const int unitSize = utf32 ? 4 : utf16 ? 2 : 1;
    const QString encoding = QStringLiteral("UTF-%1").arg(unitSize * 8);
    // What is no character comes out as U+FFFD, or as a lone surrogate; a
    // unit cut short is left out. Only the U+FFFD the bytes hold themselves
    // are text.
    const QByteArray replacement = bytesLike(bytes, QString(QChar(QChar::ReplacementCharacter)));
    qsizetype written = 0;
    for (qsizetype at = bytes.indexOf(replacement); at >= 0; at = bytes.indexOf(replacement, at + 1))
        written += at % unitSize == 0 ? 1 : 0;
    if (bytes.size() % unitSize != 0 || !text.isValidUtf16()
        || text.count(QChar(QChar::ReplacementCharacter)) > written)
        return QStringLiteral("it is not valid %1 text").arg(encoding);
    return QString();
}

bool PlaylistFile::read(const QString &path, QString *text, QString *codePage, QString *errorString)
{
    QByteArray bytes;
    if (!readBytes(path, &bytes, errorString))
        return false;
    const QString problem = decodeFile(resolved(path), bytes, codePage, text);
    if (!problem.isEmpty()) {
        *errorString = QStringLiteral("not a playlist: ") + problem;
        text->clear();
        return false;
    }
    return true;
}

bool PlaylistFile::write(const QString &path, const QByteArray &bytes, QString *errorString,
    const std::function<void(const ReplacementFile::Temporary &)> &onNamed)
{
    const auto failed = [errorString](const QString &reason) {
        *errorString = QStringLiteral("cannot write: ") + reason;
        return false;
    };
    if (path == QLatin1String("-")) {
        QFile out;
        if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered) || !writeAll(out, bytes))
            return failed(out.errorString());
        return true;
    }
    ReplacementFile file(path);
    QString problem;
    if (!file.write(bytes, onNamed, &problem))
        return failed(problem);
    return true;
}
