// SPDX-License-Identifier: MIT
#include "mediafile.h"

#include "decoder.h"
#include "filetag.h"
#include "location.h"
#include "playersettings.h"

#include <memory>
#include <utility>

namespace {

QString fileNameOf(const QString &path)
{
    return path.section(QLatin1Char('/'), -1, -1);
}

// The title of an entry whose tag is not used.
QString fallbackTitle(const QString &path)
{
    return Location::isHttpStream(path) ? path : fileNameOf(path);
}

// The longest title the title step builds. Later steps search the values
// that earlier ones put in, so tag values made of placeholders could
// otherwise multiply the title at every step until memory runs out.
constexpr qint64 maximumTitleLength = 1 << 20;

// Replaces every placeholder in title by value, unless that would make the
// title grow beyond the longest one built.
bool replaceWithinBound(QString &title, const QString &placeholder, const QString &value)
{
    const qint64 grown
        = title.size() + qint64(title.count(placeholder)) * (qint64(value.size()) - placeholder.size());
    if (grown > title.size() && grown > maximumTitleLength)
        return false;
    title.replace(placeholder, value);
    return true;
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
    const PlayerSettings settings = PlayerSettings::read();
    if (settings.fileState == PlayerSettings::FileState::NotRegular)
        qWarning(
            "Settings file %s is not a regular file: using the defaults", qUtf8Printable(settings.filePath));
    else if (settings.fileState == PlayerSettings::FileState::Unreadable)
        qWarning("Settings file %s cannot be read: using the defaults", qUtf8Printable(settings.filePath));
    m_useMetadata = settings.useMetadata;
    m_titleFormat = settings.titleFormat;

    if (m_useMetadata && !Location::isHttpStream(m_path)) {
        // Owned here until the title is built, so that a failing title step
        // leaks no tag.
        std::unique_ptr<FileTag> tag(Decoder::createTag(m_path));
        m_tag = tag.get();
        readMetadata();
        tag.release();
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
    const std::pair<QString, QString> steps[] = {
        {QStringLiteral("%p"), m_tag->artist()},
        {QStringLiteral("%a"), m_tag->album()},
        {QStringLiteral("%t"), m_tag->title()},
        {QStringLiteral("%n"), QString::number(m_tag->track())},
        {QStringLiteral("%g"), m_tag->genre()},
        {QStringLiteral("%f"), fileNameOf(m_path)},
        {QStringLiteral("%F"), m_path},
        {QStringLiteral("%y"), QString::number(m_tag->year())},
    };
    QString title = m_titleFormat;
    for (const auto &[placeholder, value] : steps) {
        if (!replaceWithinBound(title, placeholder, value)) {
            m_title = fallbackTitle(m_path);
            return;
        }
    }
    m_title = title;
}

void MediaFile::updateTags()
{
    if (Location::isHttpStream(m_path))
        return;
    // The entry holds no tag while the new one is asked for, so that a
    // failing tag source leaves no freed pointer behind.
    delete m_tag;
    m_tag = nullptr;
    m_tag = Decoder::createTag(m_path);
    readMetadata();
}

void MediaFile::updateTags(const FileTag *tag)
{
    // Copied before the old tag goes, so that the entry's own tag may be given.
    FileTag *const renewed = tag && !tag->isEmpty() ? new FileTag(*tag) : nullptr;
    delete m_tag;
    m_tag = renewed;
    readMetadata();
}
