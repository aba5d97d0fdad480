#include "playlistfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>
#include <vector>

namespace {

const QByteArray utf32LittleEndianMark("\xFF\xFE\0\0", 4);
const QByteArray utf32BigEndianMark("\0\0\xFE\xFF", 4);
const QByteArray utf16LittleEndianMark("\xFF\xFE");
const QByteArray utf16BigEndianMark("\xFE\xFF");

// Qt's decoders take the byte order from the mark and drop it. The units are
// copied first, as the bytes need not be aligned for them; a unit cut short
// at the end is left out.
template <typename Unit, typename Decoder> QString decodeUnits(const QByteArray &bytes, Decoder decoder)
{
    std::vector<Unit> units(size_t(bytes.size()) / sizeof(Unit));
    std::memcpy(units.data(), bytes.constData(), units.size() * sizeof(Unit));
    return decoder(units.data(), qsizetype(units.size()));
}

QString textOf(const QByteArray &bytes)
{
    // The UTF-32 marks first: the little-endian one begins like UTF-16's.
    if (bytes.startsWith(utf32LittleEndianMark) || bytes.startsWith(utf32BigEndianMark))
        return decodeUnits<char32_t>(
            bytes, [](const char32_t *units, qsizetype size) { return QString::fromUcs4(units, size); });
    if (bytes.startsWith(utf16LittleEndianMark) || bytes.startsWith(utf16BigEndianMark))
        return decodeUnits<char16_t>(
            bytes, [](const char16_t *units, qsizetype size) { return QString::fromUtf16(units, size); });
    // With the size: Qt 5 would stop at the first NUL byte.
    return QString::fromUtf8(bytes.constData(), int(bytes.size()));
}

} // namespace

bool PlaylistFile::read(const QString &path, QString *text, QString *errorString)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        *errorString = QStringLiteral("cannot read playlist %1: no such file").arg(path);
        return false;
    }
    // A FIFO would block, and a device need not end.
    if (!info.isFile()) {
        *errorString = QStringLiteral("cannot read playlist %1: not a regular file").arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *errorString = QStringLiteral("cannot read playlist %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *errorString = QStringLiteral("cannot read playlist %1: %2").arg(path, file.errorString());
        return false;
    }
    *text = textOf(bytes);
    return true;
}

bool PlaylistFile::write(const QString &path, const QString &text, QString *errorString)
{
    // Saving over a FIFO or a device would replace it with a regular file.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        *errorString = QStringLiteral("cannot write playlist %1: not a regular file").arg(path);
        return false;
    }
    // A failed write leaves the old playlist as it was, never half written.
    // Unbuffered: commit() does not notice when flushing its buffer fails,
    // and would put an empty or partial file in place of the old one.
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(bytes) != bytes.size()
        || !file.commit()) {
        *errorString = QStringLiteral("cannot write playlist %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
