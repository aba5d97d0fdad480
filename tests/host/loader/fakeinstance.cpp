// SPDX-License-Identifier: MIT
// The plugin object of the test libraries: a plain QObject, which a loader
// must refuse as a playlist format. Each call is written to standard error,
// so that a test sees whether the loader asked for the object at all, and
// the object's making and deletion are logged, so that a test sees that a
// refused object is deleted, once.
#include "fakemarker.h"

#include <QObject>

#include <cstdio>

namespace {

class FakePluginObject : public QObject
{
public:
    FakePluginObject() { markFakePluginEvent("plugin object made"); }
    ~FakePluginObject() override { markFakePluginEvent("plugin object deleted"); }
};

} // namespace

extern "C" Q_DECL_EXPORT QObject *qt_plugin_instance()
{
    std::fputs("qt_plugin_instance called\n", stderr);
    return new FakePluginObject;
}
