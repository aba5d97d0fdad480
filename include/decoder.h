// SPDX-License-Identifier: MIT
#ifndef DECODER_H
#define DECODER_H

#include <QString>
#include <QtGlobal>

class FileTag;

// The host's tag source, resolved from the host process at load time.
class Q_DECL_EXPORT Decoder
{
public:
    // Each text field of a tag is cut to this many UTF-16 code units: far
    // above any real title, artist, album or genre, low enough that a hostile
    // tag costs each entry little memory.
    static constexpr int maxFieldLength = 65536;

    // A newly allocated tag for the regular file at path, owned by the
    // caller, or null when no tag can be read. The length is in whole seconds,
    // rounded to the nearest, 0 when unknown. A file that TagLib could not
    // read safely (nesting too deep, too much to scan) gets null, with a
    // warning that names it. Safe to call from several threads at once.
    static FileTag *createTag(const QString &path);
};

#endif
