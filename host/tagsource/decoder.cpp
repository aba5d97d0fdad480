// SPDX-License-Identifier: MIT
#include "decoder.h"

#include "filetag.h"
#include "handedtag.h"
#include "handedtagfile.h"
#include "nestingscan.h"
#include "readonlyfile.h"
#include "tagreaderror.h"
#include "tagstream.h"

#include <QDebug>
#include <QFile>

#include <taglib/fileref.h>
#include <taglib/infotag.h>
#include <taglib/tstring.h>
#include <taglib/wavfile.h>

#include <algorithm>
#include <cerrno>

namespace {

QString toQString(const TagLib::String &text)
{
    // Cut before converting, so that a huge field is never copied whole.
    unsigned int length = std::min(text.size(), uint(Decoder::maxFieldLength));
    if (length < text.size() && QChar::isHighSurrogate(uint(text[int(length) - 1])))
        --length;
    const TagLib::String kept = length < text.size() ? text.substr(0, length) : text;
    return QString::fromStdString(kept.to8Bit(true));
}

// WAV files keep their tag in an ID3v2 chunk or in RIFF INFO; TagLib's
// generic tag is the ID3v2 one only.
const TagLib::Tag *tagOf(const TagLib::FileRef &file)
{
    if (const auto *wav = dynamic_cast<const TagLib::RIFF::WAV::File *>(file.file())) {
        if (!wav->hasID3v2Tag() && wav->hasInfoTag())
            return wav->InfoTag();
    }
    return file.tag();
}

int roundedSeconds(const TagLib::AudioProperties *properties)
{
    // TagLib reports nonsense lengths of broken files as negative numbers.
    const qint64 milliseconds = properties ? properties->lengthInMilliseconds() : 0;
    return milliseconds > 0 ? int((milliseconds + 500) / 1000) : 0;
}

// Whether an open failed because the name leads to no file, which has no tag
// as a stream's name has none, rather than because the system kept the tag
// source from a file that is there.
bool namesNoFile(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG;
}

void warnUnread(const QString &path, const char *reason)
{
    qWarning().noquote() << QStringLiteral("No tags read from %1: %2").arg(path, QLatin1String(reason));
}

} // namespace

FileTag *Decoder::createTag(const QString &path)
{
    TagReadError::reset();
    if (const HandedTag *handed = HandedTag::forPath(path)) {
        TagReadError::set(handed->error());
        return handed->tag() ? new FileTag(*handed->tag()) : nullptr;
    }
    // Read through a descriptor opened and checked first, so that a FIFO or a
    // device swapped in for the file never blocks the tag source: the host's
    // own where it handed one.
    ReadOnlyFile ownFile;
    ReadOnlyFile *opened = HandedTagFile::forPath(path);
    if (!opened) {
        opened = &ownFile;
        if (!opened->open(path)) {
            if (!namesNoFile(opened->systemError()))
                TagReadError::set(opened->systemError());
            return nullptr;
        }
    }
    const qint64 size = opened->size();
    const int fd = opened->release();
    TagStream stream(fd, QFile::encodeName(path), size);
    if (!stream.isOpen()) {
        TagReadError::set(stream.systemError());
        return nullptr;
    }
    // Scanned whatever its name: TagLib may take a file for MP4 by its
    // contents. TagLib reads each box, so it never gets past the boxes that
    // its read limit lets the scan look at. The scan reads through the
    // stream's window, which TagLib then reads again.
    const auto readAt
        = [&stream](qint64 offset, char *buffer, size_t bytes) { return stream.peek(offset, buffer, bytes); };
    if (!NestingScan::tagLibBoundsMp4 && NestingScan::mp4TooDeep(readAt, size, TagStream::readLimit)) {
        warnUnread(path, "its boxes nest too deep");
        return nullptr;
    }
    const TagLib::FileRef file(&stream);
    // What TagLib made of a file whose reads failed is not the file's tag.
    if (stream.systemError() != 0) {
        TagReadError::set(stream.systemError());
        return nullptr;
    }
    if (stream.heldBackNesting()) {
        warnUnread(path, "its chapter frames nest too deep");
        return nullptr;
    }
    if (stream.heldBackAttributes()) {
        warnUnread(path, "it declares more attributes than it holds");
        return nullptr;
    }
    if (stream.exhausted()) {
        warnUnread(path, "it takes too many reads");
        return nullptr;
    }
    if (file.isNull())
        return nullptr;

    FileTag::Fields fields;
    if (const TagLib::Tag *tag = tagOf(file)) {
        fields.title = toQString(tag->title());
        fields.artist = toQString(tag->artist());
        fields.album = toQString(tag->album());
        fields.genre = toQString(tag->genre());
        fields.year = tag->year();
        fields.track = tag->track();
    }
    fields.length = roundedSeconds(file.audioProperties());
    return new FileTag(fields);
}
