// SPDX-License-Identifier: MIT
#include "tagreaderror.h"

namespace {

// One copy per thread, so files read side by side cannot overwrite each other's error.
thread_local int lastError = 0;

} // namespace

int TagReadError::last()
{
    return lastError;
}

void TagReadError::reset()
{
    lastError = 0;
}

void TagReadError::set(int error)
{
    lastError = error;
}
