// SPDX-License-Identifier: MIT
#include "heapcounter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *pointer);
}

namespace {

// Counting is on only inside a Scope, so that the other benchmarks pay for
// no more than this test.
std::atomic<bool> counting{false};
std::atomic<qint64> inUse{0};
std::atomic<qint64> peak{0};

void *counted(void *pointer)
{
    if (pointer && counting.load(std::memory_order_relaxed)) {
        const qint64 now = inUse += qint64(malloc_usable_size(pointer));
        qint64 highest = peak.load(std::memory_order_relaxed);
        while (now > highest && !peak.compare_exchange_weak(highest, now)) {}
    }
    return pointer;
}

void uncount(void *pointer)
{
    if (pointer && counting.load(std::memory_order_relaxed))
        inUse -= qint64(malloc_usable_size(pointer));
}

} // namespace

// The allocator of the whole process, QtCore's included: the executable's
// definitions take the place of the C library's.
extern "C" {
void *malloc(size_t size)
{
    return counted(__libc_malloc(size));
}

void *calloc(size_t count, size_t size)
{
    return counted(__libc_calloc(count, size));
}

void *realloc(void *pointer, size_t size)
{
    uncount(pointer);
    void *moved = __libc_realloc(pointer, size);
    if (!moved && size != 0) {
        counted(pointer); // the old block is still held
        return nullptr;
    }
    return counted(moved);
}

void free(void *pointer)
{
    uncount(pointer);
    __libc_free(pointer);
}

void *memalign(size_t alignment, size_t size)
{
    return counted(__libc_memalign(alignment, size));
}

void *aligned_alloc(size_t alignment, size_t size)
{
    return counted(__libc_memalign(alignment, size));
}

int posix_memalign(void **result, size_t alignment, size_t size)
{
    void *pointer = counted(__libc_memalign(alignment, size));
    if (!pointer)
        return ENOMEM;
    *result = pointer;
    return 0;
}
}

HeapCounter::Scope::Scope()
    : m_start(inUse.load())
{
    peak = m_start;
    counting = true;
}

HeapCounter::Scope::~Scope()
{
    counting = false;
}

qint64 HeapCounter::Scope::peakAboveStart() const
{
    return peak.load() - m_start;
}
