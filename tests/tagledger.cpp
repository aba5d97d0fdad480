/*
 * Keeps the addresses of copied tags in a set that the wrappers update around the real calls.
 */
#include "tagledger.h"

#include "filetag.h"

#include <QSet>

namespace {

QSet<const void *> live;

} // namespace

int TagLedger::liveCopies()
{
    return live.size();
}

// Mangled names of FileTag::FileTag(const FileTag &) and FileTag::~FileTag().
extern "C" {
void __real__ZN7FileTagC1ERKS_(FileTag *self, const FileTag *other);
void __real__ZN7FileTagD1Ev(FileTag *self);

void __wrap__ZN7FileTagC1ERKS_(FileTag *self, const FileTag *other)
{
    __real__ZN7FileTagC1ERKS_(self, other);
    // Added once the real constructor has returned, so a copy that throws is not counted.
    live.insert(self);
}

void __wrap__ZN7FileTagD1Ev(FileTag *self)
{
    live.remove(self);
    __real__ZN7FileTagD1Ev(self);
}
}
