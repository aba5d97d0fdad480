// SPDX-License-Identifier: MIT
#include "xspfmodel.h"

#include "entrymodel.h"

#include <QList>
#include <QSet>
#include <QUrl>

#include <expat.h>

#include <algorithm>
#include <optional>

namespace {

// Turns an XSPF document into paths in three steps. eventsOf runs expat, whose callbacks append
// starts, texts and ends to the Recorder they share; read walks those events with a stack of open
// elements and collects locations with their bases; addLocation resolves each one. A parse failure
// is an event among the others, so read may refuse the document for an earlier reason first. Paths
// are built only once read has ended without a problem, so a refused document yields none.
const QString xspfNamespace = QStringLiteral("http://xspf.org/ns/0/");
// The name expat reports for xml:base, with the separator given to XML_ParserCreateNS. The literal
// is in two pieces because a hex escape takes in every hex digit after it, and "ba" would be read
// as part of the number.
const QString xmlBase = QStringLiteral("http://www.w3.org/XML/1998/namespace\x01"
                                       "base");

// What expat reports, in order, each with its line.
struct Event
{
    enum Type { Start, Text, End, Failed } type;
    int line;
    QString name; // an element's "<namespace>\x01<name>", or an error
    QString version; // a start's version attribute, null when absent
    // Unset differs from empty: without the attribute the outer base holds, while xml:base="" is
    // noted as no base and drops the outer one.
    std::optional<QString> base; // a start's xml:base
    QString text;
    // The limit on a location is in UTF-8 bytes, which the length of a QString does not give.
    int bytes = 0; // a text's, in UTF-8
};

// Expat holds its address as user data, so it has to stay in place until parsing ends.
struct Recorder
{
    XML_Parser parser;
    QList<Event> events;
    // What is left of the character data allowed, in bytes; below zero the parse is stopped.
    long long charactersLeft;

