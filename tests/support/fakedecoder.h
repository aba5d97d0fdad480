// SPDX-License-Identifier: MIT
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
// While failing, every request throws std::bad_alloc, as a tag source out of
// memory would.
void setFailing(bool failing);
// The paths asked for since the last reset, in order.
QStringList requests();
// The tag handed out last, or null; it is the record's, and gone once the
// record deletes it.
FileTag *lastTag();
// Forgets the tags and requests, and stops failing.
void reset();

} // namespace FakeDecoder

#endif
