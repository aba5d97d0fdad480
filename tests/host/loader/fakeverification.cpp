// SPDX-License-Identifier: MIT
// The verification text of a test library, made of the values it is built
// with, at the start of a slot of FAKE_SLOT_SIZE bytes that a test may
// overwrite with another text.
#include <QtGlobal>

extern "C" Q_DECL_EXPORT const char fake_verification_slot[FAKE_SLOT_SIZE] = "pattern=" FAKE_PATTERN "\n"
                                                                             "version=" FAKE_VERSION "\n"
                                                                             "debug=" FAKE_DEBUG "\n"
                                                                             "buildkey=" FAKE_BUILDKEY;

extern "C" Q_DECL_EXPORT const char *qt_plugin_query_verification_data()
{
    return fake_verification_slot;
}
