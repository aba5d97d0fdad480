// SPDX-License-Identifier: MIT
#include "xspfplaylistformat.h"

#include "formatplugin.h"
#include "location.h"
#include "playlistentries.h"
#include "playlistoddities.h"
#include "playlisttext.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <expat.h>

#include <algorithm>
#include <climits>
#include <map>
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

// The value of the attributes' xml:base, or null.
const XML_Char *xmlBaseOf(const XML_Char **attributes)
{
    for (const XML_Char **attribute = attributes; *attribute; attribute += 2) {
        if (xmlBase == attribute[0])
            return attribute[1];
    }
    return nullptr;
}

// The base URI inside an element of the attributes: its xml:base, held in
// text, resolved against the base around it. One that names no base, or
// resolves to more than baseLengthLimit characters, gives the playlist's
// own location, and named false.
QUrl xmlBaseInside(const QUrl &outer, const XML_Char **attributes, QString *text, bool *named)
{
    const XML_Char *given = xmlBaseOf(attributes);
    if (!given)
        return outer;
    *text = QString::fromUtf8(given);
    const QUrl base = text->size() > baseLengthLimit ? QUrl() : QUrl(*text);
    const QUrl resolvedBase = resolvedAgainst(outer, base);
    *named = text->size() <= baseLengthLimit && !isInvalidBase(base, *text)
        && resolvedBase.toString(QUrl::FullyEncoded).size() <= baseLengthLimit;
    return *named ? resolvedBase : QUrl();
}

// Makes an expat parser of names in namespaces with the reader's limits on
// entity expansion.
XML_Parser xspfParser()
{
    XML_Parser parser = XML_ParserCreateNS("UTF-8", namespaceSeparator);
    if (!parser)
        throw std::bad_alloc();
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, entityAmplification);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, 0);
    return parser;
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
        : m_parser(xspfParser())
        , m_entries(entries)
    {
        const qsizetype bytes = utf8Length(text);
        m_expansionLeft = std::min(expansionLimit, qsizetype(entityAmplification * float(bytes))) + bytes;
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, started, ended);
        XML_SetCharacterDataHandler(m_parser, characters);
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
        QString text;
        bool named = true;
        const QUrl base = xmlBaseInside(outer, attributes, &text, &named);
        if (!named)
            m_oddities.note(InvalidBase, line(),
                QLatin1String("xml:base \"") + text
                    + QLatin1String("\" names no base, the playlist's own location taken"));
        return base;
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

// Whether the reader read a playlist; warned when it did not.
bool readPlaylist(const XspfReader &reader)
{
    if (!reader.problem().isEmpty()) {
        qWarning("Not a playlist: %s", qPrintable(reader.problem()));
        return false;
    }
    return true;
}

// Whether the text is a playlist, a blank one included; warned when it is
// not.
bool isPlaylist(const QString &contents)
{
    const QStringView text = PlaylistText::withoutByteOrderMark(contents);
    PlaylistEntries unresolved;
    return text.trimmed().isEmpty() || readPlaylist(XspfReader(text, unresolved));
}

// Gathers the text's entries, and warns what it reads past; false, warned,
// for a text that is no playlist.
bool gather(const QString &contents, PlaylistEntries &entries)
{
    const QStringView text = PlaylistText::withoutByteOrderMark(contents);
    if (text.trimmed().isEmpty())
        return false;
    const XspfReader reader(text, entries);
    if (!readPlaylist(reader))
        return false;
    reader.warnOddities();
    return true;
}

// An element holding text alone, the text escaped as XML needs (the text
// holds characters of XML alone).
QString textElement(const QString &qualifiedName, const QString &text)
{
    QString element = QLatin1Char('<') + qualifiedName + QLatin1Char('>');
    element.reserve(element.size() * 2 + text.size() + 1);
    for (const QChar character : text) {
        switch (character.unicode()) {
        case u'<':
            element += QLatin1String("&lt;");
            break;
        case u'>':
            element += QLatin1String("&gt;");
            break;
        case u'&':
            element += QLatin1String("&amp;");
            break;
        case u'"':
            element += QLatin1String("&quot;");
            break;
        default:
            element += character;
        }
    }
    return element + QLatin1String("</") + qualifiedName + QLatin1Char('>');
}

// How a track is written: its start and end tags, the prefix of its
// elements' names, and the elements kept from the track it stands for,
// which follow the writer's own.
struct TrackShape
{
    QString start;
    QString end;
    QString prefix;
    QStringList kept;
};

TrackShape newTrackShape(const QString &prefix)
{
    return {QLatin1Char('<') + prefix + QLatin1String("track>"),
        QLatin1String("</") + prefix + QLatin1String("track>"), prefix, {}};
}

