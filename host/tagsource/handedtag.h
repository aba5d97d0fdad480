// SPDX-License-Identifier: MIT
#ifndef HANDEDTAG_H
#define HANDEDTAG_H

#include <QString>

class FileTag;

// A tag that the host read already before it builds a record on this
// thread: while the object lives, the tag source gives the record of that
// path a copy of it, and the error its read met, rather than reading the
// file again. One tag is handed at a time on a thread.
class HandedTag
{
public:
    // tag may be null: the file has none, or error says why it was not read.
    HandedTag(const QString &path, const FileTag *tag, int error);
    ~HandedTag();
    HandedTag(const HandedTag &) = delete;
    HandedTag &operator=(const HandedTag &) = delete;

    // The tag handed on this thread for the path, or nullptr.
    static const HandedTag *forPath(const QString &path);

    const FileTag *tag() const { return m_tag; }
    int error() const { return m_error; }

private:
    const QString &m_path;
    const FileTag *m_tag;
    int m_error;
};

#endif
