// SPDX-License-Identifier: MIT
#ifndef FAKEMARKER_H
#define FAKEMARKER_H

// Appends the event as a line to the file that FAKE_PLUGIN_LOG names, so
// that a test sees which of a test library's code ran, and how often.
void markFakePluginEvent(const char *event);

#endif
