#ifndef FAKEDECODER_H
#define FAKEDECODER_H

#include "filetag.h"

#include <QString>
#include <QStringList>

// Test double of the host's tag source: hands out copies of configured tags
// and remembers what it was asked for.
namespace FakeDecoder {

// Later requests for path get a new copy of tag; other paths get null.
void setTag(const QString &path, const FileTag &tag);
// The paths asked for since the last reset, in order.
QStringList requests();
// The tag handed out last, or null; it is the record's, and gone once the
// record deletes it.
FileTag *lastTag();
void reset();

} // namespace FakeDecoder

#endif
