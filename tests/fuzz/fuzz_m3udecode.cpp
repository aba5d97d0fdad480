// The M3U reader on arbitrary text, against a plain model of the format: the
// same paths and the same warnings, each exactly as qWarning prints it. The
// scratch directory holds files and a folder of names that need quoting or
// escaping, so that entries are both accepted and refused.
#include "fuzzinput.h"
#include "m3umodel.h"
#include "m3uplaylistformat.h"
#include "messagelog.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInput::dropMessages();
    FuzzInput::enterScratchDirectory({QStringLiteral("folder")}, FuzzInput::oddFileNames);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    M3UPlaylistFormat format;
    for (const QString &text : FuzzInput::texts(data, size)) {
        QStringList paths;
        QStringList warnings;
        {
            const MessageLog log;
            paths = format.decode(text);
            warnings = log.messages();
        }
        const MessageLog log;
        FuzzInput::requireEqual(paths, M3UModel::decode(text), "the paths are the model's");
        FuzzInput::requireEqual(warnings, log.messages(), "the warnings are the model's");
    }
    return 0;
}
