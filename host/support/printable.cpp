#include "printable.h"

#include <algorithm>

namespace {

// The control characters (category Cc): C0, DEL and C1.
bool isControl(QChar character)
{
    const char16_t unit = character.unicode();
    return unit < 0x20 || (unit >= 0x7f && unit <= 0x9f);
}

// The escape of one character inside $'...'.
QString escaped(QChar character)
{
    switch (character.unicode()) {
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
        break;
    }
    // Other control characters as the octal values of their UTF-8 bytes.
    QString octal;
    for (const char byte : QString(character).toUtf8())
        octal += QStringLiteral("\\%1").arg(uint(uchar(byte)), 3, 8, QLatin1Char('0'));
    return octal;
}

} // namespace

QString printable(const QString &text)
{
    if (std::none_of(text.begin(), text.end(), isControl))
        return text;
    enum class Part { None, Literal, Escapes };
    QString quoted;
    Part part = Part::None;
    for (const QChar character : text) {
        const bool escape = isControl(character) || character == QLatin1Char('\'');
        const Part wanted = escape ? Part::Escapes : Part::Literal;
        if (wanted != part) {
            if (part != Part::None)
                quoted += QLatin1Char('\'');
            quoted += escape ? QStringLiteral("$'") : QStringLiteral("'");
            part = wanted;
        }
        if (escape)
            quoted += escaped(character);
        else
            quoted += character;
    }
    return quoted + QLatin1Char('\'');
}
