// SPDX-License-Identifier: MIT
#include "textencoding.h"

#include <cerrno>

#include <iconv.h>

namespace {

const char *const utf8Name = "UTF-8";

// Converts all the bytes from one encoding to the other; false on a
// sequence that the source does not define or the target cannot hold.
bool convert(const char *to, const char *from, const QByteArray &input, QByteArray *output)
{
    const iconv_t converter = ::iconv_open(to, from);
    if (converter == iconv_t(-1))
        return false;
    QByteArray converted;
    char *in = const_cast<char *>(input.constData());
    size_t inLeft = size_t(input.size());
    bool converts = true;
    // A byte becomes at most four bytes in UTF-8, and a UTF-8 character
    // of up to four bytes at most four bytes in any code page.
    QByteArray buffer(qsizetype(qMin<size_t>(inLeft * 4 + 16, size_t(1) << 20)), Qt::Uninitialized);
    for (bool flushing = false;;) {
        char *out = buffer.data();
        size_t outLeft = size_t(buffer.size());
        const size_t result = flushing ? ::iconv(converter, nullptr, nullptr, &out, &outLeft)
                                       : ::iconv(converter, &in, &inLeft, &out, &outLeft);
        converted.append(buffer.constData(), buffer.size() - qsizetype(outLeft));
        if (result == size_t(-1) && errno == E2BIG)
            continue;
        if (result == size_t(-1) || (!flushing && inLeft > 0)) {
            converts = false;
            break;
        }
        if (flushing)
            break;
        flushing = true;
    }
    ::iconv_close(converter);
    if (converts)
        *output = converted;
    return converts;
}

} // namespace

TextEncoding::TextEncoding(const QString &name)
    : m_name(name)
{}

bool TextEncoding::isKnown(const QString &name)
{
    // iconv takes an empty name for the locale's encoding.
    if (name.isEmpty())
        return false;
    const iconv_t converter = ::iconv_open(utf8Name, name.toLatin1().constData());
    if (converter == iconv_t(-1))
        return false;
    ::iconv_close(converter);
    return true;
}

QString TextEncoding::name() const
{
    return m_name;
}

bool TextEncoding::decode(const QByteArray &bytes, QString *text) const
{
    QByteArray utf8;
    if (!convert(utf8Name, m_name.toLatin1().constData(), bytes, &utf8))
        return false;
    *text = QString::fromUtf8(utf8.constData(), int(utf8.size()));
    return true;
}

bool TextEncoding::encode(const QString &text, QByteArray *bytes) const
{
    return convert(m_name.toLatin1().constData(), utf8Name, text.toUtf8(), bytes);
}
