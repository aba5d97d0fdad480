// SPDX-License-Identifier: MIT
#include <QtGlobal>

// Read by the host's loader before it asks for the plugin object; the values
// are those of the Qt and the toolchain this plugin is built with. A literal
// rather than a named array, so that debug information holds no second copy
// of the text for a loader that scans the file.
extern "C" Q_DECL_EXPORT const char *qt_plugin_query_verification_data()
{
    return "pattern=QT_PLUGIN_VERIFICATION_DATA\n"
           "version=" QT_VERSION_STR "\n"
#ifdef QT_NO_DEBUG
           "debug=false\n"
#else
           "debug=true\n"
#endif
           "buildkey=" PLAYLIST_BUILD_KEY;
}
