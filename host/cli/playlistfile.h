// SPDX-License-Identifier: MIT
#ifndef PLAYLISTFILE_H
#define PLAYLISTFILE_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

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

// The file that the path names as the system resolves it: links followed
// and ".." taken after them, as opening the path would. A file that does
// not exist yet is its name in the resolved folder; "-" stays as it is.
QString resolved(const QString &path);
// The absolute path with its folder resolved as the system resolves it and
// its last name kept: a link to a file stays that link.
QString withResolvedFolder(const QString &path);

// The file's bytes. A named file is opened without blocking and checked as
// opened, so that a FIFO or a device put in its place is refused, not read.
bool readBytes(const QString &path, QByteArray *bytes, QString *errorString);
// Why the bytes hold no playlist text, or empty when they do: text holds no
// NUL character and is valid in the encoding that textOf reads it in.
QString textProblem(const QByteArray &bytes, const QString &text);
// The file's text: readBytes, then textOf; bytes with a textProblem are
// refused.
bool read(const QString &path, QString *text, QString *errorString);
// Replaces the file with the bytes, whole or not at all: an old playlist
// stays as it was when the write fails. The new file keeps the old one's
// mode, and its owner and group where the process may set them.
// beforeCommit, when given, runs once the bytes are written and before the
// temporary file, which QSaveFile names only then, takes the file's place.
bool write(const QString &path, const QByteArray &bytes, QString *errorString,
    const std::function<void()> &beforeCommit = {});
// The names beside the file at path that a temporary file of QSaveFile's
// for it can have: "<name>.XXXXXX", six letters or digits. False when the
// folder cannot be listed whole.
bool temporaryNamesBeside(const QString &path, QStringList *names);

} // namespace PlaylistFile

#endif
