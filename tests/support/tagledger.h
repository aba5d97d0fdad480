// SPDX-License-Identifier: MIT
#ifndef TAGLEDGER_H
#define TAGLEDGER_H

// Counts the tags made by copy that are not destroyed yet, and can make the
// title step fail. The test that links it routes FileTag's copy constructor,
// destructor and artist() through it with the linker's --wrap, so nothing in
// the code under test changes. A tag destroyed twice is left to the heap
// checks (ASan, memcheck) to catch.
namespace TagLedger {

int liveCopies();
// While failing, reading a tag's artist throws std::bad_alloc, as the title
// step would when memory runs out.
void setFailingReads(bool failing);

} // namespace TagLedger

#endif
