#ifndef TAGSTREAM_H
#define TAGSTREAM_H

#include <QByteArray>

#include <taglib/tbytevector.h>
#include <taglib/tfilestream.h>

// A read-only TagLib stream on an open descriptor, which it owns from then
// on, named by the file's path so that TagLib still picks the type by the
// extension. It bounds what TagLib does with one file: after readLimit reads
// every read comes back empty, as at the end of the file, and an ID3v2 tag
// whose frames nest too deep for TagLib's recursion is read as empty.
class TagStream : public TagLib::FileStream
{
public:
    // Real files take tens to a few hundred reads; TagLib scanning a file
    // without the marks it looks for takes one read per KiB.
    static constexpr int readLimit = 16384;

    TagStream(int fd, const QByteArray &fileName);

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;

    // True once a read was refused because of the limit.
    bool exhausted() const;
    // True once an ID3v2 tag was held back because of its nesting.
    bool heldBackNesting() const;

private:
    bool nestsTooDeep(long position, const TagLib::ByteVector &block);

    QByteArray m_fileName;
    int m_reads = 0;
    bool m_exhausted = false;
    bool m_heldBackNesting = false;
    TagLib::ByteVector m_id3v2Header;
    long m_id3v2BodyPosition = -1;
};

#endif
