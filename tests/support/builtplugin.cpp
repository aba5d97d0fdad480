// SPDX-License-Identifier: MIT
#include "builtplugin.h"

// Filled in from compile-time macros, so the lines describe the build that compiles this function.
QList<QByteArray> builtVerificationLines()
{
    return {"pattern=QT_PLUGIN_VERIFICATION_DATA", "version=" QT_VERSION_STR,
#ifdef QT_NO_DEBUG
        "debug=false",
#else
        "debug=true",
#endif
        "buildkey=" PLAYLIST_BUILD_KEY};
}
