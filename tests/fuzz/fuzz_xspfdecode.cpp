// SPDX-License-Identifier: MIT
// The XSPF reader on arbitrary text, against a plain model of the format: the
// same paths and the same warnings, each exactly as qWarning prints it. The
// scratch directory holds files and a folder of names that need quoting or
// escaping, so that entries are both accepted and refused.
#include "fuzzinput.h"
#include "xspfmodel.h"
#include "xspfplaylistformat.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInput::dropMessages();
    FuzzInput::enterScratchDirectory({QStringLiteral("folder")}, FuzzInput::oddFileNames);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    XSPFPlaylistFormat format;
    FuzzInput::requireDecodesAsModel(format, XSPFModel::decode, data, size);
    return 0;
}
