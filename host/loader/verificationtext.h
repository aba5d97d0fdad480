// SPDX-License-Identifier: MIT
#ifndef VERIFICATIONTEXT_H
#define VERIFICATIONTEXT_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVersionNumber>

// The verification text of a plugin library: the lines pattern, version,
// debug and buildkey, each "key=value" and each once, joined by single line
// feeds, with nothing after the last. The version is three decimal numbers
// as Qt writes them, the debug flag "true" or "false".
class VerificationText
{
public:
    // The text's first line as a plugin writes it: what a loader looks for
    // in the library file.
    static QByteArray firstLine();

    // Reads text strictly. On failure the text holds nothing and problem()
    // says why.
    bool parse(const QByteArray &text);
    QString problem() const;

    // The values of a parsed text.
    QVersionNumber version() const;
    bool isDebug() const;
    QByteArray buildKey() const;
    // The parsed text written again, its lines in their order.
    QByteArray text() const;

    // Why a host on Qt hostQt with build key hostBuildKey cannot load the
    // plugin, or empty when it can: a plugin fits when it was built with the
    // same Qt major version, a minor version not above the host's, and the
    // host's build key. As on Qt 4 for Linux, the patch level and the debug
    // flag do not matter.
    QString mismatchWith(const QVersionNumber &hostQt, const QByteArray &hostBuildKey) const;

private:
    enum class Key { Pattern, Version, Debug, BuildKey };

    bool fail(const QString &problem);

    QList<Key> m_order;
    QVersionNumber m_version;
    bool m_debug = false;
    QByteArray m_buildKey;
    QString m_problem;
};

#endif
