// SPDX-License-Identifier: MIT
// The M3U writer on arbitrary entries, read back by its reader: each stored
// entry reads back as its path alone would.
#include "formatroundtrip.h"
#include "m3uplaylistformat.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FormatRoundTrip::enter();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    M3UPlaylistFormat format;
    FormatRoundTrip::requireReadsBack(format, FormatRoundTrip::StoredPath::AsLine, data, size);
    return 0;
}
