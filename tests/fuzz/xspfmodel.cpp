// SPDX-License-Identifier: MIT
#include "xspfmodel.h"

#include "entrymodel.h"

#include <QList>
#include <QUrl>
#include <QXmlStreamReader>

namespace {

const QString xspfNamespace = QStringLiteral("http://xspf.org/ns/0/");
const QString xmlNamespace = QStringLiteral("http://www.w3.org/XML/1998/namespace");

enum class Kind { Playlist, TrackList, Track, Location, Other };

struct Element
{
    Kind kind;
    QUrl base;
    bool hasLocation = false; // a track's
};

struct Location
{
    QString text;
    QUrl base;
};

QUrl baseOf(const QXmlStreamReader &reader, const QUrl &outer)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    if (!attributes.hasAttribute(xmlNamespace, QStringLiteral("base")))
        return outer;
    const QUrl base(attributes.value(xmlNamespace, QStringLiteral("base")).toString());
    return outer.isEmpty() ? base : outer.resolved(base);
}

bool isXspf(const QXmlStreamReader &reader, const char *name)
{
    return reader.namespaceUri() == xspfNamespace && reader.name() == QLatin1String(name);
}

// The kind of the element just started inside the open ones; an error is
// raised for one that makes the text no playlist.
Kind startedElement(QXmlStreamReader &reader, QList<Element> &open, bool &hasTrackList)
{
    if (open.isEmpty()) {
        const QString version = reader.attributes().value(QStringLiteral("version")).toString();
        if (!isXspf(reader, "playlist"))
            reader.raiseError(QStringLiteral("the root element is not an XSPF playlist"));
        else if (version != QLatin1String("0") && version != QLatin1String("1"))
            reader.raiseError(QStringLiteral("the playlist's version is neither 0 nor 1"));
        return Kind::Playlist;
    }
    Element &parent = open.last();
    if (parent.kind == Kind::Playlist && isXspf(reader, "trackList")) {
        if (hasTrackList)
            reader.raiseError(QStringLiteral("a second trackList"));
        hasTrackList = true;
        return Kind::TrackList;
    }
    if (parent.kind == Kind::TrackList && isXspf(reader, "track"))
        return Kind::Track;
    if (parent.kind == Kind::Track && !parent.hasLocation && isXspf(reader, "location")) {
        parent.hasLocation = true;
        return Kind::Location;
    }
    if (parent.kind == Kind::Location)
        reader.raiseError(QStringLiteral("Expected character data."));
    return Kind::Other;
}

void addLocation(QStringList &paths, const Location &location)
{
    const QUrl written(location.text);
    const QUrl url = location.base.isEmpty() ? written : location.base.resolved(written);
    if (url.scheme().isEmpty() || url.scheme() == QLatin1String("file"))
        EntryModel::addFileUrl(paths, url, location.text);
    else if (written.scheme().isEmpty())
        paths.append(url.toString(QUrl::FullyEncoded));
    else
        paths.append(location.text);
}

} // namespace

QStringList XSPFModel::decode(const QString &text)
{
    const QString document = text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
    if (document.trimmed().isEmpty())
        return QStringList();
    QXmlStreamReader reader(document);
    QList<Element> open;
    bool hasTrackList = false;
    QString locationText;
    QList<Location> locations;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QUrl outer = open.isEmpty() ? QUrl() : open.last().base;
            const Kind kind = startedElement(reader, open, hasTrackList);
            open.append({kind, baseOf(reader, outer)});
            locationText.clear();
            break;
        }
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            if (!open.isEmpty() && open.last().kind == Kind::Location)
                locationText += reader.text();
            break;
        case QXmlStreamReader::EndElement: {
            const Element closed = open.takeLast();
            if (closed.kind == Kind::Location) {
                if (locationText.trimmed().isEmpty())
                    reader.raiseError(QStringLiteral("an empty location"));
                locations.append({locationText.trimmed(), closed.base});
            }
            if (closed.kind == Kind::Playlist && !hasTrackList)
                reader.raiseError(QStringLiteral("no trackList in the playlist"));
            break;
        }
        default:
            break;
        }
    }
    if (reader.hasError()) {
        qWarning("Not a playlist: line %lld: %s", static_cast<long long>(reader.lineNumber()),
            qPrintable(reader.errorString()));
        return QStringList();
    }
    QStringList paths;
    for (const Location &location : locations)
        addLocation(paths, location);
    return paths;
}
