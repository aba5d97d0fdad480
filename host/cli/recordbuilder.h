#ifndef RECORDBUILDER_H
#define RECORDBUILDER_H

#include "mediafile.h"

#include <QStringList>

#include <memory>
#include <vector>

// The host's entry records for the paths, in their order, built side by side
// in a pool of threads of its own: each record reads the settings file and
// its tag, which on a network share is mostly waiting. The pool lives only
// for the call. A long build shows its progress (ProgressLine).
std::vector<std::unique_ptr<MediaFile>> buildRecords(const QStringList &paths);

#endif
