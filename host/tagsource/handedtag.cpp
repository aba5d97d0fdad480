// SPDX-License-Identifier: MIT
#include "handedtag.h"

namespace {

// Set by the constructor and cleared by the destructor, so forPath() finds only an object of its
// own thread.
thread_local HandedTag *handed = nullptr;

} // namespace

// Neither path nor tag is copied; both must outlive the object.
HandedTag::HandedTag(const QString &path, const FileTag *tag, int error)
    : m_path(path)
    , m_tag(tag)
    , m_error(error)
{
    handed = this;
}

HandedTag::~HandedTag()
{
    handed = nullptr;
}

const HandedTag *HandedTag::forPath(const QString &path)
{
    return handed && handed->m_path == path ? handed : nullptr;
}
