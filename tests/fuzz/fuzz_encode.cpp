// SPDX-License-Identifier: MIT
// The writer on arbitrary entries, against a plain model of the format: the
// exact text and the exact warnings, each as qWarning prints it.
#include "csvmodel.h"
#include "csvplaylistformat.h"
#include "fuzzentries.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInput::dropMessages();
    FuzzInput::enterScratchDirectory({}, {});
    FuzzInput::enterHome(FuzzEntries::settings);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CSVPlaylistFormat format;
    for (const QString &text : FuzzInput::texts(data, size)) {
        const FuzzEntries entries(FuzzInput::fields(text));
        MessageTrace warnings;
        const QString written = format.encode(entries.list());
        warnings.end();
        MessageTrace modelWarnings;
        FuzzInput::requireEqual({written}, {CsvModel::encode(entries.list())}, "the text is the model's");
        modelWarnings.end();
        FuzzInput::requireEqual(warnings, modelWarnings, "the warnings are the model's");
    }
    return 0;
}
