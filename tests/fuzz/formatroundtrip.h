// SPDX-License-Identifier: MIT
#ifndef FORMATROUNDTRIP_H
#define FORMATROUNDTRIP_H

// What the round-trip targets of M3U, PLS and XSPF share: write then read.

#include "entrymodel.h"
#include "fuzzentries.h"
#include "fuzzinput.h"
#include "mediafile.h"

#include <QList>

namespace FormatRoundTrip {

// How a format reads back the path it stored.
enum class StoredPath {
    AsLine, // as an M3U or PLS line: backslashes and file: URIs read as there
    AsUri, // as an XSPF location: a path is the path, a URL as it stands
};

// The scratch directory of names that need quoting or escaping, and a home
// whose settings make the entries' titles.
void enter();

// Each entry that the format stores, as it reads it back when its path
// stands alone: what an entry the writer leaves out adds nothing to.
QStringList expectedPaths(const QList<MediaFile *> &stored, StoredPath rule);

// The entries of every text of the input written then read: exactly what
// each stored entry's path reads as alone, in order and with repeats. An
// entry is stored when encoding it alone writes more than encoding none.
template <typename Format>
void requireReadsBack(Format &format, StoredPath rule, const uint8_t *data, size_t size)
{
    for (const QString &text : FuzzInput::texts(data, size)) {
        const FuzzEntries entries(FuzzInput::fields(text));
        const QString none = format.encode({});
        QList<MediaFile *> stored;
        for (MediaFile *file : entries.list()) {
            if (file && format.encode({file}) != none)
                stored.append(file);
        }
        FuzzInput::requireEqual(format.decode(format.encode(entries.list())), expectedPaths(stored, rule),
            "every stored entry reads back as its path alone, in order");
    }
}

} // namespace FormatRoundTrip

#endif
