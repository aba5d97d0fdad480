#include "fuzzinput.h"

#include "messagelog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

QStringList FuzzInput::texts(const uint8_t *data, size_t size)
{
    // Copied, as the bytes need not be aligned for UTF-16 units.
    QString units(qsizetype(size / 2), Qt::Uninitialized);
    std::memcpy(units.data(), data, size_t(units.size()) * sizeof(QChar));
    return {QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)), units};
}

QStringList FuzzInput::fields(const QString &text)
{
    if (text.isEmpty())
        return {};
    return text.mid(1).split(text.at(0));
}

void FuzzInput::dropMessages()
{
    static const MessageLog dropped(MessageLog::Dropping);
}

void FuzzInput::require(bool condition, const char *property)
{
    if (condition)
        return;
    std::fprintf(stderr, "property does not hold: %s\n", property);
    std::abort();
}
