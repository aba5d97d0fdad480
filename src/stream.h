// SPDX-License-Identifier: MIT
#ifndef STREAM_H
#define STREAM_H

#include <QLatin1String>
#include <QStringView>

// Whether a playlist entry names a stream rather than a file: its path
// begins with "http://", in that letter case. The record titles a stream by
// its whole address and reads no tag for it; the reader keeps it as it
// stands, in its place.
inline bool isStream(QStringView path)
{
    return path.startsWith(QLatin1String("http://"));
}

#endif
