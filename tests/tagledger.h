#ifndef TAGLEDGER_H
#define TAGLEDGER_H

// Counts the tags made by copy that are not destroyed yet. The test that
// links it routes FileTag's copy constructor and destructor through it with
// the linker's --wrap, so nothing in the code under test changes. A tag
// destroyed twice is left to the heap checks (ASan, memcheck) to catch.
namespace TagLedger {

int liveCopies();

} // namespace TagLedger

#endif
