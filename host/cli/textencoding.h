// SPDX-License-Identifier: MIT
#ifndef TEXTENCODING_H
#define TEXTENCODING_H

#include <QByteArray>
#include <QString>

// A character encoding that the system's iconv knows by name, as a legacy
// code page that a playlist is read or written in (Windows-1252,
// ISO-8859-15...).
class TextEncoding
{
public:
    explicit TextEncoding(const QString &name);

    // Whether iconv knows the name.
    static bool isKnown(const QString &name);
    QString name() const;

    // The text of the bytes; false where they are no text in the encoding.
    bool decode(const QByteArray &bytes, QString *text) const;
    // The bytes of the text; false where the encoding cannot hold one of its
    // characters.
    bool encode(const QString &text, QByteArray *bytes) const;

private:
    QString m_name;
};

#endif
