// SPDX-License-Identifier: MIT
#include "filetag.h"

// Holds a copy of the tag fields it is built from and gives them out by value; after construction
// only assignment changes them.
FileTag::FileTag(const Fields &fields)
    : m_fields(fields)
{}

FileTag::FileTag(const FileTag &other) = default;

FileTag &FileTag::operator=(const FileTag &other) = default;

FileTag::~FileTag() = default;

bool FileTag::isEmpty() const
{
    // The length does not count: a file with a known duration but no texts, year 0 and track 0 is
    // still empty.
    return m_fields.title.isEmpty() && m_fields.artist.isEmpty() && m_fields.album.isEmpty()
        && m_fields.genre.isEmpty() && m_fields.year == 0 && m_fields.track == 0;
}

QString FileTag::title() const
{
    return m_fields.title;
}

QString FileTag::artist() const
{
    return m_fields.artist;
}

QString FileTag::album() const
{
    return m_fields.album;
}

QString FileTag::genre() const
{
    return m_fields.genre;
}

uint FileTag::year() const
{
    return m_fields.year;
}

uint FileTag::track() const
{
    return m_fields.track;
}

int FileTag::length() const
{
    return m_fields.length;
}
