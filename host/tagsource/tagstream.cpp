#include "tagstream.h"

#include "nestingscan.h"

#include <unistd.h>

namespace {

const int id3v2HeaderSize = 10;

bool isId3v2Header(const TagLib::ByteVector &block)
{
    return block.size() >= uint(id3v2HeaderSize) && block.startsWith("ID3");
}

} // namespace

TagStream::TagStream(int fd, const QByteArray &fileName)
    : TagLib::FileStream(fd, true)
    , m_fileName(fileName)
{
    // The stream owns the descriptor only once it has opened it.
    if (!isOpen())
        ::close(fd);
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
    const long position = tell();
    TagLib::ByteVector block = FileStream::readBlock(length);
    if (nestsTooDeep(position, block)) {
        m_heldBackNesting = true;
        return {};
    }
    return block;
}

bool TagStream::exhausted() const
{
    return m_exhausted;
}

bool TagStream::heldBackNesting() const
{
    return m_heldBackNesting;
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
