// SPDX-License-Identifier: MIT
#ifndef FILETAG_H
#define FILETAG_H

#include <QString>
#include <QtGlobal>

// The host's record of one file's tag data. Defined by the host and exported
// from its process: plugins call these operations but never define them.
class Q_DECL_EXPORT FileTag
{
public:
    struct Fields
    {
        QString title;
        QString artist;
        QString album;
        QString genre;
        uint year = 0;
        uint track = 0;
        int length = 0; // whole seconds
    };

    explicit FileTag(const Fields &fields);
    FileTag(const FileTag &other);
    FileTag &operator=(const FileTag &other);
    ~FileTag();

    // True when the file carries no tag fields; the length may still be known.
    bool isEmpty() const;
    QString title() const;
    QString artist() const;
    QString album() const;
    QString genre() const;
    uint year() const;
    uint track() const;
    int length() const;

private:
    Fields m_fields;
};

#endif
