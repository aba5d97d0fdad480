#ifndef TAGLEDGER_H
#define TAGLEDGER_H

// Counts the tags made by copy and their destruction. The test that links
// it routes FileTag's copy constructor and destructor through it with the
// linker's --wrap, so nothing in the code under test changes.
namespace TagLedger {

// Tags made by copy that are not destroyed yet.
int liveCopies();
// Destructions of a copy that was destroyed already.
int repeatedDestructions();

} // namespace TagLedger

#endif
