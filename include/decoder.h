#ifndef DECODER_H
#define DECODER_H

#include <QString>
#include <QtGlobal>

class FileTag;

// The host's tag source, resolved from the host process at load time.
class Q_DECL_EXPORT Decoder
{
public:
    // A newly allocated tag for the file at path, owned by the caller, or
    // null when no tag can be read.
    static FileTag *createTag(const QString &path);
};

#endif
