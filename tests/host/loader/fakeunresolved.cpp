// SPDX-License-Identifier: MIT
// Needs a function that no library defines: a loader that resolves every
// symbol at load time fails to load the library.
extern "C" void fake_missing_function();

extern "C" void fake_call_missing_function()
{
    fake_missing_function();
}
