// SPDX-License-Identifier: MIT
#include "handedtagfile.h"

namespace {

// Set and cleared by the object's constructor and destructor, separately for each thread.
thread_local HandedTagFile *handed = nullptr;

} // namespace

HandedTagFile::HandedTagFile(const QString &path, ReadOnlyFile &file)
    : m_path(path)
    , m_file(file)
{
    handed = this;
}

HandedTagFile::~HandedTagFile()
{
    handed = nullptr;
}

ReadOnlyFile *HandedTagFile::forPath(const QString &path)
{
    // The caller may release() the descriptor, as Decoder::createTag() does; the file then holds
    // none.
    return handed && handed->m_path == path ? &handed->m_file : nullptr;
}
