// SPDX-License-Identifier: MIT
// The verification-text parser on arbitrary bytes. A text it accepts is
// written again as itself and holds four valid lines; a text it refuses
// leaves no values; every answer can go to a terminal as it stands.
#include "fuzzinput.h"
#include "verificationtext.h"

#include <algorithm>

namespace {

// Each input is parsed once and then takes one of two paths. A refusal is checked for its reason
// and its cleared values, and the run ends there. An acceptance is compared with the raw bytes,
// then put through the host's mismatch check, and its text is parsed a second time. A failed check
// aborts the process, so each step can rely on what the steps before it have established.
bool isPrintable(const QString &text)
{
    return std::none_of(
        text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInput::dropMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The length is passed along, so a NUL byte is part of the text and does not end it.
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));
    VerificationText verification;
    const bool accepted = verification.parse(text);
    FuzzInput::require(
        accepted == verification.problem().isEmpty(), "a refusal says why, an acceptance nothing");
    FuzzInput::require(isPrintable(verification.problem()), "a refusal's text holds no control character");
    if (!accepted) {
        FuzzInput::require(verification.text().isEmpty() && verification.version().isNull()
                && verification.buildKey().isEmpty() && !verification.isDebug(),
            "a refused text leaves no values");
        return 0;
    }

    FuzzInput::require(verification.text() == text, "an accepted text is written again as itself");
    const QList<QByteArray> lines = text.split('\n');
    QList<QByteArray> keys;
    for (const QByteArray &line : lines)
        keys.append(line.left(line.indexOf('=')));
    // Sorting lets the four lines stand in any order. A repeated key or a closing line feed, which
    // splits off an empty fifth line, makes the lists differ.
    std::sort(keys.begin(), keys.end());
    FuzzInput::require(keys == QList<QByteArray>({"buildkey", "debug", "pattern", "version"}),
        "an accepted text has the four keys once each");
    const QVersionNumber version = verification.version();
    const auto numbers = version.segments();
    FuzzInput::require(
        numbers.size() == 3 && std::all_of(numbers.begin(), numbers.end(), [](int n) { return n >= 0; }),
        "an accepted version is three numbers");
    // Whole lines are compared, so a value must be spelled as it is written back: "version=05.1.2"
    // would be looked for as "version=5.1.2" and not found.
    FuzzInput::require(lines.contains(VerificationText::firstLine())
            && lines.contains("version=" + version.toString().toLatin1())
            && lines.contains(verification.isDebug() ? "debug=true" : "debug=false")
            && lines.contains("buildkey=" + verification.buildKey()),
        "the values are the text's");

    // The host's check: the text's own Qt and key fit; another major or a
    // newer minor never does.
    const QByteArray buildKey = verification.buildKey();
    FuzzInput::require(verification.mismatchWith(version, buildKey).isEmpty(), "a plugin fits its own Qt");
    // For 5.15.2 this asks about 6.99.0.
    const QString otherMajor
        = verification.mismatchWith(QVersionNumber(version.majorVersion() + 1, 99, 0), buildKey);
    // The added character makes the key differ whatever it was, even when it was empty.
    const QString otherKey = verification.mismatchWith(version, buildKey + 'x');
    FuzzInput::require(
        !otherMajor.isEmpty() && !otherKey.isEmpty(), "another major or build key does not fit");
    FuzzInput::require(
        isPrintable(otherMajor) && isPrintable(otherKey), "a mismatch's text holds no control character");

    // A fresh object is used, so nothing left from the first parse can influence the second.
    VerificationText again;
    FuzzInput::require(again.parse(verification.text()) && again.text() == text, "parsing is stable");
    return 0;
}
