// SPDX-License-Identifier: MIT
// The PLS reader on arbitrary text, against a plain model of the format: the
// same paths and the same warnings, each exactly as qWarning prints it. The
// scratch directory holds files and a folder of names that need quoting or
// escaping, so that entries are both accepted and refused.
#include "fuzzinput.h"
#include "plsmodel.h"
#include "plsplaylistformat.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInput::dropMessages();
    FuzzInput::enterScratchDirectory({QStringLiteral("folder")}, FuzzInput::oddFileNames);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    PLSPlaylistFormat format;
    FuzzInput::requireDecodesAsModel(format, PLSModel::decode, data, size);
    return 0;
}
