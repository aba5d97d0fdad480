// SPDX-License-Identifier: MIT
#ifndef TAGREADERROR_H
#define TAGREADERROR_H

// Why the last Decoder::createTag on the calling thread gave no tag, as far
// as the system is concerned: a record built from a null tag cannot tell a
// file without a tag from one that could not be read, and only the latter
// must not be saved as if it were untagged.
namespace TagReadError {

// The error number of the open or read that failed (EACCES, EMFILE, EIO...);
// 0 when the answer was the file's own: a tag, no tag, not a regular file,
// or refused as hostile.
int last();
// Called before each record, so that a record that asks for no tag does not
// see the answer for the one before.
void reset();
// Set by the tag source.
void set(int error);

} // namespace TagReadError

#endif
