// SPDX-License-Identifier: MIT
#ifndef FUZZENTRIES_H
#define FUZZENTRIES_H

#include <QByteArray>
#include <QList>
#include <QStringList>

class MediaFile;

// A host's list of entries made from the fields of an input, which come in
// threes: a title, a path and a length. An empty length puts a null entry in
// the list; one that is no number gives an entry without a tag, with its
// fallback title; a number gives an entry of that length with that title.
// The entries live until the next list is made.
class FuzzEntries
{
public:
    // The settings the records are made with: the tag is not used for the
    // title, which is set or the fallback title.
    static const QByteArray settings;

    explicit FuzzEntries(const QStringList &fields);

    QList<MediaFile *> list() const;

private:
    QList<MediaFile *> m_list;
};

#endif
