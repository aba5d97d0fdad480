/*
 * Holds one playlist entry: its path, display title, year, selection state and the tag it owns.
 * The constructor reads the user's settings, then either loads a tag and builds the title from it,
 * or falls back to the address or file name. Both updateTags overloads swap the tag and go through
 * readMetadata again, so title and year follow the tag.
 */
#include "mediafile.h"

#include "decoder.h"
#include "filetag.h"

#include <QDir>
#include <QSettings>

namespace {

const QString streamPrefix = QStringLiteral("http://");

bool isStream(const QString &path)
{
    return path.startsWith(streamPrefix);
}

QString fileNameOf(const QString &path)
{
    // "/music/a.ogg" gives "a.ogg"; a path without a slash comes back whole, and one ending in a
    // slash gives an empty name.
    return path.section(QLatin1Char('/'), -1, -1);
}

// The title of an entry whose tag is not used.
QString fallbackTitle(const QString &path)
{
    return isStream(path) ? path : fileNameOf(path);
}

} // namespace

MediaFile::MediaFile(const QString &path)
    : m_path(path)
    , m_year(0)
    , m_tag(nullptr)
    , m_selected(false)
    , m_current(false)
    , m_useMetadata(true)
    , m_flag(FREE)
{
    const QSettings settings(QDir::homePath() + QStringLiteral("/.zarn/zarnrc"), QSettings::IniFormat);
    m_useMetadata = settings.value(QStringLiteral("PlayList/load_metadata"), true).toBool();
    m_titleFormat
        = settings.value(QStringLiteral("PlayList/title_format"), QStringLiteral("%p - %t")).toString();

    if (m_useMetadata && !isStream(m_path)) {
        m_tag = Decoder::createTag(m_path);
        readMetadata();
    } else {
        m_title = fallbackTitle(m_path);
    }
}

MediaFile::~MediaFile()
{
    delete m_tag;
}

QString MediaFile::path() const
{
    return m_path;
}

QString MediaFile::title() const
{
    return m_title;
}

QString MediaFile::fileName() const
{
    return fileNameOf(m_path);
}

int MediaFile::length() const
{
    // Without a tag the length is 0, which the M3U writer stores as -1, for unknown.
    return m_tag ? m_tag->length() : 0;
}

uint MediaFile::year() const
{
    return m_year;
}

bool MediaFile::isSelected() const
{
    return m_selected;
}

void MediaFile::setSelected(bool selected)
{
    m_selected = selected;
}

bool MediaFile::isCurrent()
{
    return m_current;
}

void MediaFile::setCurrent(bool current)
{
    m_current = current;
}

MediaFile::FLAGS MediaFile::flag() const
{
    return m_flag;
}

void MediaFile::setFlag(FLAGS flag)
{
    m_flag = flag;
}

void MediaFile::changeTitle(const QString &title)
{
    // Lasts until readMetadata next runs, which rebuilds the title.
    m_title = title;
}

void MediaFile::readMetadata()
{
    if (!m_useMetadata || !m_tag || m_tag->isEmpty()) {
        m_title = fallbackTitle(m_path);
        return;
    }
    m_year = m_tag->year();
    // Each placeholder is replaced in the title as the earlier ones left it.
    m_title = m_titleFormat;
    // With "%p - %t", artist "AC%n", title "X" and track 7, the result is "AC7 - X"; a "%p" inside
    // the title stays, its step being past.
    m_title.replace(QLatin1String("%p"), m_tag->artist())
        .replace(QLatin1String("%a"), m_tag->album())
        .replace(QLatin1String("%t"), m_tag->title())
        .replace(QLatin1String("%n"), QString::number(m_tag->track()))
        .replace(QLatin1String("%g"), m_tag->genre())
        .replace(QLatin1String("%f"), fileNameOf(m_path))
        .replace(QLatin1String("%F"), m_path)
        .replace(QLatin1String("%y"), QString::number(m_tag->year()));
}

void MediaFile::updateTags()
{
    if (isStream(m_path))
        return;
    delete m_tag;
    m_tag = Decoder::createTag(m_path);
    readMetadata();
}

void MediaFile::updateTags(const FileTag *tag)
{
    // Copied before the old tag goes, so that the entry's own tag may be given.
    FileTag *const renewed = tag && !tag->isEmpty() ? new FileTag(*tag) : nullptr;
    // A null or empty tag leaves the entry with none, so the title falls back. With metadata off,
    // a given tag still supplies length().
    delete m_tag;
    m_tag = renewed;
    readMetadata();
}