    int line() const { return int(XML_GetCurrentLineNumber(parser)); }
};

void XMLCALL started(void *data, const XML_Char *name, const XML_Char **attributes)
{
    Recorder &recorder = *static_cast<Recorder *>(data);
    Event event{Event::Start, recorder.line(), QString::fromUtf8(name), QString(), std::nullopt, QString()};
    // Names and values alternate up to a null name, hence the step of two. An attribute without a
    // prefix has no namespace, so "version" arrives bare.
    for (int index = 0; attributes[index]; index += 2) {
        const QString attribute = QString::fromUtf8(attributes[index]);
        if (attribute == QLatin1String("version"))
            event.version = QString::fromUtf8(attributes[index + 1]);
        else if (attribute == xmlBase)
            event.base = QString::fromUtf8(attributes[index + 1]);
    }
    recorder.events.append(event);
}

// The name is left out: expat reports only properly nested elements, so read can match each end to
// the top of its stack.
void XMLCALL ended(void *data, const XML_Char *)
{
    Recorder &recorder = *static_cast<Recorder *>(data);
    recorder.events.append({Event::End, recorder.line(), QString(), QString(), std::nullopt, QString()});
}

// Expat may deliver one run of text in several calls, which read joins again. The text has no
// terminating null, so the length must be passed on.
void XMLCALL characters(void *data, const XML_Char *text, int length)
{
    Recorder &recorder = *static_cast<Recorder *>(data);
    recorder.charactersLeft -= length;
    if (recorder.charactersLeft < 0) {
        recorder.events.append({Event::Failed, recorder.line(), QStringLiteral("its entities expand too far"),
            QString(), std::nullopt, QString()});
        // Makes XML_Parse fail with XML_ERROR_ABORTED, the code by which eventsOf knows that the
        // failure is already recorded.
        XML_StopParser(recorder.parser, XML_FALSE);
        return;
    }
    recorder.events.append({Event::Text, recorder.line(), QString(), QString(), std::nullopt,
        QString::fromUtf8(text, length), length});
}

// The events of the document, a failure last when it is no well-formed XML
// or its entities expand beyond ten times the text, or 64 MiB.
QList<Event> eventsOf(const QString &document)
{
    const QByteArray bytes = document.toUtf8();
    // The budget is the document's own size plus ten times that, the latter capped at 64 MiB: 1000
    // bytes allow 11000 bytes of text. The cap takes over from about 6.4 MiB. Text that uses no
    // declared entities cannot exceed the document's size and so stays within it.
    Recorder recorder{XML_ParserCreateNS("UTF-8", '\x01'), {},
        bytes.size() + std::min<long long>(64LL << 20, 10LL * bytes.size())};
    XML_SetUserData(recorder.parser, &recorder);
    XML_SetElementHandler(recorder.parser, started, ended);
    XML_SetCharacterDataHandler(recorder.parser, characters);
    // Expat's own guard also counts expansion that yields no character data, as in attribute
    // values, which the budget above does not see. The threshold of 0 puts it in force from the
    // first byte instead of after some megabytes.
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(recorder.parser, 10.0F);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(recorder.parser, 0);
    if (XML_Parse(recorder.parser, bytes.constData(), int(bytes.size()), XML_TRUE) != XML_STATUS_OK
        && XML_GetErrorCode(recorder.parser) != XML_ERROR_ABORTED) {
        const XML_Error error = XML_GetErrorCode(recorder.parser);
        recorder.events.append({Event::Failed, recorder.line(),
            error == XML_ERROR_AMPLIFICATION_LIMIT_BREACH ? QStringLiteral("its entities expand too far")
                                                          : QString::fromUtf8(XML_ErrorString(error)),
            QString(), std::nullopt, QString()});
    } else if (XML_GetErrorCode(recorder.parser) == XML_ERROR_NONE) {
        // A closing event with nothing left open, by which read knows the document is complete.
        recorder.events.append({Event::End, recorder.line(), QStringLiteral("the document"), QString(),
            std::nullopt, QString()});
    }
    // Freed only now because recorder.line() asks the parser.
    XML_ParserFree(recorder.parser);
    return recorder.events;
}

// Other covers whatever lies off the path playlist, trackList, track, location. Since each kind is
// recognised only under its proper parent, nothing inside an Other element is picked up.
enum class Kind { Playlist, TrackList, Track, Location, Other };

// The base is already resolved against those of the outer elements, so a child needs only its
// parent's.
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

// The reference against a base: an absolute base as URLs resolve, a
// relative one by joining the paths, ".." kept.
QUrl against(const QUrl &base, const QUrl &reference)
{
    // An absolute reference needs no base, and without a base there is nothing to join.
    if (!reference.isRelative() || base.isEmpty())
        return reference;
    if (!base.isRelative())
        return base.resolved(reference);
    // A host or a rooted path replaces everything a relative base could give.
    if (!reference.authority().isEmpty() || reference.path().startsWith('/'))
        return reference;
    QUrl joined = base;
    if (!reference.path().isEmpty()) {
        // Keeps the base up to its last slash: "music/list" with "a.ogg" gives "music/a.ogg", and
        // "music/old/" with "../a.ogg" gives "music/old/../a.ogg". A base without a slash leaves
        // an empty folder.
        QString folder = base.path(QUrl::FullyEncoded);
        folder.truncate(folder.lastIndexOf('/') + 1);
        // The path is read encoded and set in TolerantMode, since the default mode would take each
        // percent sign literally and encode it again.
        joined.setPath(folder + reference.path(QUrl::FullyEncoded), QUrl::TolerantMode);
        joined.setQuery(reference.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    } else if (reference.hasQuery()) {
        // A reference without a path keeps the base's path, and its query too unless it brings its
        // own.
        joined.setQuery(reference.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    }
    joined.setFragment(reference.fragment(QUrl::FullyEncoded), QUrl::TolerantMode);
    return joined;
}

void addLocation(QStringList &paths, const Location &location)
{
    // Text that EntryModel already takes for a URL goes on as written, without regard to the base.
    if (EntryModel::isUrl(location.text))
        return EntryModel::addLocation(paths, location.text);
    const QUrl written(location.text);
    QUrl url = against(location.base, written);
    // With no scheme from either the location or its base, it is a file.
    if (url.scheme().isEmpty())
        url.setScheme(QStringLiteral("file"));
    if (!url.isValid())
        qWarning("File %s does not exist", qPrintable(location.text));
    else if (url.scheme() == QLatin1String("file"))
        EntryModel::addFileUrl(paths, url, location.text);
    else if (written.scheme().isEmpty())
        paths.append(url.toString(QUrl::FullyEncoded));
    else
        paths.append(location.text);
}

struct Reading
{
    // Empty as long as the document is accepted; decode tests just this.
    QString problem; // with its line
    QStringList oddities;
    QSet<int> oddityKinds;
    QList<Location> locations;

    void note(int kind, int line, const QString &text)
    {
        if (!oddityKinds.contains(kind))
            oddities.append(QStringLiteral("%1: %2").arg(line).arg(text));
        oddityKinds.insert(kind);
    }
    // Only records the reason: read returns right after each call, so the first problem stands.
    void fail(int line, const QString &reason)
    {
        problem = QStringLiteral("line %1: %2").arg(line).arg(reason);
    }
};

// Gives the base for an element and its children. A bad xml:base yields an empty one, not the
// outer base.
QUrl baseOf(Reading &reading, const Event &event, const QUrl &outer)
{
    if (!event.base)
        return outer;
    if (event.base->size() > 4096) {
        reading.note(3, event.line,
            "xml:base \"" + *event.base + "\" names no base, the playlist's own location taken");
        return QUrl();
    }
    const QUrl base(*event.base);
    // True for a scheme other than file followed by "//" and no host. A scheme without the
    // slashes, as in "urn:x", is let through.
    const bool noHost = !base.scheme().isEmpty() && base.scheme() != QLatin1String("file")
        && base.host().isEmpty() && event.base->mid(base.scheme().size() + 1).startsWith(QLatin1String("//"));
    // The joined length is checked as well as the written one, since nested relative bases grow
    // with each level.
    if (!base.isValid() || noHost || against(outer, base).toString(QUrl::FullyEncoded).size() > 4096) {
        reading.note(3, event.line,
            "xml:base \"" + *event.base + "\" names no base, the playlist's own location taken");
        return QUrl();
    }
    return against(outer, base);
}

Reading read(const QList<Event> &events)
{
    Reading reading;
    QList<Element> open;
    // Empty when the root has no namespace; then names without a separator are the playlist's own.
    QString space; // the root's namespace and separator
    bool hasTrackList = false;
    QString text;
    long long textBytes = 0;
    for (const Event &event : events) {
        if (event.type == Event::Failed) {
            reading.fail(event.line, event.name);
            return reading;
        }
        if (event.type == Event::Text) {
            if (!open.isEmpty() && open.last().kind == Kind::Location) {
                text += event.text;
                textBytes += event.bytes;
            }
            continue;
        }
        // Each element's end finds that element on the stack, so only the closing event of the
        // document gets here.
        if (event.type == Event::End && open.isEmpty()) {
            if (!hasTrackList)
                reading.fail(event.line, QStringLiteral("no trackList in the playlist"));
            return reading;
        }
        if (event.type == Event::End) {
            const Element closed = open.takeLast();
            if (closed.kind != Kind::Location)
                continue;
            // A location is opened only inside a track, so a parent is there. The mark is set
            // before the checks: an empty or overlong first location uses up the track, and a
            // later one is not tried.
            open.last().hasLocation = true;
            // Counted before trimming, so surrounding spaces add to it. Exactly 65536 bytes still
            // pass.
            if (textBytes > 65536)
                reading.note(4, event.line,
                    QStringLiteral("a location of more than 65536 bytes, its track passed over"));
            else if (text.trimmed().isEmpty())
                reading.note(2, event.line, QStringLiteral("an empty location, its track passed over"));
            else
                reading.locations.append({text.trimmed(), closed.base});
            continue;
        }
        Kind kind = Kind::Other;
        if (open.isEmpty()) {
            // Without a namespace this is -1, and the mid below then takes the whole name.
            const int separator = event.name.indexOf('\x01');
            if (event.name.mid(separator + 1) != QLatin1String("playlist")) {
                reading.fail(event.line, QStringLiteral("the root element is not an XSPF playlist"));
                return reading;
            }
            if (separator < 0) {
                reading.note(0, event.line, QStringLiteral("the playlist has no namespace, read as XSPF's"));
            } else {
                space = event.name.left(separator + 1);
                if (event.name.left(separator) != xspfNamespace)
                    reading.note(1, event.line,
                        "the playlist's namespace is " + event.name.left(separator) + ", read as XSPF's");
            }
            // A missing version is a null string, equal to neither, and is refused too.
            if (event.version != QLatin1String("0") && event.version != QLatin1String("1")) {
                reading.fail(event.line, QStringLiteral("the playlist's version is neither 0 nor 1"));
                return reading;
            }
            kind = Kind::Playlist;
        } else {
            const Element &parent = open.last();
            // The second test keeps out names from other namespaces when space is empty and every
            // name starts with it.
            const bool ours = event.name.startsWith(space) && !event.name.mid(space.size()).contains('\x01');
            const QString local = ours ? event.name.mid(space.size()) : QString();
            if (parent.kind == Kind::Location) {
                reading.fail(event.line, QStringLiteral("an element inside a location"));
                return reading;
            }
            // The root counts, so 1024 elements may be open at once and the next one inside them
            // is refused.
            if (open.size() == 1024) {
                reading.fail(event.line, QStringLiteral("its elements nest too deep"));
                return reading;
            }
            if (parent.kind == Kind::Playlist && local == QLatin1String("trackList")) {
                if (hasTrackList) {
                    reading.fail(event.line, QStringLiteral("a second trackList"));
                    return reading;
                }
                hasTrackList = true;
                kind = Kind::TrackList;
            } else if (parent.kind == Kind::TrackList && local == QLatin1String("track")) {
                // A track's second location stays Other, so its text is not collected.
                kind = Kind::Track;
            } else if (parent.kind == Kind::Track && !parent.hasLocation
                && local == QLatin1String("location")) {
                kind = Kind::Location;
                text.clear();
                textBytes = 0;
            }
        }
        // Every element passes through baseOf, even an Other one, so a bad xml:base is noted
        // wherever it stands.
        open.append({kind, baseOf(reading, event, open.isEmpty() ? QUrl() : open.last().base)});
    }
    return reading;
}

} // namespace

QStringList XSPFModel::decode(const QString &text)
{
    // trimmed does not count the byte order mark as space, so it goes first; a text of the mark
    // alone is then blank.
    const QString document = text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
    if (document.trimmed().isEmpty())
        return QStringList();
    const Reading reading = read(eventsOf(document));
    // The oddities found before a problem are dropped, leaving one warning for a refused document.
    if (!reading.problem.isEmpty()) {
        qWarning("Not a playlist: %s", qPrintable(reading.problem));
        return QStringList();
    }
    for (const QString &oddity : reading.oddities)
        qWarning("Playlist line %s", qPrintable(oddity));
    QStringList paths;
    for (const Location &location : reading.locations)
        addLocation(paths, location);
    return paths;
}
