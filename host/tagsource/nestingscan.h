// SPDX-License-Identifier: MIT
#ifndef NESTINGSCAN_H
#define NESTINGSCAN_H

#include <QtGlobal>

#include <taglib/taglib.h>

#include <functional>

namespace TagLib {
class ByteVector;
}

// TagLib parses nested MP4 boxes and ID3v2 chapter frames by recursion, with
// no bound on the depth before its own limits of 2026: a small hostile file
// overflows the stack. These scans find such nesting without recursion,
// before TagLib sees the data, for the TagLib versions that need it.
namespace NestingScan {

constexpr int tagLibVersion
    = TAGLIB_MAJOR_VERSION * 10000 + TAGLIB_MINOR_VERSION * 100 + TAGLIB_PATCH_VERSION;
// TagLib bounds the nesting of MP4 atoms itself from release 2.3 on, and the
// nesting of frames embedded in ID3v2 chapter frames from the release after
// it; the versions are those of the TagLib built against, so a host built
// against an older one keeps its scans.
constexpr bool tagLibBoundsMp4 = tagLibVersion >= 20300;
constexpr bool tagLibBoundsId3v2 = tagLibVersion >= 20400;

// Deeper than any real file: MP4 metadata nests 6 boxes deep, ID3v2 chapters
// 2 frames deep.
constexpr int maxDepth = 32;

// Copies size bytes of the file at offset into buffer; false where the file
// ends first or cannot be read.
using ReadAt = std::function<bool(qint64 offset, char *buffer, size_t size)>;

// True when the boxes of the file that readAt reads, as TagLib reads an MP4
// file, nest more than maxDepth containers deep. At most maxBoxes boxes are
// looked at.
bool mp4TooDeep(const ReadAt &readAt, qint64 fileSize, int maxBoxes);

// True when the frames of an ID3v2 tag (its 10-byte header and the body that
// follows) could nest more than maxDepth chapter or table-of-contents frames
// deep, or hide their nesting in compressed or unsynchronised frames.
bool id3v2TooDeep(const TagLib::ByteVector &header, const TagLib::ByteVector &body);

} // namespace NestingScan

#endif
