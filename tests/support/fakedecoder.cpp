// SPDX-License-Identifier: MIT
#include "fakedecoder.h"

#include "decoder.h"

#include <QHash>

#include <new>

namespace {

// Made once and never destroyed: the records of a test may outlive any other
// file's statics, and the tags destroyed here run through other fixtures.
struct State
{
    QHash<QString, FileTag> configuredTags;
    QStringList askedPaths;
    FileTag *handedOut = nullptr;
    bool failing = false;
};

State &state()
{
    static State *const instance = new State;
    return *instance;
}

} // namespace

void FakeDecoder::setTag(const QString &path, const FileTag &tag)
{
    state().configuredTags.insert(path, tag);
}

void FakeDecoder::setFailing(bool failing)
{
    state().failing = failing;
}

QStringList FakeDecoder::requests()
{
    return state().askedPaths;
}

FileTag *FakeDecoder::lastTag()
{
    return state().handedOut;
}

void FakeDecoder::reset()
{
    State &current = state();
    current.configuredTags.clear();
    current.askedPaths.clear();
    current.handedOut = nullptr;
    current.failing = false;
}

FileTag *Decoder::createTag(const QString &path)
{
    State &current = state();
    current.askedPaths.append(path);
    current.handedOut = nullptr;
    if (current.failing)
        throw std::bad_alloc();
    const auto tag = current.configuredTags.constFind(path);
    if (tag != current.configuredTags.constEnd())
        current.handedOut = new FileTag(*tag);
    return current.handedOut;
}