// Appends the entry's track, each element on a line of its own: its
// location, its title where it has one, its duration where its length is
// known.
void appendTrack(QString &text, const QString &indent, const QString &step, const TrackShape &shape,
    const MediaFile &file, const QString &location)
{
    const QString inner = indent + step;
    text += indent + shape.start + QLatin1Char('\n');
    text += inner + textElement(shape.prefix + QLatin1String("location"), location) + QLatin1Char('\n');
    const QString title = xmlTitle(file.title());
    if (!title.isEmpty())
        text += inner + textElement(shape.prefix + QLatin1String("title"), title) + QLatin1Char('\n');
    if (file.length() > 0)
        text += inner
            + textElement(
                shape.prefix + QLatin1String("duration"), QString::number(qint64(file.length()) * 1000))
            + QLatin1Char('\n');
    for (const QString &element : shape.kept)
        text += inner + element + QLatin1Char('\n');
    text += indent + shape.end + QLatin1Char('\n');
}

// The start tag of an element written without an end tag, "<name .../>",
// as the start tag of one with an end tag; any other as it is.
QString startTagOpened(const QString &tag)
{
    return tag.endsWith(QLatin1String("/>")) ? tag.left(tag.size() - 2).trimmed() + QLatin1Char('>') : tag;
}

// The document of the entries' tracks, as the writer writes it anew.
QString documentText(const QList<MediaFile *> &files)
{
    QString tracks;
    const TrackShape shape = newTrackShape(QString());
    FormatPlugin::writeStorable(
        files, "an XSPF", locationOf, [&](const MediaFile &file, const QString &location, qsizetype) {
            appendTrack(tracks, QStringLiteral("        "), QStringLiteral("    "), shape, file, location);
        });
    return QLatin1String("<?xml version=\"1.0\"?>\n<playlist xmlns=\"") + xspfNamespace
        + QLatin1String("\" version=\"1\">\n")
        + (tracks.isEmpty()
                ? QStringLiteral("    <trackList/>\n")
                : QLatin1String("    <trackList>\n") + tracks + QLatin1String("    </trackList>\n"))
        + QLatin1String("</playlist>\n");
}

// Where an XSPF text that the reader reads holds its tracks: the
// trackList, the base in scope inside it, and each track's location with
// what the writer would not write again. Positions are in the text.
class XspfLayout
{
public:
    struct Track
    {
        QString location;
        TrackShape shape;
    };

    explicit XspfLayout(const QString &text)
        : m_text(text)
        , m_bytes(text.toUtf8())
        , m_parser(xspfParser())
    {
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, started, ended);
        XML_SetCharacterDataHandler(m_parser, characters);
        // The reader read the text whole: it fits expat's int here.
        XML_Parse(m_parser, m_bytes.constData(), int(m_bytes.size()), XML_TRUE);
    }
    ~XspfLayout() { XML_ParserFree(m_parser); }
    XspfLayout(const XspfLayout &) = delete;
    XspfLayout &operator=(const XspfLayout &) = delete;

    // The trackList's start tag, and its end tag (empty for an element
    // without an end tag).
    qsizetype trackListStart = 0;
    qsizetype trackListStartEnd = 0;
    qsizetype trackListEnd = 0;
    qsizetype trackListEndEnd = 0;
    QString trackListName;
    QString prefix;
    QUrl base;
    std::vector<Track> tracks;

    // The start of the line at position when only blanks precede it there,
    // else position.
    qsizetype lineStartBefore(qsizetype position) const
    {
        qsizetype start = position;
        while (start > 0 && (m_text[start - 1] == QLatin1Char(' ') || m_text[start - 1] == QLatin1Char('\t')))
            --start;
        return start == 0 || m_text[start - 1] == QLatin1Char('\n') || m_text[start - 1] == QLatin1Char('\r')
            ? start
            : position;
    }
    // The blanks before position on its line, none where more precedes it.
    QString indentBefore(qsizetype position) const
    {
        const qsizetype start = lineStartBefore(position);
        return m_text.mid(start, position - start).toString();
    }
    // The step by which the document indents an element inside another:
    // from its trackList to its first track, or four blanks.
    QString indentStep() const
    {
        const QString outer = indentBefore(trackListStart);
        const QString inner = m_firstTrackStart >= 0 ? indentBefore(m_firstTrackStart) : QString();
        return inner.size() > outer.size() && inner.startsWith(outer) ? inner.mid(outer.size())
                                                                      : QStringLiteral("    ");
    }
    // The tracks' indent: one step in from the trackList's.
    QString trackIndent() const { return indentBefore(trackListStart) + indentStep(); }

