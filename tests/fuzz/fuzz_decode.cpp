// SPDX-License-Identifier: MIT
// The reader on arbitrary text, against a plain model of the format: the
// same paths and the same warnings, each exactly as qWarning prints it. The
// scratch directory holds files, a folder and links, so that lines are both
// accepted and refused.
#include "csvmodel.h"
#include "csvplaylistformat.h"
#include "fuzzinput.h"

#include <QFile>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInput::dropMessages();
    FuzzInput::enterScratchDirectory({QStringLiteral("folder")},
        {QStringLiteral("a.ogg"), QStringLiteral(" b.ogg"), QStringLiteral("c\r.ogg"),
            QStringLiteral("\u00e9.ogg")});
    FuzzInput::require(QFile::link(QStringLiteral("a.ogg"), QStringLiteral("link.ogg"))
            && QFile::link(QStringLiteral("folder"), QStringLiteral("folder-link"))
            && QFile::link(QStringLiteral("gone.ogg"), QStringLiteral("dangling.ogg")),
        "the scratch links can be made");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CSVPlaylistFormat format;
    FuzzInput::requireDecodesAsModel(format, CsvModel::decode, data, size);
    return 0;
}
