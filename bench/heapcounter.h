// SPDX-License-Identifier: MIT
#ifndef HEAPCOUNTER_H
#define HEAPCOUNTER_H

#include <QtGlobal>

// Counts the bytes that the process takes from the heap while a Scope
// lives, through malloc and friends as this executable defines them.
namespace HeapCounter {

// Tracks the highest heap use from its construction on.
class Scope
{
public:
    Scope();
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
    // The highest heap use so far, less the use at construction.
    qint64 peakAboveStart() const;

private:
    qint64 m_start;
};

} // namespace HeapCounter

#endif