private:
    static void XMLCALL started(void *data, const XML_Char *name, const XML_Char **attributes)
    {
        static_cast<XspfLayout *>(data)->start(name, attributes);
    }
    static void XMLCALL ended(void *data, const XML_Char *) { static_cast<XspfLayout *>(data)->end(); }
    static void XMLCALL characters(void *data, const XML_Char *text, int length)
    {
        auto *layout = static_cast<XspfLayout *>(data);
        if (layout->m_inLocation)
            layout->m_location.append(text, length);
    }

    // The position in the text of the byte at index of its UTF-8 form:
    // asked in increasing order, each byte is counted once.
    qsizetype positionOf(qint64 index)
    {
        for (; m_byte < index; ++m_byte) {
            const auto byte = quint8(m_bytes.constData()[m_byte]);
            if ((byte & 0xC0) != 0x80)
                m_position += byte >= 0xF0 ? 2 : 1;
        }
        return m_position;
    }

    QString local(const XML_Char *name)
    {
        const QString qualified = QString::fromUtf8(name);
        const qsizetype separator = qualified.indexOf(QLatin1Char(namespaceSeparator));
        if (m_depth == 0)
            m_namespace = separator < 0 ? QString() : qualified.left(separator + 1);
        return qualified.startsWith(m_namespace) ? qualified.mid(m_namespace.size()) : QString();
    }

    // The name the tag at position gives its element, prefix included.
    QString tagName(qsizetype position) const
    {
        qsizetype end = position + 1;
        while (end < m_text.size() && !m_text[end].isSpace() && m_text[end] != QLatin1Char('/')
            && m_text[end] != QLatin1Char('>'))
            ++end;
        return m_text.mid(position + 1, end - position - 1).toString();
    }

    void start(const XML_Char *name, const XML_Char **attributes)
    {
        const qsizetype position = positionOf(XML_GetCurrentByteIndex(m_parser));
        const qsizetype tagEnd
            = positionOf(XML_GetCurrentByteIndex(m_parser) + XML_GetCurrentByteCount(m_parser));
        const QString element = local(name);
        QString baseText;
        bool named = true;
        if (m_depth == 0)
            m_base = xmlBaseInside(QUrl(), attributes, &baseText, &named);
        if (m_depth == 1 && element == QLatin1String("trackList") && !m_seenTrackList) {
            m_seenTrackList = true;
            m_inTrackList = true;
            base = xmlBaseInside(m_base, attributes, &baseText, &named);
            trackListStart = position;
            trackListStartEnd = tagEnd;
            trackListName = tagName(position);
            prefix = trackListName.left(trackListName.indexOf(QLatin1Char(':')) + 1);
        }
        if (m_inTrackList && m_depth == 2 && element == QLatin1String("track")) {
            if (m_firstTrackStart < 0)
                m_firstTrackStart = position;
            const QString trackName = tagName(position);
            m_track = Track();
            m_track.shape.prefix = trackName.left(trackName.indexOf(QLatin1Char(':')) + 1);
            m_track.shape.end = QLatin1String("</") + trackName + QLatin1Char('>');
            // A track's own base would change what its new location names:
            // such a track is written anew.
            m_keepsOwnTags = !xmlBaseOf(attributes);
            m_track.shape.start = m_keepsOwnTags
                ? startTagOpened(m_text.mid(position, tagEnd - position).toString())
                : newTrackShape(m_track.shape.prefix).start;
        }
        if (m_inTrackList && m_depth == 3) {
            m_childStart = position;
            m_childWritten = element == QLatin1String("title") || element == QLatin1String("duration")
                || (element == QLatin1String("location") && m_track.location.isNull());
            m_inLocation = element == QLatin1String("location") && m_track.location.isNull();
            m_location.clear();
        }
        ++m_depth;
    }

    void end()
    {
        --m_depth;
        const qint64 index = XML_GetCurrentByteIndex(m_parser);
        const qsizetype position = positionOf(index);
        const qsizetype endEnd = positionOf(index + XML_GetCurrentByteCount(m_parser));
        if (m_inTrackList && m_depth == 3) {
            if (m_inLocation)
                m_track.location = QString::fromUtf8(m_location).trimmed();
            else if (!m_childWritten && m_keepsOwnTags)
                m_track.shape.kept.append(m_text.mid(m_childStart, endEnd - m_childStart).toString());
            m_inLocation = false;
        }
        if (m_inTrackList && m_depth == 2)
            tracks.push_back(std::move(m_track));
        if (m_inTrackList && m_depth == 1) {
            m_inTrackList = false;
            trackListEnd = position;
            trackListEndEnd = endEnd;
        }
    }

    const QStringView m_text;
    const QByteArray m_bytes;
    XML_Parser m_parser;
    qint64 m_byte = 0;
    qsizetype m_position = 0;
    QString m_namespace;
    int m_depth = 0;
    QUrl m_base;
    bool m_seenTrackList = false;
    bool m_inTrackList = false;
    qsizetype m_firstTrackStart = -1;
    Track m_track;
    bool m_keepsOwnTags = true;
    qsizetype m_childStart = 0;
    bool m_childWritten = false;
    bool m_inLocation = false;
    QByteArray m_location;
};

