#include "decoder.h"

#include "filetag.h"

#include <QFile>
#include <QFileInfo>

#include <taglib/fileref.h>
#include <taglib/tfilestream.h>
#include <taglib/tstring.h>

namespace {

QString toQString(const TagLib::String &text)
{
    return QString::fromStdString(text.to8Bit(true));
}

} // namespace

FileTag *Decoder::createTag(const QString &path)
{
    // Only regular files: opening a FIFO or a device could block or never end.
    if (!QFileInfo(path).isFile())
        return nullptr;
    const QByteArray fileName = QFile::encodeName(path);
    // Opened read-only, so that reading tags can never change the file.
    TagLib::FileStream stream(fileName.constData(), true);
    if (!stream.isOpen())
        return nullptr;
    const TagLib::FileRef file(&stream);
    if (file.isNull())
        return nullptr;

    FileTag::Fields fields;
    if (const TagLib::Tag *tag = file.tag()) {
        fields.title = toQString(tag->title());
        fields.artist = toQString(tag->artist());
        fields.album = toQString(tag->album());
        fields.genre = toQString(tag->genre());
        fields.year = tag->year();
        fields.track = tag->track();
    }
    if (const TagLib::AudioProperties *properties = file.audioProperties())
        fields.length = properties->lengthInSeconds();
    return new FileTag(fields);
}
