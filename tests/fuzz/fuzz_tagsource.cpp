// SPDX-License-Identifier: MIT
// The host's tag source on arbitrary bytes. The first byte picks the file's
// extension, so that TagLib takes the rest for that container (or, where the
// extension tells nothing, for what the contents look like); the answer must
// be no tag or a tag with a known or unknown length and bounded text fields.
#include "decoder.h"
#include "filetag.h"
#include "fuzzinput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <taglib/tdebuglistener.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace {

const char *const extensions[] = {"mp3", "m4a", "flac", "ogg", "opus", "wav", "aiff", "ape", "mpc", "wv",
    "spx", "tta", "wma", "oga", "mod", "it", "s3m", "xm", "bin"};

// TagLib's notes on broken files would flood the output and slow the runs.
class SilentListener : public TagLib::DebugListener
{
public:
    void printMessage(const TagLib::String &) override {}
};

QList<QByteArray> inputPaths;

void writeInput(const QByteArray &path, const uint8_t *data, size_t size)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FuzzInput::require(fd >= 0, "the input file can be written");
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        FuzzInput::require(written > 0, "the input file can be written");
        data += written;
        size -= size_t(written);
    }
    ::close(fd);
}

bool bounded(const QString &field)
{
    return field.size() <= Decoder::maxFieldLength;
}

} // namespace

// AddressSanitizer records where each block was allocated; TagLib allocates
// so much per input, from so deep, that recording it costs three runs in
// five. Run a finding again with ASAN_OPTIONS=malloc_context_size=30 to see
// the allocations.
extern "C" const char *__asan_default_options()
{
    return "malloc_context_size=0";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzInput::dropMessages();
    static SilentListener listener;
    TagLib::setDebugListener(&listener);
    // On a memory file system where there is one: each input is written out.
    const QString memory = QStringLiteral("/dev/shm");
    static QTemporaryDir dir(QDir(memory).exists()
            ? memory + QStringLiteral("/fuzz_tagsource-XXXXXX")
            : QDir::tempPath() + QStringLiteral("/fuzz_tagsource-XXXXXX"));
    FuzzInput::require(dir.isValid(), "a temporary directory can be made");
    for (const char *extension : extensions)
        inputPaths.append(
            QFile::encodeName(dir.filePath(QStringLiteral("input.") + QLatin1String(extension))));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray &path = inputPaths.at(data[0] % inputPaths.size());
    writeInput(path, data + 1, size - 1);
    const std::unique_ptr<FileTag> tag(Decoder::createTag(QFile::decodeName(path)));
    if (!tag)
        return 0;
    FuzzInput::require(tag->length() >= 0, "a length is known or 0");
    FuzzInput::require(
        bounded(tag->title()) && bounded(tag->artist()) && bounded(tag->album()) && bounded(tag->genre()),
        "each text field is bounded");
    return 0;
}
