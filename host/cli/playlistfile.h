// SPDX-License-Identifier: MIT
#ifndef PLAYLISTFILE_H
#define PLAYLISTFILE_H

#include "readonlyfile.h"
#include "replacementfile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

#include <sys/stat.h>

// The host's side of a playlist file: its bytes and the text they hold. The
// name "-" stands for standard input when reading and standard output when
// writing; any other name must be a regular file. A failure is described in
// errorString, with the system's reason.
namespace PlaylistFile {

// The largest playlist read or written, in bytes: 1 GiB, whose text fits in
// memory with the paths read from it. On Qt 5 a string holds less than 2 GiB
// in all, two bytes a character, and the reader's first message holds the
// whole text: a mebibyte less leaves room for it.
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
constexpr qint64 maximumSize = (qint64(1) << 30) - (qint64(1) << 20);
#else
constexpr qint64 maximumSize = qint64(1) << 30;
#endif

// The text of a playlist's bytes: a byte-order mark picks UTF-8, UTF-16 or
// UTF-32 and is removed; without one the bytes are UTF-8.
QString textOf(const QByteArray &bytes);
// The text in the encoding that the playlist bytes like start with (its
// byte-order mark, or UTF-8), without a mark: for text added to those bytes.
QByteArray bytesLike(const QByteArray &like, const QString &text);
// The byte-order mark the bytes start with, UTF-8's included; empty for none.
QByteArray byteOrderMarkOf(const QByteArray &bytes);

// The legacy code page of the playlists whose extension is .m3u or .pls
// (any case), named by --encoding: by the extended-M3U convention .m3u is
// in its writer's code page and .m3u8 in UTF-8. Empty: none named.
void setCodePage(const QString &name);
// The code page that guessed stands for: what Windows writes such
// playlists in.
const QString guessedCodePage = QStringLiteral("WINDOWS-1252");
// The code page that a new playlist at path is written in, empty for
// UTF-8: the one setCodePage named, for an .m3u or .pls.
QString codePageOf(const QString &path);
// The text of the playlist's bytes and the code page they are read and its
// new text written in, empty for textOf's encodings: none for a byte-order
// mark or a playlist of another extension; else the one setCodePage named;
// else, for bytes that are not valid UTF-8, guessedCodePage. Why they hold
// no playlist text, empty when they do (textProblem).
QString decodeFile(const QString &path, const QByteArray &bytes, QString *codePage, QString *text);
// The warning that a code page was guessed for a playlist's bytes; empty
// when it was not.
QString guessWarning(const QString &codePage);
// The text of the bytes in the code page (textOf's encodings when empty),
// and why they hold no playlist text, empty when they do (textProblem).
QString decode(const QByteArray &bytes, const QString &codePage, QString *text);

// The file that the path names as the system resolves it: links followed
// and ".." taken after them, as opening the path would. A file that does
// not exist yet is its name in the resolved folder, at the end of a
// dangling link too; where a folder on the way is missing, the rest of the
// path stays as written. "-" stays as it is.
QString resolved(const QString &path);
// resolved, for a file to be written: a link is followed only where the
// system's guard for links in shared folders would follow it (trusts), so
// that another user's link there cannot lead the write to a file of the
// process's user. False, with errorString naming the link, otherwise.
bool resolvedForWriting(const QString &path, QString *target, QString *errorString);
// Whether a link or a file that the user owner made in the folder is
// trusted: the folder is no shared one (sticky and writable by all, as
// /tmp), or the owner is the process's user or the folder's owner.
bool trusts(const struct stat &folder, uid_t owner);
// The absolute path with its folder resolved as the system resolves it and
// its last name kept: a link to a file stays that link.
QString withResolvedFolder(const QString &path);

// The file's bytes. A named file is opened without blocking and checked as
// opened, so that a FIFO or a device put in its place is refused, not read;
// a link in its last name is followed or refused as links says.
bool readBytes(const QString &path, QByteArray *bytes, QString *errorString,
    ReadOnlyFile::Links links = ReadOnlyFile::Links::Followed);
// Why the bytes hold no playlist text, or empty when they do: text holds no
// NUL character and is valid in the encoding that textOf reads it in.
QString textProblem(const QByteArray &bytes, const QString &text);
// The file's text: readBytes, then decodeFile, whose code page codePage
// takes; bytes with a problem are refused.
bool read(const QString &path, QString *text, QString *codePage, QString *errorString);
// Replaces the file with the bytes, whole or not at all: an old playlist
// stays as it was when the write fails. The bytes go to a temporary file
// beside it, "<name>.XXXXXX" (six letters or digits), renamed to the name
// once complete (ReplacementFile). onNamed, when given, runs with the
// temporary file as ReplacementFile::write says, so that a record of it can
// be kept.
bool write(const QString &path, const QByteArray &bytes, QString *errorString,
    const std::function<void(const ReplacementFile::Temporary &)> &onNamed = {});

} // namespace PlaylistFile

#endif
