// SPDX-License-Identifier: MIT
#ifndef FUZZINPUT_H
#define FUZZINPUT_H

#include "messagetrace.h"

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

// Warnings and diagnostics are dropped, as a host that shows none would;
// a fatal message still reaches standard error before the abort.
void dropMessages();

// Names that one playlist format or another has to quote, escape or keep
// apart from its syntax, for the scratch directories of the readers'
// targets.
extern const QStringList oddFileNames;

// A temporary directory, made the current one for the rest of the process,
// holding the given folders and files.
void enterScratchDirectory(const QStringList &folders, const QStringList &files);

// A home folder "home" in the current directory, made HOME for the rest of
// the process, with the settings file written from the given text; its path.
QString enterHome(const QByteArray &settings);

// Ends the run when a property of the code under test does not hold.
void require(bool condition, const char *property);
// The same for an answer that must equal the expected one; both are shown,
// with control and non-ASCII characters as escapes.
void requireEqual(const QStringList &answer, const QStringList &expected, const char *property);
void requireEqual(const MessageTrace &answer, const MessageTrace &expected, const char *property);

// Every text of the input decoded by the format and by its plain model: the
// same paths and the same warnings.
template <typename Format, typename Model>
void requireDecodesAsModel(Format &format, Model model, const uint8_t *data, size_t size)
{
    for (const QString &text : texts(data, size)) {
        MessageTrace warnings;
        const QStringList paths = format.decode(text);
        warnings.end();
        MessageTrace modelWarnings;
        requireEqual(paths, model(text), "the paths are the model's");
        modelWarnings.end();
        requireEqual(warnings, modelWarnings, "the warnings are the model's");
    }
}

} // namespace FuzzInput

#endif
