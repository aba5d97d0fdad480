// SPDX-License-Identifier: MIT
#ifndef TAGSTREAM_H
#define TAGSTREAM_H

#include "readbudget.h"

#include <QByteArray>
#include <QtGlobal>

#include <memory>

#include <taglib/tbytevector.h>
#include <taglib/tfilestream.h>

// A read-only TagLib stream on an open descriptor, which it owns from then
// on, named by the file's path so that TagLib still picks the type by the
// extension. It bounds what TagLib does with one file: after readLimit reads
// every read comes back empty, as at the end of the file, and an ID3v2 tag
// whose frames nest too deep for TagLib's recursion is read as empty, as is
// an ASF attribute list that declares more attributes than the rest of the
// file can hold, after which the file reads as ended. A read
// never asks for more than the file holds after the offset, whatever size a
// tag declares, and what TagLib keeps of the file's tag is counted in
// ReadBudget::shared(), waiting there for its turn, until the stream goes.
// The file is the size it had when opened: reads go to the descriptor
// (pread), never past that end, and nothing asks the system for the size
// again. On a network share a read past the end, or a question of the size,
// costs a round trip once the kernel's copy of the size expires, and so may
// every read: TagLib's small reads are answered from one window of the file,
// so that a small file takes one read of the system where TagLib makes tens.
class TagStream : public TagLib::FileStream
{
public:
    // Real files take tens to a few hundred reads; TagLib scanning a file
    // without the marks it looks for takes one read per KiB.
    static constexpr int readLimit = 16384;
    // The window: reads up to its size are answered from it, read again at
    // a multiple of its size where it does not hold them; longer ones, those
    // of whole tags, go to the file as they are.
    static constexpr qint64 windowSize = qint64(64) << 10;

    // fileSize is the size of the file as opened.
    TagStream(int fd, const QByteArray &fileName, qint64 fileSize);
    ~TagStream() override;
    TagStream(const TagStream &) = delete;
    TagStream &operator=(const TagStream &) = delete;

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void seek(long offset, Position position = Beginning) override;
    long tell() const override;
    long length() override;

    // True once a read was refused because of the limit.
    bool exhausted() const;
    // True once an ID3v2 tag was held back because of its nesting.
    bool heldBackNesting() const;
    // True once an ASF attribute list was held back because of its count.
    bool heldBackAttributes() const;
    // The error number of the failure that kept the stream from opening or a
    // read from the file's bytes; 0 when there was none.
    int systemError() const;

    // Copies size bytes at offset through the window, as a read would, but
    // leaves the position and the count of reads alone; false where the file
    // ends first or cannot be read.
    bool peek(qint64 offset, char *buffer, size_t size);

private:
    size_t readFile(qint64 offset, char *buffer, size_t size, int *error);
    size_t readThroughWindow(qint64 offset, char *buffer, size_t size);
    bool nestsTooDeep(long position, const TagLib::ByteVector &block);
    bool countsMoreAttributesThanFit(long position, const TagLib::ByteVector &block);

    const int m_descriptor;
    QByteArray m_fileName;
    qint64 m_fileSize;
    long m_position = 0;
    int m_reads = 0;
    bool m_exhausted = false;
    bool m_heldBackNesting = false;
    bool m_heldBackAttributes = false;
    int m_systemError = 0;
    std::unique_ptr<char[]> m_window;
    qint64 m_windowStart = 0;
    size_t m_windowFilled = 0;
    ReadBudget::Ticket m_budgetTicket = 0;
    TagLib::ByteVector m_id3v2Header;
    long m_id3v2BodyPosition = -1;
    long m_asfCountPosition = -1;
    int m_asfLeastAttributeSize = 0;
};

#endif
