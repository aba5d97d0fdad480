// The plugin object of the test libraries: a plain QObject, which a loader
// must refuse as a playlist format. Each call is written to standard error,
// so that a test sees whether the loader asked for the object at all.
#include <QObject>

#include <cstdio>

extern "C" Q_DECL_EXPORT QObject *qt_plugin_instance()
{
    std::fputs("qt_plugin_instance called\n", stderr);
    return new QObject;
}
