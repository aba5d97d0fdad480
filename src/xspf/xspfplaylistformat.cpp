// SPDX-License-Identifier: MIT
#include "xspfplaylistformat.h"

#include "formatplugin.h"
#include "location.h"
#include "playlistentries.h"
#include "playlisttext.h"

#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <vector>

namespace {

const QLatin1String xspfNamespace("http://xspf.org/ns/0/");
const QLatin1String xmlNamespace("http://www.w3.org/XML/1998/namespace");
const QLatin1String fileScheme("file");

// A track's location as the playlist gives it, and the base URI in scope
// for it.
struct TrackLocation
{
    QString text;
    QUrl base;
};

// The URL a location stands for, resolved against its base when it is
// relative; a relative reference that no base makes a URL is taken as a
// file: URL of a relative path.
QUrl resolved(const TrackLocation &location)
{
    QUrl url(location.text);
    if (url.isRelative() && !location.base.isEmpty())
        url = location.base.resolved(url);
    if (url.scheme().isEmpty())
        url.setScheme(fileScheme);
    return url;
}

// Reads the parts of an XSPF document that name its entries, and stops at
// the first thing that makes it no XSPF playlist, with the reason as the
// stream reader's error.
class XspfReader
{
public:
    explicit XspfReader(const QString &text)
        : m_reader(text)
    {
        readPlaylist();
        // Whatever follows the playlist must still be well-formed.
        while (!m_reader.atEnd())
            m_reader.readNext();
    }

    // Why the text is no playlist, with the line; empty when it is one.
    QString problem() const
    {
        if (!m_reader.hasError())
            return QString();
        return QString::fromLatin1("line %1: %2").arg(m_reader.lineNumber()).arg(m_reader.errorString());
    }

    const std::vector<TrackLocation> &locations() const { return m_locations; }

private:
    bool isXspfElement(QLatin1String name) const
    {
        return m_reader.namespaceUri() == xspfNamespace && m_reader.name() == name;
    }

    // The base URI inside the current element: its xml:base resolved
    // against the base around it.
    QUrl baseInside(const QUrl &outer) const
    {
        const QXmlStreamAttributes attributes = m_reader.attributes();
        if (!attributes.hasAttribute(xmlNamespace, QLatin1String("base")))
            return outer;
        const QUrl base(attributes.value(xmlNamespace, QLatin1String("base")).toString());
        return outer.isEmpty() ? base : outer.resolved(base);
    }

    void fail(const char *reason) { m_reader.raiseError(QString::fromLatin1(reason)); }

    void readPlaylist()
    {
        // A document without an element is no well-formed XML: the reader
        // says so itself.
        if (!m_reader.readNextStartElement())
            return;
        if (!isXspfElement(QLatin1String("playlist")))
            return fail("the root element is not an XSPF playlist");
        const QString version = m_reader.attributes().value(QLatin1String("version")).toString();
        if (version != QLatin1String("1") && version != QLatin1String("0"))
            return fail("the playlist's version is neither 0 nor 1");
        const QUrl base = baseInside(QUrl());
        bool hasTrackList = false;
        while (m_reader.readNextStartElement()) {
            if (!isXspfElement(QLatin1String("trackList"))) {
                m_reader.skipCurrentElement();
            } else if (hasTrackList) {
                return fail("a second trackList");
            } else {
                hasTrackList = true;
                readTrackList(baseInside(base));
            }
        }
        if (!m_reader.hasError() && !hasTrackList)
            fail("no trackList in the playlist");
    }

    void readTrackList(const QUrl &base)
    {
        while (m_reader.readNextStartElement()) {
            if (isXspfElement(QLatin1String("track")))
                readTrack(baseInside(base));
            else
                m_reader.skipCurrentElement();
        }
    }

    // Takes the track's first location: any further ones are alternatives
    // for players that cannot use the first.
    void readTrack(const QUrl &base)
    {
        bool hasLocation = false;
        while (m_reader.readNextStartElement()) {
            if (hasLocation || !isXspfElement(QLatin1String("location"))) {
                m_reader.skipCurrentElement();
                continue;
            }
            const QUrl locationBase = baseInside(base);
            const QString text = m_reader.readElementText().trimmed();
            if (m_reader.hasError())
                return;
            if (text.isEmpty())
                return fail("an empty location");
            m_locations.push_back({text, locationBase});
            hasLocation = true;
        }
    }

