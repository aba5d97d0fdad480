// SPDX-License-Identifier: MIT
// Runs a fuzz target once on each input file, and on each file of an input
// folder, as libFuzzer does with -runs=0: the driver of the fuzz targets in
// builds without libFuzzer, so that every committed input is a test.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

bool run(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return false;
    }
    const QByteArray input = file.readAll();
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Paths first: the target may change the current directory.
    QStringList inputs;
    for (int i = 1; i < argc; ++i) {
        const QFileInfo argument(QFile::decodeName(argv[i]));
        if (!argument.isDir()) {
            inputs.append(argument.absoluteFilePath());
            continue;
        }
        const QDir folder(argument.absoluteFilePath());
        for (const QString &name : folder.entryList(QDir::Files, QDir::Name))
            inputs.append(folder.absoluteFilePath(name));
    }
    if (inputs.isEmpty()) {
        std::fprintf(stderr, "usage: %s INPUT-FILE-OR-FOLDER...\n", argv[0]);
        return 2;
    }
    LLVMFuzzerInitialize(&argc, &argv);
    for (const QString &input : inputs) {
        if (!run(input))
            return 1;
    }
    std::printf("%lld inputs ran\n", static_cast<long long>(inputs.size()));
    return 0;
}
