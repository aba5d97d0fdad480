// SPDX-License-Identifier: MIT
#include "tagledger.h"

#include "filetag.h"

#include <QSet>

#include <new>

namespace {

// Made once and never destroyed: tags held by other files' statics may be
// destroyed after this file's statics are gone.
struct Ledger
{
    QSet<const void *> live;
    bool failingReads = false;
};

Ledger &ledger()
{
    static Ledger *const instance = new Ledger;
    return *instance;
}

} // namespace

int TagLedger::liveCopies()
{
    return ledger().live.size();
}

void TagLedger::setFailingReads(bool failing)
{
    ledger().failingReads = failing;
}

// Mangled names of FileTag::FileTag(const FileTag &), FileTag::~FileTag()
// and QString FileTag::artist() const, which returns through a pointer to
// the caller's storage for the result.
extern "C" {
void __real__ZN7FileTagC1ERKS_(FileTag *self, const FileTag *other);
void __real__ZN7FileTagD1Ev(FileTag *self);
void __real__ZNK7FileTag6artistEv(QString *result, const FileTag *self);

void __wrap__ZN7FileTagC1ERKS_(FileTag *self, const FileTag *other)
{
    __real__ZN7FileTagC1ERKS_(self, other);
    ledger().live.insert(self);
}

void __wrap__ZN7FileTagD1Ev(FileTag *self)
{
    ledger().live.remove(self);
    __real__ZN7FileTagD1Ev(self);
}

void __wrap__ZNK7FileTag6artistEv(QString *result, const FileTag *self)
{
    if (ledger().failingReads)
        throw std::bad_alloc();
    __real__ZNK7FileTag6artistEv(result, self);
}
}
