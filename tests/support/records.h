// SPDX-License-Identifier: MIT
#ifndef RECORDS_H
#define RECORDS_H

#include <QList>
#include <QString>

#include <memory>
#include <vector>

class MediaFile;

// Playlist entries made through the fake tag source: each record gets the
// entry's title and length from its tag, and no tag at all when the title
// is null. The records live as long as this object.
class Records
{
public:
    struct Entry
    {
        QString title;
        QString path;
        int length;
    };

    explicit Records(const QList<Entry> &entries);
    ~Records();
    Records(const Records &) = delete;
    Records &operator=(const Records &) = delete;

    QList<MediaFile *> list() const;

private:
    std::vector<std::unique_ptr<MediaFile>> m_owned;
    QList<MediaFile *> m_list;
};

#endif
