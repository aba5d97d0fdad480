#include "tagstream.h"

#include "nestingscan.h"

#include <algorithm>
#include <cerrno>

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
    size_t got = 0;
    while (got < length) {
        const ssize_t count
            = ::pread(m_descriptor, block.data() + got, length - got, off_t(position) + off_t(got));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            m_systemError = errno;
        if (count <= 0)
            break; // the file ended early, or cannot be read
        got += size_t(count);
    }
    block.resize(uint(got));
    m_position = position + long(got);
    if (nestsTooDeep(position, block)) {
        m_heldBackNesting = true;
        return {};
    }
    return block;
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
