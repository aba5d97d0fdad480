// SPDX-License-Identifier: MIT
#ifndef ENTRYRESOLVER_H
#define ENTRYRESOLVER_H

// The one resolver of every format's entries, inside the plugins only: it
// asks the file system about each entry, side by side once the answers prove
// slow or the playlist long, and hands each answer back in the playlist's
// order on the calling thread.

#include <QString>

// An entry as a format's reader found it.
struct EntryLocation
{
    enum Kind {
        None, // the item carries no entry
        Path, // a local path, relative ones against the current directory
        Stream, // kept as it stands
        Elsewhere, // a file on another machine: never found here
    };
    Kind kind = None;
    QString text; // the path or the stream
};

// What a reader hands the resolver.
class EntrySource
{
public:
    virtual ~EntrySource() = default;
    virtual qsizetype entryCount() const = 0;
    // Called from several threads at once: it must change nothing.
    virtual EntryLocation locationAt(qsizetype index) const = 0;
    // Called on the resolving thread for every index in order, before
    // anything the entry's lookup may warn there.
    virtual void reached(qsizetype index) = 0;
    // Called on the resolving thread for every index in order, after
    // reached: found is the
    // absolute path of the file or folder the system found for a path, the
    // text of a stream, or null when nothing was found.
    virtual void resolved(qsizetype index, const QString &found) = 0;
};

namespace EntryResolver {

// Resolves every entry: one after another on the calling thread, and the
// rest side by side once the clock says that threads pay. Threads it starts
// have ended when it returns; what a thread throws is thrown here.
void resolve(EntrySource &source);

// The same with the switch to threads made at a chosen entry rather than by
// the clock: the first sequentialEntries on the calling thread, the rest on
// threadCount threads, in small pieces. The answers are the same wherever
// the switch falls; with a threadCount of 0 no thread starts.
void resolve(EntrySource &source, qsizetype sequentialEntries, int threadCount);

// The absolute path that names the file the system finds at path, the
// current directory's for a relative one: cleaned of "." and "..", except
// where a ".." follows a link, whose folder the system resolves first; then
// the folder as the system resolves it, and the last name.
QString foundPath(const QString &path);

// The absolute path of a path that names nothing here, the current
// directory's for a relative one, cleaned as text: where it would be.
QString missingPath(const QString &path);

} // namespace EntryResolver

#endif
