// SPDX-License-Identifier: MIT
#include "xspfplaylistformat.h"

#include "formatplugin.h"
#include "location.h"
#include "playlistentries.h"
#include "playlistoddities.h"
#include "playlisttext.h"

#include <QByteArray>
#include <QUrl>
#include <QXmlStreamWriter>

#include <expat.h>

#include <algorithm>
#include <climits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

const QLatin1String xspfNamespace("http://xspf.org/ns/0/");
const QLatin1String fileScheme("file");
// Expat names an element or attribute of a namespace "<namespace>\x01<name>":
// no XML name or namespace holds U+0001.
const char namespaceSeparator = '\x01';
const std::string_view xmlBase("http://www.w3.org/XML/1998/namespace\x01"
                               "base");

// Entities expand to at most ten times the text, and 64 MiB in all.
const float entityAmplification = 10.0F;
const qsizetype expansionLimit = qsizetype(64) << 20;

// XML readers refuse deeper documents; expat keeps a buffer for each open
// element, and a base for each xml:base in force, which are bounded so.
const size_t depthLimit = 1024;
const qsizetype baseLengthLimit = 4096;
// No path is longer, nor any stream's URL: longer locations name nothing,
// and are not kept.
const qsizetype locationLengthLimit = 65536;

// The kinds of oddity the reader reads past, each warned once.
enum Oddity : unsigned { NoNamespace, OtherNamespace, EmptyLocation, InvalidBase, LongLocation };

// A track's location as the playlist gives it, and the base URI in scope
// for it: an absolute URL, or a reference relative to the playlist's own
// location, the current directory, which is empty there.
struct TrackLocation
{
    QString text;
    QUrl base;
    EntryDetails details; // the track's title and duration
};

