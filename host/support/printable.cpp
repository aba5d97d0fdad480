// SPDX-License-Identifier: MIT
#include "printable.h"

#include <algorithm>

namespace {

// The control characters (category Cc: C0, DEL and C1), and the format
// characters that reorder what follows them on a terminal: the bidirectional
// marks, embeddings, overrides and isolates.
bool isControl(uint character)
{
    return character < 0x20 || (character >= 0x7f && character <= 0x9f) || character == 0x61c
        || character == 0x200e || character == 0x200f || (character >= 0x202a && character <= 0x202e)
        || (character >= 0x2066 && character <= 0x2069);
}

// The length of the valid UTF-8 character that starts at bytes[at], with its
// code point; 0 when the byte starts none.
int utf8Character(const QByteArray &bytes, qsizetype at, uint *codePoint)
{
    const uchar lead = uchar(bytes.constData()[at]);
    int length = 0;
    uint value = 0;
    uint least = 0;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, value = lead & 0x1f, least = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, value = lead & 0x0f, least = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() - at < length)
        return 0;
    for (int index = 1; index < length; ++index) {
        const uchar continuation = uchar(bytes.constData()[at + index]);
        if ((continuation & 0xc0) != 0x80)
            return 0;
        value = value << 6 | (continuation & 0x3f);
    }
    if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;
    *codePoint = value;
    return length;
}

// The escape of one byte inside $'...'.
QString escaped(uchar byte)
{
    switch (byte) {
    case '\'':
        return QStringLiteral("\\'");
    case '\a':
        return QStringLiteral("\\a");
    case '\b':
        return QStringLiteral("\\b");
    case '\t':
        return QStringLiteral("\\t");
    case '\n':
        return QStringLiteral("\\n");
    case '\v':
        return QStringLiteral("\\v");
    case '\f':
        return QStringLiteral("\\f");
    case '\r':
        return QStringLiteral("\\r");
    default:
        return QStringLiteral("\\%1").arg(uint(byte), 3, 8, QLatin1Char('0'));
    }
}

} // namespace

QString printable(const QString &text)
{
    if (std::none_of(
            text.begin(), text.end(), [](QChar character) { return isControl(character.unicode()); }))
        return text;
    return printable(text.toUtf8());
}

QString printable(const QByteArray &bytes)
{
    enum class Part { None, Literal, Escapes };
    QString quoted;
    Part part = Part::None;
    bool anyEscape = false;
    for (qsizetype at = 0; at < bytes.size();) {
        uint codePoint = 0;
        const int length = utf8Character(bytes, at, &codePoint);
        // A control character, a quote or a byte of no character, byte by byte.
        const bool escape = length == 0 || isControl(codePoint) || codePoint == '\'';
        const int taken = std::max(length, 1);
        const Part wanted = escape ? Part::Escapes : Part::Literal;
        if (wanted != part) {
            if (part != Part::None)
                quoted += QLatin1Char('\'');
            quoted += escape ? QStringLiteral("$'") : QStringLiteral("'");
            part = wanted;
        }
        if (escape) {
            anyEscape = anyEscape || codePoint != '\'' || length == 0;
            for (int index = 0; index < taken; ++index)
                quoted += escaped(uchar(bytes.constData()[at + index]));
        } else {
            quoted += QString::fromUtf8(bytes.constData() + at, taken);
        }
        at += taken;
    }
    // Without anything to escape but quotes, the text is shown as it is.
    if (!anyEscape)
        return QString::fromUtf8(bytes);
    return quoted + QLatin1Char('\'');
}