// The location of path in a trackList whose base is base: a relative path
// relative to the base's folder where it is a local one, and as an
// absolute file: URI where it is not; or a null string where none reads
// back as the path.
QString locationUnder(const QUrl &base, const QString &path)
{
    if (base.isEmpty() || Location::isUrl(path) || path.startsWith(QLatin1Char('/')) || path.isEmpty())
        return locationOf(path);
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    const QUrl probe = resolved({QStringLiteral("x"), base, {}});
    if (probe.scheme() != fileScheme || !probe.host().isEmpty())
        return locationOf(absolute);
    QString folder = QFileInfo(QDir::current().absoluteFilePath(Location::localPath(probe))).path();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (!canonical.isEmpty())
        folder = canonical;
    return locationOf(QDir(folder).relativeFilePath(absolute));
}

// The tracks' text of the entries that the format stores, in the layout's
// trackList: an entry whose location a track of the old text gives takes
// that track's shape, each such track taken once.
QString tracksText(const XspfLayout &layout, const QList<MediaFile *> &files, bool keepTracks)
{
    std::multimap<QString, const TrackShape *> shapes;
    if (keepTracks) {
        for (const XspfLayout::Track &track : layout.tracks)
            shapes.emplace(track.location, &track.shape);
    }
    const TrackShape newShape = newTrackShape(layout.prefix);
    const QString indent = layout.trackIndent();
    const QString step = layout.indentStep();
    QString text;
    FormatPlugin::writeStorable(
        files, "an XSPF", [&](const QString &path) { return locationUnder(layout.base, path); },
        [&](const MediaFile &file, const QString &location, qsizetype) {
            const auto kept = shapes.find(location);
            appendTrack(text, indent, step, kept == shapes.end() ? newShape : *kept->second, file, location);
            if (kept != shapes.end())
                shapes.erase(kept);
        });
    return text;
}

// The edits that put the tracks' text in the trackList after its tracks,
// or in their place; false, warned, where the text changed so is no
// playlist.
bool trackListEdits(
    const QString &contents, const QList<MediaFile *> &files, bool append, QList<PlaylistTextEdit> *edits)
{
    if (PlaylistText::withoutByteOrderMark(contents).trimmed().isEmpty()) {
        *edits = {{0, contents.size(), documentText(files)}};
        return true;
    }
    const XspfLayout layout(contents);
    const QString tracks = tracksText(layout, files, !append);
    if (layout.trackListEnd == layout.trackListEndEnd) {
        // <trackList/>
        const QString indent = layout.indentBefore(layout.trackListStart);
        const QString open = startTagOpened(
            contents.mid(layout.trackListStart, layout.trackListStartEnd - layout.trackListStart));
        *edits = {{layout.trackListStart, layout.trackListStartEnd - layout.trackListStart,
            open + QLatin1Char('\n') + tracks + indent + QLatin1String("</") + layout.trackListName
                + QLatin1Char('>')}};
    } else {
        const qsizetype end = layout.lineStartBefore(layout.trackListEnd);
        const QString lead = end == layout.trackListEnd ? QStringLiteral("\n") : QString();
        if (append)
            *edits = {{end, 0, lead + tracks}};
        else
            *edits
                = {{layout.trackListStartEnd, end - layout.trackListStartEnd, QStringLiteral("\n") + tracks}};
    }
    QString changed = contents;
    for (auto edit = edits->crbegin(); edit != edits->crend(); ++edit)
        changed.replace(edit->position, edit->removed, edit->inserted);
    PlaylistEntries unresolved;
    const XspfReader check(PlaylistText::withoutByteOrderMark(changed), unresolved);
    if (!check.problem().isEmpty()) {
        qWarning("Not a playlist: its tracks cannot be changed in place: %s", qPrintable(check.problem()));
        return false;
    }
    return true;
}

} // namespace

PLAYLIST_FORMAT_PLUGIN(XSPFPlaylistFormat, "xspf")

PLAYLIST_ENTRIES_READ_BY(XSPFPlaylistFormat, gather)

QString XSPFPlaylistFormat::encode(const QList<MediaFile *> &files)
{
    return documentText(files);
}

bool XSPFPlaylistFormat::appendEdits(
    const QString &contents, const QList<MediaFile *> &files, QList<PlaylistTextEdit> *edits)
{
    return isPlaylist(contents) && trackListEdits(contents, files, true, edits);
}

bool XSPFPlaylistFormat::replaceEdits(
    const QString &contents, const QList<MediaFile *> &files, QList<PlaylistTextEdit> *edits)
{
    return isPlaylist(contents) && trackListEdits(contents, files, false, edits);
}
