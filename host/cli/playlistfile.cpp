// SPDX-License-Identifier: MIT
#include "playlistfile.h"

#include "readonlyfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

QString PlaylistFile::resolved(const QString &path)
{
    if (path == QLatin1String("-"))
        return path;
    const QString file = realPath(path);
    if (!file.isEmpty())
        return file;
    // A file yet to be made, perhaps at the end of a dangling link: writing
    // the link's name would make the file the link leads to.
    QString name = path;
    for (int links = 0; links < 40 && QFileInfo(name).isSymLink(); ++links) {
        const QString target = QFile::symLinkTarget(name);
        if (target.isEmpty())
            break;
        name = target;
    }
    return withResolvedFolder(name);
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

bool PlaylistFile::readBytes(const QString &path, QByteArray *bytes, QString *errorString)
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
    if (!file.open(path))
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

bool PlaylistFile::read(const QString &path, QString *text, QString *errorString)
{
    QByteArray bytes;
    if (!readBytes(path, &bytes, errorString))
        return false;
    *text = textOf(bytes);
    const QString problem = textProblem(bytes, *text);
    if (!problem.isEmpty()) {
        *errorString = QStringLiteral("not a playlist: ") + problem;
        text->clear();
        return false;
    }
    return true;
}

bool PlaylistFile::temporaryNamesBeside(const QString &path, QStringList *names)
{
    const QFileInfo file(path);
    const QByteArray prefix = QFile::encodeName(file.fileName()) + '.';
    // Listed by the system rather than QDir, which cannot tell an empty
    // folder from one it could not list.
    const std::unique_ptr<DIR, int (*)(DIR *)> folder(
        ::opendir(QFile::encodeName(file.path()).constData()), ::closedir);
    if (!folder)
        return false;
    errno = 0;
    while (const dirent *entry = ::readdir(folder.get())) {
        const QByteArray name(entry->d_name);
        const bool temporary = name.size() == prefix.size() + 6 && name.startsWith(prefix)
            && std::all_of(name.end() - 6, name.end(), [](char c) {
                   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
               });
        if (temporary)
            names->append(QFile::decodeName(name));
    }
    return errno == 0;
}

bool PlaylistFile::write(const QString &path, const QByteArray &bytes, QString *errorString,
    const std::function<void()> &beforeCommit)
{
    if (path == QLatin1String("-")) {
        QFile out;
        if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered) || !writeAll(out, bytes)) {
            *errorString = QStringLiteral("cannot write: ") + out.errorString();
            return false;
        }
        return true;
    }
    // Saving over a FIFO or a device would replace it with a regular file.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        *errorString = QStringLiteral("cannot write: not a regular file");
        return false;
    }
    // Unbuffered: commit() does not notice when flushing its buffer fails,
    // and would put an empty or partial file in place of the old one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *errorString = QStringLiteral("cannot write: ") + file.errorString();
        return false;
    }
    // The new file takes the old one's owner and group where the process may
    // give them (root, or an owner choosing one of its groups), as QSaveFile
    // keeps only the mode; where it may not, the file stays the saver's.
    struct stat old;
    const bool replacing = ::stat(QFile::encodeName(path).constData(), &old) == 0;
    if (replacing && ::fchown(file.handle(), old.st_uid, old.st_gid) != 0
        && ::fchown(file.handle(), uid_t(-1), old.st_gid) != 0) {
        // Neither owner nor group could be given: nothing more to try.
    }
    if (!writeAll(file, bytes)) {
        *errorString = QStringLiteral("cannot write: ") + file.errorString();
        return false;
    }
    if (beforeCommit)
        beforeCommit();
    if (!file.commit()) {
        *errorString = QStringLiteral("cannot write: ") + file.errorString();
        return false;
    }
    return true;
}
