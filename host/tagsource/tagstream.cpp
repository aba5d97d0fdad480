// SPDX-License-Identifier: MIT
#include "tagstream.h"

#include "nestingscan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <malloc.h>
#include <unistd.h>

namespace {

const int id3v2HeaderSize = 10;
// Tag reads of a file that held more than this were those of a large tag: a
// big cover picture, or a hostile tag.
constexpr qint64 largeTag = qint64(8) << 20;

bool isId3v2Header(const TagLib::ByteVector &block)
{
    return block.size() >= uint(id3v2HeaderSize) && block.startsWith("ID3");
}

// The ASF objects that hold attribute lists, and the fewest bytes that
// TagLib reads for one attribute of each: its name's length, type and value
// size, and in the latter two a language or reserved word and a stream.
struct AsfAttributeList
{
    const char *guid;
    int leastAttributeSize;
};
const AsfAttributeList asfAttributeLists[] = {
    {"\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50", 6}, // extended content description
    {"\xEA\xCB\xF8\xC5\xAF\x5B\x77\x48\x84\x67\xAA\x8C\x44\xFA\x4C\xCA", 12}, // metadata
    {"\x94\x1C\x23\x44\x98\x94\xD1\x49\xA1\x41\x1D\x13\x4E\x45\x70\x54", 12}, // metadata library
};
const unsigned int asfGuidSize = 16;
// An object's GUID and its 64-bit size come before its list's count.
const long asfObjectHeaderSize = 24;

} // namespace

TagStream::TagStream(int fd, const QByteArray &fileName, qint64 fileSize)
    : TagLib::FileStream(fd, true)
    , m_descriptor(fd)
    , m_fileName(fileName)
    , m_fileSize(fileSize)
{
    // The stream owns the descriptor only once it has opened it. Opening a
    // descriptor opened for reading fails for want of memory alone.
    if (!isOpen()) {
        m_systemError = ENOMEM;
        ::close(fd);
    }
}

TagStream::~TagStream()
{
    // TagLib's objects for the tag are freed by now, into the malloc arena
    // of this thread, where no other thread takes them up again: after a
    // large tag they go back to the system, so that large tags read one
    // after another on several threads do not each keep their memory.
    if (ReadBudget::shared().release(m_budgetTicket) >= largeTag)
        malloc_trim(0);
}

TagLib::FileName TagStream::name() const
{
    return m_fileName.constData();
}

TagLib::ByteVector TagStream::readBlock(unsigned long length)
{
    if (m_reads == readLimit) {
        m_exhausted = true;
        seek(0, End);
        return {};
    }
    ++m_reads;
    const long position = m_position;
    // A size that a tag declares costs no more than the bytes there are.
    length = std::min<unsigned long>(length, ulong(std::max<qint64>(m_fileSize - position, 0)));
    // Reads longer than TagLib's buffer are those of tags and their parts,
    // which TagLib keeps while it parses them; shorter ones scan and keep
    // nothing.
    if (length > bufferSize())
        ReadBudget::shared().take(m_budgetTicket, qint64(length));
    TagLib::ByteVector block(uint(length), 0);
    const size_t got = qint64(length) > windowSize ? readFile(position, block.data(), length, &m_systemError)
                                                   : readThroughWindow(position, block.data(), length);
    block.resize(uint(got));
    m_position = position + long(got);
    if (nestsTooDeep(position, block)) {
        m_heldBackNesting = true;
        return {};
    }
    if (countsMoreAttributesThanFit(position, block)) {
        m_heldBackAttributes = true;
        seek(0, End);
        return {};
    }
    return block;
}

bool TagStream::peek(qint64 offset, char *buffer, size_t size)
{
    if (offset < 0 || qint64(size) > m_fileSize - offset || qint64(size) > windowSize)
        return false;
    return readThroughWindow(offset, buffer, size) == size;
}

