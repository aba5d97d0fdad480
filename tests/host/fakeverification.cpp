// The verification text of a test library, made of the values it is built with.
#include <QtGlobal>

extern "C" Q_DECL_EXPORT const char *qt_plugin_query_verification_data()
{
    return "pattern=" FAKE_PATTERN "\n"
           "version=" FAKE_VERSION "\n"
           "debug=" FAKE_DEBUG "\n"
           "buildkey=" FAKE_BUILDKEY;
}
