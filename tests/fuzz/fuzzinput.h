#ifndef FUZZINPUT_H
#define FUZZINPUT_H

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

// What the fuzz targets share: turning bytes into text, and the setting a
// host gives the plugin.
namespace FuzzInput {

// The bytes read as UTF-8 and as raw UTF-16 (an odd last byte dropped), so
// that lone surrogates and NUL characters occur in the text.
QStringList texts(const uint8_t *data, size_t size);

// The text after its first character, cut at every occurrence of that
// character: the input picks its own separator, so any other character,
// line feeds and semicolons included, can stand in a field.
QStringList fields(const QString &text);

// Warnings and diagnostics are dropped for the rest of the process, as a
// host that shows none would; a fatal message still reaches standard error
// before the abort.
void dropMessages();

// Ends the run when a property of the code under test does not hold.
void require(bool condition, const char *property);

} // namespace FuzzInput

#endif
