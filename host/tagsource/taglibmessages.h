// SPDX-License-Identifier: MIT
#ifndef TAGLIBMESSAGES_H
#define TAGLIBMESSAGES_H

#include <taglib/tdebuglistener.h>

// TagLib's own diagnostics ("TagLib: ..."), which a TagLib built with them
// prints straight to standard error, sent on as Qt warnings instead, so that
// they reach the user as the host's other messages do: escaped, and dropped
// when the user asks for quiet.
class TagLibMessages : public TagLib::DebugListener
{
public:
    // Makes the one listener TagLib's for the rest of the process.
    static void install();

    void printMessage(const TagLib::String &message) override;
};

#endif