    QXmlStreamReader m_reader;
    std::vector<TrackLocation> m_locations;
};

// The length in UTF-16 units of the character at index, 2 for a pair, or 0
// when XML 1.0 cannot hold it.
qsizetype xmlCharacterLength(QStringView text, qsizetype index)
{
    const char16_t code = text[index].unicode();
    if (QChar::isHighSurrogate(code))
        return index + 1 < text.size() && text[index + 1].isLowSurrogate() ? 2 : 0;
    if (code < 0x20)
        return code == u'\t' || code == u'\n' || code == u'\r' ? 1 : 0;
    return QChar::isLowSurrogate(code) || code == 0xFFFE || code == 0xFFFF ? 0 : 1;
}

bool isXmlText(QStringView text)
{
    for (qsizetype index = 0; index < text.size();) {
        const qsizetype length = xmlCharacterLength(text, index);
        if (length == 0)
            return false;
        index += length;
    }
    return true;
}

// The title with each character XML cannot hold replaced by U+FFFD: a
// title is only shown, so it is mended, not refused.
QString xmlTitle(QString title)
{
    if (isXmlText(title))
        return title;
    QChar *const characters = title.data();
    for (qsizetype index = 0; index < title.size();) {
        const qsizetype length = xmlCharacterLength(title, index);
        if (length == 0)
            characters[index] = QChar(QChar::ReplacementCharacter);
        index += std::max<qsizetype>(length, 1);
    }
    return title;
}

// The location that names path and reads back as it, or a null string
// when there is none.
QString locationOf(const QString &path)
{
    if (Location::isUrl(path))
        return isXmlText(path) && path.trimmed() == path ? path : QString();
    if (path.isEmpty())
        return QString();
    QString stored = path;
    QUrl url;
    if (path.startsWith(QLatin1Char('/'))) {
        url = QUrl::fromLocalFile(path);
    } else {
        // A colon before the first "/" would make the name a scheme.
        const qsizetype colon = path.indexOf(QLatin1Char(':'));
        const qsizetype slash = path.indexOf(QLatin1Char('/'));
        if (colon >= 0 && (slash < 0 || colon < slash))
            stored.prepend(QLatin1String("./"));
        url.setPath(stored, QUrl::DecodedMode);
    }
    const QString location = url.toString(QUrl::FullyEncoded);
    return Location::localPath(resolved({location, QUrl()})) == stored ? location : QString();
}

} // namespace

PLAYLIST_FORMAT_PLUGIN(XSPFPlaylistFormat, "xspf")

QStringList XSPFPlaylistFormat::decode(const QString &contents)
{
    const QStringView text = PlaylistText::withoutByteOrderMark(contents);
    if (text.trimmed().isEmpty())
        return QStringList();
    const XspfReader reader(text.toString());
    if (!reader.problem().isEmpty()) {
        qWarning("Not a playlist: %s", qPrintable(reader.problem()));
        return QStringList();
    }
    PlaylistEntries entries;
    for (const TrackLocation &location : reader.locations()) {
        const QUrl url = resolved(location);
        if (url.scheme() == fileScheme)
            entries.addFileUrl(url, location.text);
        else if (QUrl(location.text).isRelative())
            entries.addStream(url.toString(QUrl::FullyEncoded));
        else
            entries.addStream(location.text);
    }
    return entries.resolve();
}

QString XSPFPlaylistFormat::encode(const QList<MediaFile *> &files)
{
    QString text;
    QXmlStreamWriter writer(&text);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QLatin1String("playlist"));
    writer.writeDefaultNamespace(xspfNamespace);
    writer.writeAttribute(QLatin1String("version"), QLatin1String("1"));
    writer.writeStartElement(QLatin1String("trackList"));
    FormatPlugin::writeStorable(
        files, "an XSPF", locationOf, [&](const MediaFile &file, const QString &location, qsizetype) {
            writer.writeStartElement(QLatin1String("track"));
            writer.writeTextElement(QLatin1String("location"), location);
            const QString title = xmlTitle(file.title());
            if (!title.isEmpty())
                writer.writeTextElement(QLatin1String("title"), title);
            if (file.length() > 0)
                writer.writeTextElement(
                    QLatin1String("duration"), QString::number(qint64(file.length()) * 1000));
            writer.writeEndElement();
        });
    writer.writeEndDocument();
    return text;
}
