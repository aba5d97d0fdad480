// SPDX-License-Identifier: MIT
// The host's reading of playlist bytes as text, on arbitrary bytes: text
// that the bytes hold validly comes back as the same bytes, in the encoding
// that the byte-order mark names and without the mark; only what is not
// valid text may change, and then only into replacement characters.
#include "fuzzinput.h"
#include "playlistfile.h"

#include <QByteArray>
#include <QString>

namespace {

// The size of the byte-order mark that starts the bytes, and of one unit of
// their encoding, as the host reads them.
struct Encoding
{
    int markSize;
    int unitSize;
};

Encoding encodingOf(const QByteArray &bytes)
{
    if (bytes.startsWith(QByteArray("\xFF\xFE\0\0", 4)) || bytes.startsWith(QByteArray("\0\0\xFE\xFF", 4)))
        return {4, 4};
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return {2, 2};
    return {bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0, 1};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInput::dropMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = PlaylistFile::textOf(bytes);
    const Encoding encoding = encodingOf(bytes);
    const qsizetype units = (bytes.size() - encoding.markSize) / encoding.unitSize;
    const QByteArray payload = bytes.mid(encoding.markSize, units * encoding.unitSize);

    const bool replaced = text.contains(QChar(QChar::ReplacementCharacter));
    FuzzInput::require(PlaylistFile::bytesLike(bytes, text) == payload || replaced,
        "valid text reads back as its bytes, without the mark");
    // UTF-32 units beyond the basic plane take two UTF-16 units.
    FuzzInput::require(
        text.size() <= units * (encoding.unitSize == 4 ? 2 : 1), "no more characters than units");
    return 0;
}