// The reference resolved against base. Against a relative base the paths
// are joined as the file system joins them, ".." kept: the system resolves
// it, through links as it finds them.
QUrl resolvedAgainst(const QUrl &base, const QUrl &reference)
{
    if (!reference.isRelative() || base.isEmpty())
        return reference;
    if (!base.isRelative())
        return base.resolved(reference);
    if (!reference.authority().isEmpty() || reference.path().startsWith(QLatin1Char('/')))
        return reference;
    QUrl joined = base;
    if (!reference.path().isEmpty()) {
        const QString basePath = base.path(QUrl::FullyEncoded);
        joined.setPath(
            basePath.left(basePath.lastIndexOf(QLatin1Char('/')) + 1) + reference.path(QUrl::FullyEncoded),
            QUrl::TolerantMode);
        joined.setQuery(reference.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    } else if (reference.hasQuery()) {
        joined.setQuery(reference.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    }
    joined.setFragment(reference.fragment(QUrl::FullyEncoded), QUrl::TolerantMode);
    return joined;
}

// The URL a location stands for, resolved against its base; a relative one
// is taken as a file: URL of a relative path.
QUrl resolved(const TrackLocation &location)
{
    QUrl url = resolvedAgainst(location.base, QUrl(location.text));
    if (url.scheme().isEmpty())
        url.setScheme(fileScheme);
    return url;
}

// Adds the entry a track's location names.
void addEntryOf(const TrackLocation &location, PlaylistEntries &entries)
{
    // A URL "scheme://..." names what it names in every format, whatever
    // Qt makes of it; only references resolve against the base.
    if (Location::isUrl(location.text)) {
        entries.addLocation(location.text, location.details);
        return;
    }
    const QUrl url = resolved(location);
    // A reference that resolves to no URL names no file either.
    if (url.scheme() == fileScheme || !url.isValid())
        entries.addFileUrl(url, location.text, location.details);
    else if (QUrl(location.text).isRelative())
        entries.addStream(url.toString(QUrl::FullyEncoded), location.text, location.details);
    else
        entries.addStream(location.text, location.text, location.details);
}

// Whether an xml:base names no base: Qt cannot read it as a URI reference,
// or it gives a scheme that needs a host an empty one ("http://").
bool isInvalidBase(const QUrl &base, const QString &text)
{
    if (!base.isValid())
        return true;
    return !base.scheme().isEmpty() && base.scheme() != fileScheme && base.host().isEmpty()
        && text.mid(base.scheme().size() + 1).startsWith(QLatin1String("//"));
}

// The length of the text in UTF-8 as QString::toUtf8 writes it, without
// writing it: a surrogate without its pair is written as one "?".
qsizetype utf8Length(QStringView text)
{
    qsizetype length = 0;
    qsizetype surrogates = 0;
    for (const QChar character : text) {
        const char16_t code = character.unicode();
        length += code < 0x80 ? 1 : code < 0x800 ? 2 : 3;
        surrogates += QChar::isSurrogate(code) ? 1 : 0;
    }
    if (surrogates == 0)
        return length;
    // Counted at three bytes a unit: a pair is four bytes, a lone
    // surrogate one.
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (!text[index].isSurrogate())
            continue;
        length -= 2;
        if (text[index].isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate())
            ++index;
    }
    return length;
}

// Reads the parts of an XSPF document that name its entries with expat,
// whose limits keep entity expansion bounded and whose attributes cost
// linear time, and stops at the first thing that makes it no XSPF playlist,
// with the reason.
class XspfReader
{
public:
    // Adds each track's entry to entries as it is read, with its title and
    // duration where they keep them.
    XspfReader(QStringView text, PlaylistEntries &entries)
        : m_parser(XML_ParserCreateNS("UTF-8", namespaceSeparator))
        , m_entries(entries)
    {
        if (!m_parser)
            throw std::bad_alloc();
        const qsizetype bytes = utf8Length(text);
        m_expansionLeft = std::min(expansionLimit, qsizetype(entityAmplification * float(bytes))) + bytes;
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, started, ended);
        XML_SetCharacterDataHandler(m_parser, characters);
        XML_SetBillionLaughsAttackProtectionMaximumAmplification(m_parser, entityAmplification);
        XML_SetBillionLaughsAttackProtectionActivationThreshold(m_parser, 0);
        // The text goes to expat in UTF-8 a piece at a time, rather than as
        // a copy of the whole; a piece ends before a surrogate pair that it
        // would split.
        const qsizetype piece = 1 << 16;
        for (qsizetype start = 0; m_problem.isEmpty();) {
            qsizetype length = std::min(piece, text.size() - start);
            if (start + length < text.size() && text[start + length - 1].isHighSurrogate())
                --length;
            const QByteArray utf8 = text.mid(start, length).toUtf8();
            start += length;
            const bool isLast = start == text.size();
            if (XML_Parse(m_parser, utf8.constData(), int(utf8.size()), isLast ? XML_TRUE : XML_FALSE)
                != XML_STATUS_OK) {
                if (m_problem.isEmpty())
                    failWithExpat();
            } else if (isLast) {
                if (!m_hasTrackList)
                    fail("no trackList in the playlist");
                break;
            }
        }
    }
    ~XspfReader() { XML_ParserFree(m_parser); }
    XspfReader(const XspfReader &) = delete;
    XspfReader &operator=(const XspfReader &) = delete;

    // Warns what the reader read past.
    void warnOddities() const { m_oddities.warn(); }

    // Why the text is no playlist, with the line; empty when it is one.
    QString problem() const { return m_problem; }

private:
    enum class Kind { Playlist, TrackList, Track, Location, Title, Duration, Other };

    struct Element
    {
        Kind kind;
        QUrl base;
    };

    static void XMLCALL started(void *data, const XML_Char *name, const XML_Char **attributes)
    {
        static_cast<XspfReader *>(data)->start(name, attributes);
    }
    static void XMLCALL ended(void *data, const XML_Char *) { static_cast<XspfReader *>(data)->end(); }
    static void XMLCALL characters(void *data, const XML_Char *text, int length)
    {
        static_cast<XspfReader *>(data)->addCharacters(text, length);
    }

    qsizetype line() const { return qsizetype(XML_GetCurrentLineNumber(m_parser)); }

    void fail(const char *reason)
    {
        m_problem = QString::fromLatin1("line %1: %2").arg(line()).arg(QLatin1String(reason));
        XML_StopParser(m_parser, XML_FALSE);
    }

    void failWithExpat()
    {
        const XML_Error error = XML_GetErrorCode(m_parser);
        if (error == XML_ERROR_AMPLIFICATION_LIMIT_BREACH)
            return fail("its entities expand too far");
        fail(XML_ErrorString(error));
    }

    // The XSPF element name stands for: one of the root's namespace, or
    // Other.
    Kind kindOf(std::string_view name, Kind parent) const
    {
        if (name.compare(0, m_namespace.size(), m_namespace) != 0)
            return Kind::Other;
        const std::string_view local = name.substr(m_namespace.size());
        if (parent == Kind::Playlist && local == "trackList")
            return Kind::TrackList;
        if (parent == Kind::TrackList && local == "track")
            return Kind::Track;
        if (parent == Kind::Track && !m_trackDone && local == "location")
            return Kind::Location;
        if (parent == Kind::Track && m_entries.keepsDetails() && local == "title")
            return Kind::Title;
        if (parent == Kind::Track && m_entries.keepsDetails() && local == "duration")
            return Kind::Duration;
        return Kind::Other;
    }

    void start(const XML_Char *name, const XML_Char **attributes)
    {
        if (!m_problem.isEmpty())
            return;
        const std::string_view qualified(name);
        Kind kind = Kind::Other;
        if (m_open.empty()) {
            kind = Kind::Playlist;
            if (!startPlaylist(qualified, attributes))
                return;
        } else {
            const Kind parent = m_open.back().kind;
            if (parent == Kind::Location)
                return fail("an element inside a location");
            if (m_open.size() == depthLimit)
                return fail("its elements nest too deep");
            kind = kindOf(qualified, parent);
        }
        if (kind == Kind::TrackList) {
            if (m_hasTrackList)
                return fail("a second trackList");
            m_hasTrackList = true;
        }
        if (kind == Kind::Track) {
            m_trackDone = false;
            m_track = TrackLocation();
        }
        if (kind == Kind::Location || kind == Kind::Title || kind == Kind::Duration) {
            m_text.clear();
            m_textTooLong = false;
        }
        m_open.push_back({kind, baseInside(m_open.empty() ? QUrl() : m_open.back().base, attributes)});
    }

    bool startPlaylist(std::string_view qualified, const XML_Char **attributes)
    {
        const size_t separator = qualified.find(namespaceSeparator);
        const bool hasNamespace = separator != std::string_view::npos;
        const std::string_view local = hasNamespace ? qualified.substr(separator + 1) : qualified;
        if (local != "playlist") {
            fail("the root element is not an XSPF playlist");
            return false;
        }
        if (!hasNamespace) {
            m_oddities.note(
                NoNamespace, line(), QString::fromLatin1("the playlist has no namespace, read as XSPF's"));
        } else {
            m_namespace = std::string(qualified.substr(0, separator + 1));
            const std::string_view space = qualified.substr(0, separator);
            if (space != std::string_view(xspfNamespace.data(), size_t(xspfNamespace.size())))
                m_oddities.note(OtherNamespace, line(),
                    QLatin1String("the playlist's namespace is ")
                        + QString::fromUtf8(space.data(), qsizetype(space.size()))
                        + QLatin1String(", read as XSPF's"));
        }
        const XML_Char *version = nullptr;
        for (const XML_Char **attribute = attributes; *attribute; attribute += 2) {
            if (qstrcmp(attribute[0], "version") == 0)
                version = attribute[1];
        }
        if (!version || (qstrcmp(version, "0") != 0 && qstrcmp(version, "1") != 0)) {
            fail("the playlist's version is neither 0 nor 1");
            return false;
        }
        return true;
    }

    // The base URI inside the element: its xml:base resolved against the
    // base around it. One that names no base, or resolves to more than
    // baseLengthLimit characters, is warned, and the playlist's own location
    // taken.
    QUrl baseInside(const QUrl &outer, const XML_Char **attributes)
    {
        for (const XML_Char **attribute = attributes; *attribute; attribute += 2) {
            if (xmlBase != attribute[0])
                continue;
            const QString text = QString::fromUtf8(attribute[1]);
            const QUrl base = text.size() > baseLengthLimit ? QUrl() : QUrl(text);
            const QUrl resolvedBase = resolvedAgainst(outer, base);
            if (text.size() > baseLengthLimit || isInvalidBase(base, text)
                || resolvedBase.toString(QUrl::FullyEncoded).size() > baseLengthLimit) {
                m_oddities.note(InvalidBase, line(),
                    QLatin1String("xml:base \"") + text
                        + QLatin1String("\" names no base, the playlist's own location taken"));
                return QUrl();
            }
            return resolvedBase;
        }
        return outer;
    }

    void addCharacters(const XML_Char *text, int length)
    {
        if (!m_problem.isEmpty())
            return;
        m_expansionLeft -= length;
        if (m_expansionLeft < 0)
            return fail("its entities expand too far");
        if (m_open.empty() || !holdsText(m_open.back().kind))
            return;
        m_textTooLong = m_textTooLong || m_text.size() + length > locationLengthLimit;
        if (!m_textTooLong)
            m_text.append(text, length);
    }

    void end()
    {
        if (!m_problem.isEmpty() || m_open.empty())
            return;
        const Element closed = m_open.back();
        m_open.pop_back();
        if (closed.kind == Kind::Track) {
            if (!m_track.text.isEmpty())
                addEntryOf(m_track, m_entries);
            return;
        }
        if (closed.kind == Kind::Title || closed.kind == Kind::Duration) {
            const QString text = m_textTooLong ? QString() : QString::fromUtf8(m_text).trimmed();
            bool ok = false;
            const qint64 milliseconds = text.toLongLong(&ok);
            if (closed.kind == Kind::Title && !text.isEmpty())
                m_track.details.title = text;
            else if (closed.kind == Kind::Duration && ok && milliseconds >= 1000)
                m_track.details.length = int(std::min<qint64>(milliseconds / 1000, INT_MAX));
            return;
        }
        if (closed.kind != Kind::Location)
            return;
        m_trackDone = true;
        const QString location = QString::fromUtf8(m_text).trimmed();
        if (m_textTooLong)
            m_oddities.note(LongLocation, line(),
                QString::fromLatin1("a location of more than %1 bytes, its track passed over")
                    .arg(locationLengthLimit));
        else if (location.isEmpty())
            m_oddities.note(
                EmptyLocation, line(), QString::fromLatin1("an empty location, its track passed over"));
        else {
            m_track.text = location;
            m_track.base = closed.base;
        }
    }

    static bool holdsText(Kind kind)
    {
        return kind == Kind::Location || kind == Kind::Title || kind == Kind::Duration;
    }

    XML_Parser m_parser;
    PlaylistEntries &m_entries;
    PlaylistOddities m_oddities;
    // The root's namespace and separator: the elements of XSPF's.
    std::string m_namespace;
    std::vector<Element> m_open;
    bool m_hasTrackList = false;
    // Whether the current track's first location was read.
    bool m_trackDone = false;
    QByteArray m_text;
    bool m_textTooLong = false;
    qsizetype m_expansionLeft = 0;
    // The track being read.
    TrackLocation m_track;
    QString m_problem;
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
        // XML reads a CR in text as LF.
        return isXmlText(path) && path.trimmed() == path && !path.contains(QLatin1Char('\r')) ? path
                                                                                              : QString();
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
    return Location::localPath(resolved({location, QUrl(), {}})) == stored ? location : QString();
}

// Gathers the text's entries, and warns what it reads past; false, warned,
// for a text that is no playlist.
bool gather(const QString &contents, PlaylistEntries &entries)
{
    const QStringView text = PlaylistText::withoutByteOrderMark(contents);
    if (text.trimmed().isEmpty())
        return false;
    const XspfReader reader(text, entries);
    if (!reader.problem().isEmpty()) {
        qWarning("Not a playlist: %s", qPrintable(reader.problem()));
        return false;
    }
    reader.warnOddities();
    return true;
}

} // namespace

PLAYLIST_FORMAT_PLUGIN(XSPFPlaylistFormat, "xspf")

QStringList XSPFPlaylistFormat::decode(const QString &contents)
{
    return PlaylistEntries::decoded(contents, gather);
}

QList<PlaylistEntry> XSPFPlaylistFormat::readEntries(const QString &contents)
{
    return PlaylistEntries::read(contents, gather);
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
