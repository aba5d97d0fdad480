/*
 * Defines the Decoder::createTag that records call, answering from a table the tests fill. The
 * table, the request log and the last result are shared by the whole process until reset.
 */
#include "fakedecoder.h"

#include "decoder.h"

#include <QHash>

namespace {

QHash<QString, FileTag> configuredTags;
QStringList askedPaths;
FileTag *handedOut = nullptr;

} // namespace

void FakeDecoder::setTag(const QString &path, const FileTag &tag)
{
    configuredTags.insert(path, tag);
}

QStringList FakeDecoder::requests()
{
    return askedPaths;
}

FileTag *FakeDecoder::lastTag()
{
    return handedOut;
}

void FakeDecoder::reset()
{
    configuredTags.clear();
    askedPaths.clear();
    // Only forgets the pointer, since the tag belongs to its record.
    handedOut = nullptr;
}

FileTag *Decoder::createTag(const QString &path)
{
    askedPaths.append(path);
    const auto tag = configuredTags.constFind(path);
    handedOut = tag == configuredTags.constEnd() ? nullptr : new FileTag(*tag);
    return handedOut;
}
