// SPDX-License-Identifier: MIT
#include "nestingscan.h"

#include <QtEndian>

#include <taglib/tbytevector.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <queue>
#include <vector>

namespace {

// The boxes whose contents TagLib parses as boxes, as in TagLib 1.13.
const char *const mp4Containers[]
    = {"moov", "udta", "mdia", "meta", "ilst", "stbl", "minf", "moof", "traf", "trak", "stsd"};
// A "meta" box whose second word is one of these has no version and flags (the
// QuickTime form): its first child follows at once.
const char *const quickTimeMetaChildren[] = {"hdlr", "ilst", "mhdr", "ctry", "lang"};

bool isOneOf(const char *name, const char *const *first, const char *const *last)
{
    return std::any_of(first, last, [name](const char *entry) { return std::memcmp(name, entry, 4) == 0; });
}

// How far an ID3v2 frame at the start of data could reach: its size read as
// TagLib may read it, syncsafe or plain, whichever is larger.
qint64 id3v2FrameReach(const uchar *data)
{
    const quint32 plain = qFromBigEndian<quint32>(data + 4);
    const quint32 syncsafe = quint32(data[4] & 0x7f) << 21 | quint32(data[5] & 0x7f) << 14
        | quint32(data[6] & 0x7f) << 7 | (data[7] & 0x7f);
    return 10 + qint64(std::max(plain, syncsafe));
}

// Whether a frame header with these flags is plausible and has contents that
// TagLib decompresses or resynchronises before it parses them.
bool id3v2FrameHidesContents(int version, uchar status, uchar format)
{
    if (version == 4)
        return (status & 0x8f) == 0 && (format & 0xb0) == 0 && (format & 0x0a) != 0;
    return (status & 0x1f) == 0 && (format & 0x1f) == 0 && (format & 0x80) != 0;
}

// Every "CHAP" or "CTOC" in the tag is taken as a frame that may hold those
// that start within its reach: the count of such reaches over any point bounds
// the depth TagLib's recursion can reach, wherever the frames really begin.
bool chaptersTooDeep(const QByteArray &tag, int version)
{
    const char *const begin = tag.constData();
    const char *const end = begin + tag.size();
    std::priority_queue<qint64, std::vector<qint64>, std::greater<qint64>> openReaches;
    for (const char *candidate = begin; end - candidate >= 10; ++candidate) {
        candidate = static_cast<const char *>(std::memchr(candidate, 'C', size_t(end - candidate - 9)));
        if (!candidate)
            break;
        if (std::memcmp(candidate, "CHAP", 4) != 0 && std::memcmp(candidate, "CTOC", 4) != 0)
            continue;
        const auto *header = reinterpret_cast<const uchar *>(candidate);
        if (id3v2FrameHidesContents(version, header[8], header[9]))
            return true;
        const qint64 at = candidate - begin;
        while (!openReaches.empty() && openReaches.top() <= at)
            openReaches.pop();
        openReaches.push(std::min(qint64(tag.size()), at + id3v2FrameReach(header)));
        if (openReaches.size() > size_t(NestingScan::maxDepth))
            return true;
    }
    return false;
}

// The tag with its unsynchronisation undone: each 0xff 0x00 becomes 0xff.
QByteArray resynchronised(const QByteArray &tag)
{
    QByteArray result;
    result.reserve(tag.size());
    for (qsizetype i = 0; i < tag.size(); ++i) {
        result.append(tag.at(i));
        if (uchar(tag.at(i)) == 0xff && i + 1 < tag.size() && tag.at(i + 1) == 0)
            ++i;
    }
    return result;
}

} // namespace

bool NestingScan::mp4TooDeep(const ReadAt &readAt, qint64 fileSize, int maxBoxes)
{
    std::vector<qint64> containerEnds;
    qint64 position = 0;
    for (int boxes = 0; boxes < maxBoxes; ++boxes) {
        while (!containerEnds.empty() && position >= containerEnds.back())
            containerEnds.pop_back();
        if (containerEnds.empty() && position + 8 > fileSize)
            return false;
        char header[16];
        // TagLib stops reading the file at a box it cannot read.
        if (!readAt(position, header, 8))
            return false;
        quint64 length = qFromBigEndian<quint32>(header);
        qint64 headerSize = 8;
        if (length == 0) {
            length = quint64(fileSize - position);
        } else if (length == 1) {
            if (!readAt(position + 8, header + 8, 8))
                return false;
            length = qFromBigEndian<quint64>(header + 8);
            headerSize = 16;
            if (length > quint64(std::numeric_limits<qint64>::max()))
                return false;
        }
        if (length < 8)
            return false;
        const qint64 end = length >= quint64(fileSize - position) ? fileSize : position + qint64(length);
        const char *name = header + 4;
        if (!isOneOf(name, std::begin(mp4Containers), std::end(mp4Containers))) {
            position = end;
            continue;
        }
        if (containerEnds.size() == size_t(maxDepth))
            return true;
        containerEnds.push_back(end);
        position += headerSize;
        if (std::memcmp(name, "stsd", 4) == 0) {
            position += 8;
        } else if (std::memcmp(name, "meta", 4) == 0) {
            char next[8];
            const bool quickTimeForm = readAt(position, next, 8)
                && isOneOf(next + 4, std::begin(quickTimeMetaChildren), std::end(quickTimeMetaChildren));
            if (!quickTimeForm)
                position += 4;
        }
    }
    return false;
}

bool NestingScan::id3v2TooDeep(const TagLib::ByteVector &header, const TagLib::ByteVector &body)
{
    const int version = uchar(header.at(3));
    const bool unsynchronised = (uchar(header.at(5)) & 0x80) != 0;
    // Not known here is whether TagLib undoes the tag's unsynchronisation, so
    // both readings are scanned.
    const QByteArray tag = QByteArray::fromRawData(body.data(), qsizetype(body.size()));
    return chaptersTooDeep(tag, version) || (unsynchronised && chaptersTooDeep(resynchronised(tag), version));
}