// Reads what it can of size bytes at offset, retrying where a signal
// interrupts the read and going on after a short one: the count read, short
// where the file ended early or the system refused, whose error number it
// puts in error.
size_t TagStream::readFile(qint64 offset, char *buffer, size_t size, int *error)
{
    size_t got = 0;
    while (got < size) {
        const ssize_t count = ::pread(m_descriptor, buffer + got, size - got, off_t(offset) + off_t(got));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            *error = errno;
        if (count <= 0)
            break;
        got += size_t(count);
    }
    return got;
}

// Copies what the file holds of size bytes at offset, at most windowSize,
// from the window, reading it anew at the multiple of its size below the
// first byte it lacks; never past the size the file had when opened. A
// failure to read the window is the stream's only where it keeps a byte
// asked for from it, as where each read went to the file.
size_t TagStream::readThroughWindow(qint64 offset, char *buffer, size_t size)
{
    if (!m_window)
        m_window = std::make_unique<char[]>(size_t(windowSize));
    size_t got = 0;
    while (got < size) {
        const qint64 at = offset + qint64(got);
        if (at < m_windowStart || at >= m_windowStart + qint64(m_windowFilled)) {
            m_windowStart = at - at % windowSize;
            int error = 0;
            m_windowFilled = readFile(m_windowStart, m_window.get(),
                size_t(std::min(windowSize, std::max<qint64>(m_fileSize - m_windowStart, 0))), &error);
            if (at >= m_windowStart + qint64(m_windowFilled)) {
                if (error != 0)
                    m_systemError = error;
                break;
            }
        }
        const size_t count = std::min(size - got, size_t(m_windowStart + qint64(m_windowFilled) - at));
        std::memcpy(buffer + got, m_window.get() + (at - m_windowStart), count);
        got += count;
    }
    return got;
}

void TagStream::seek(long offset, Position position)
{
    const long from = position == Beginning ? 0 : position == Current ? m_position : long(m_fileSize);
    // As a seek before the start fails, it leaves the position as it was.
    if (from + offset >= 0)
        m_position = from + offset;
}

long TagStream::tell() const
{
    return m_position;
}

long TagStream::length()
{
    return long(m_fileSize);
}

bool TagStream::exhausted() const
{
    return m_exhausted;
}

bool TagStream::heldBackNesting() const
{
    return m_heldBackNesting;
}

bool TagStream::heldBackAttributes() const
{
    return m_heldBackAttributes;
}

int TagStream::systemError() const
{
    return m_systemError;
}

// TagLib reads an ID3v2 tag as its header and then its body, at whatever
// offset the container has it; a tag read whole is looked at as well.
bool TagStream::nestsTooDeep(long position, const TagLib::ByteVector &block)
{
    if (NestingScan::tagLibBoundsId3v2)
        return false;
    if (position == m_id3v2BodyPosition && NestingScan::id3v2TooDeep(m_id3v2Header, block))
        return true;
    if (!isId3v2Header(block))
        return false;
    m_id3v2Header = block.mid(0, id3v2HeaderSize);
    m_id3v2BodyPosition = position + id3v2HeaderSize;
    return NestingScan::id3v2TooDeep(m_id3v2Header, block.mid(id3v2HeaderSize));
}

// TagLib reads an ASF object's GUID, its size and then the count of its
// attributes, and reads that many whatever the object's size says, on past
// the end of the file: 65,535 attributes declared in a file of a hundred
// bytes cost it a tenth of a second. Such a count is read as missing, which
// TagLib takes for none, and the file as ended.
bool TagStream::countsMoreAttributesThanFit(long position, const TagLib::ByteVector &block)
{
    if (position == m_asfCountPosition && block.size() == 2)
        return qint64(block.toUShort(false)) * m_asfLeastAttributeSize > m_fileSize - m_position;
    if (block.size() != asfGuidSize)
        return false;
    for (const AsfAttributeList &list : asfAttributeLists) {
        if (std::memcmp(block.data(), list.guid, asfGuidSize) == 0) {
            m_asfCountPosition = position + asfObjectHeaderSize;
            m_asfLeastAttributeSize = list.leastAttributeSize;
        }
    }
    return false;
}
