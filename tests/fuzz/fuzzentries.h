#ifndef FUZZENTRIES_H
#define FUZZENTRIES_H

#include <QList>
#include <QStringList>

#include <memory>

class MediaFile;
class Records;

// A host's list of entries made from the fields of an input, which come in
// threes: a title, a path and a length. An empty length puts a null entry in
// the list; one that is no number gives an entry without a tag, with its
// fallback title; a number gives an entry of that length with that title.
class FuzzEntries
{
public:
    explicit FuzzEntries(const QStringList &fields);
    ~FuzzEntries();
    FuzzEntries(const FuzzEntries &) = delete;
    FuzzEntries &operator=(const FuzzEntries &) = delete;

    QList<MediaFile *> list() const;

private:
    std::unique_ptr<Records> m_records;
    QList<MediaFile *> m_list;
};

#endif
