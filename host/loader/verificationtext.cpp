// SPDX-License-Identifier: MIT
#include "verificationtext.h"

#include "printable.h"

#include <algorithm>
#include <array>

namespace {

const QByteArray patternValue = QByteArrayLiteral("QT_PLUGIN_VERIFICATION_DATA");
// The order must match enum Key: parse() turns an index here into a Key, and text() turns it back.
const std::array<QByteArray, 4> keyNames{QByteArrayLiteral("pattern"), QByteArrayLiteral("version"),
    QByteArrayLiteral("debug"), QByteArrayLiteral("buildkey")};

// A decimal number as Qt writes its version: digits without a leading zero,
// small enough for QVersionNumber's int.
bool isDecimalNumber(const QByteArray &part)
{
    // Nine digits give at most 999999999, below the int limit of 2147483647, so the later toInt()
    // cannot overflow. "0" passes, "05" does not.
    if (part.isEmpty() || part.size() > 9 || (part.size() > 1 && part.startsWith('0')))
        return false;
    for (const char digit : part) {
        if (digit < '0' || digit > '9')
            return false;
    }
    return true;
}

} // namespace

QByteArray VerificationText::firstLine()
{
    return keyNames[0] + '=' + patternValue;
}

bool VerificationText::parse(const QByteArray &text)
{
    *this = VerificationText();
    // split() keeps empty parts, so a line feed at the end leaves an empty last line and is
    // refused, as is an empty text.
    for (const QByteArray &line : text.split('\n')) {
        if (line.isEmpty())
            return fail(QStringLiteral("the verification text has an empty line"));
        // The first "=" separates, so a value may itself contain "=". A line without one gives -1
        // and is refused below, before its value is used.
        const auto separator = line.indexOf('=');
        const QByteArray name = line.left(separator);
        const QByteArray value = line.mid(separator + 1);
        const auto known = std::find(keyNames.begin(), keyNames.end(), name);
        if (separator < 0 || known == keyNames.end())
            return fail(
                QStringLiteral("the verification text has the unknown line \"%1\"").arg(printable(line)));
        const auto key = Key(known - keyNames.begin());
        // Refusing repeats keeps each key in m_order once, so text() writes no line twice.
        if (m_order.contains(key))
            return fail(
                QStringLiteral("the verification text has the key %1 twice").arg(QLatin1String(name)));
        m_order.append(key);

        switch (key) {
        case Key::Pattern:
            if (value != patternValue)
                return fail(QStringLiteral("the verification text lacks the pattern %1")
                                .arg(QLatin1String(patternValue)));
            break;
        case Key::Version: {
            const QList<QByteArray> parts = value.split('.');
            if (parts.size() != 3 || !std::all_of(parts.begin(), parts.end(), isDecimalNumber))
                return fail(
                    QStringLiteral("the verification text's version \"%1\" is not three decimal numbers")
                        .arg(printable(value)));
            m_version = QVersionNumber(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
            break;
        }
        case Key::Debug:
            if (value != "true" && value != "false")
                return fail(
                    QStringLiteral("the verification text's debug value \"%1\" is neither true nor false")
                        .arg(printable(value)));
            m_debug = value == "true";
            break;
        case Key::BuildKey:
            // Any value is taken, even an empty one; only mismatchWith() judges it.
            m_buildKey = value;
            break;
        }
    }
    // Known keys, no repeats and none missing together mean that a successful parse leaves exactly
    // four entries in m_order.
    if (!m_order.contains(Key::Pattern))
        return fail(
            QStringLiteral("the verification text lacks the pattern %1").arg(QLatin1String(patternValue)));
    for (const Key key : {Key::Version, Key::Debug, Key::BuildKey}) {
        if (!m_order.contains(key))
            return fail(QStringLiteral("the verification text lacks the key %1")
                            .arg(QLatin1String(keyNames[int(key)])));
    }
    return true;
}

QString VerificationText::problem() const
{
    return m_problem;
}

QVersionNumber VerificationText::version() const
{
    return m_version;
}

bool VerificationText::isDebug() const
{
    return m_debug;
}

QByteArray VerificationText::buildKey() const
{
    return m_buildKey;
}

// Rebuilds the lines from the parsed values in the order of m_order. The result equals the parsed
// text because parse() takes only one spelling of each value. After a failed parse m_order is
// empty, and so is the result.
QByteArray VerificationText::text() const
{
    QList<QByteArray> lines;
    for (const Key key : m_order) {
        QByteArray value;
        switch (key) {
        case Key::Pattern:
            value = patternValue;
            break;
        case Key::Version:
            // Without leading zeros in the parts, the numbers print as they were read: "5.15.2"
            // becomes 5, 15 and 2, then "5.15.2" again.
            value = m_version.toString().toLatin1();
            break;
        case Key::Debug:
            value = m_debug ? "true" : "false";
            break;
        case Key::BuildKey:
            value = m_buildKey;
            break;
        }
        lines.append(keyNames[int(key)] + '=' + value);
    }
    return lines.join('\n');
}

QString VerificationText::mismatchWith(const QVersionNumber &hostQt, const QByteArray &hostBuildKey) const
{
    // On a host with Qt 5.15, a plugin built with 5.12.9 passes, while 5.16.0 fails on the minor
    // version and 6.2.0 on the major one.
    if (m_version.majorVersion() != hostQt.majorVersion() || m_version.minorVersion() > hostQt.minorVersion())
        return QStringLiteral("built with Qt %1, which this host's Qt %2 cannot load")
            .arg(m_version.toString(), hostQt.toString());
    // The keys are compared byte for byte, letter case included.
    if (m_buildKey != hostBuildKey)
        return QStringLiteral("build key \"%1\" is not this host's \"%2\"")
            .arg(printable(m_buildKey), printable(hostBuildKey));
    return QString();
}

// Clears what parse() had stored so far, so no half-read values remain. The problem is set after
// the reset, which would otherwise erase it, and the false result lets parse() return the call
// directly.
bool VerificationText::fail(const QString &problem)
{
    *this = VerificationText();
    m_problem = problem;
    return false;
}
