#include "tagledger.h"

#include "filetag.h"

#include <QSet>

namespace {

QSet<const void *> live;
QSet<const void *> destroyed;
int repeats = 0;

} // namespace

int TagLedger::liveCopies()
{
    return live.size();
}

int TagLedger::repeatedDestructions()
{
    return repeats;
}

// Mangled names of FileTag::FileTag(const FileTag &) and FileTag::~FileTag().
extern "C" {
void __real__ZN7FileTagC1ERKS_(FileTag *self, const FileTag *other);
void __real__ZN7FileTagD1Ev(FileTag *self);

void __wrap__ZN7FileTagC1ERKS_(FileTag *self, const FileTag *other)
{
    __real__ZN7FileTagC1ERKS_(self, other);
    live.insert(self);
    destroyed.remove(self);
}

void __wrap__ZN7FileTagD1Ev(FileTag *self)
{
    if (live.remove(self)) {
        destroyed.insert(self);
    } else if (destroyed.contains(self)) {
        ++repeats;
        return; // destroying it again would corrupt the heap
    }
    __real__ZN7FileTagD1Ev(self);
}
}
