// SPDX-License-Identifier: MIT
#include "fuzzinput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns raw fuzzer bytes into texts and fields, prepares the process's surroundings and ends the
// run when a check fails. A target sets up once, dropping messages and entering the scratch
// directory before the home folder, which is made below whatever directory is current. For each
// input, the bytes become two texts, and a text can be cut into fields. The comparing checks print
// both sides and then hand over to the plain check, which aborts.
void dropAllButFatal(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

// The text in double quotes, every character outside printable ASCII
// written as \uXXXX.
QByteArray quoted(const QString &text)
{
    QByteArray shown = "\"";
    for (const QChar character : text) {
        const ushort unit = character.unicode();
        if (unit >= 0x20 && unit < 0x7f && unit != '"' && unit != '\\')
            shown += char(unit);
        else
            shown += "\\u" + QByteArray::number(unit, 16).rightJustified(4, '0');
    }
    return shown + '"';
}

void show(const char *name, const QStringList &texts)
{
    std::fprintf(stderr, "%s (%lld):\n", name, static_cast<long long>(texts.size()));
    for (const QString &text : texts)
        std::fprintf(stderr, "  %s\n", quoted(text).constData());
}

} // namespace

const QStringList FuzzInput::oddFileNames{QStringLiteral("a.ogg"), QStringLiteral(" b.ogg"),
    QStringLiteral("end.ogg "), QStringLiteral("c d.ogg"), QStringLiteral("\u00e9.ogg"),
    QStringLiteral("100%.ogg"), QStringLiteral("%41.ogg"), QStringLiteral("#h.ogg"),
    QStringLiteral("q?x.ogg"), QStringLiteral("amp&.ogg"), QStringLiteral("colon:x.ogg"),
    QStringLiteral("-dash.ogg")};

QStringList FuzzInput::texts(const uint8_t *data, size_t size)
{
    // Copied, as the bytes need not be aligned for UTF-16 units.
    QString units(qsizetype(size / 2), Qt::Uninitialized);
    // The count comes from the halved size: five bytes give two units, and four bytes are copied.
    std::memcpy(units.data(), data, size_t(units.size()) * sizeof(QChar));
    return {QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)), units};
}

QStringList FuzzInput::fields(const QString &text)
{
    if (text.isEmpty())
        return {};
    // For ";a;;b" the fields are "a", an empty one and "b". A text of one character gives a single
    // empty field, not an empty list.
    return text.mid(1).split(text.at(0));
}

void FuzzInput::dropMessages()
{
    qInstallMessageHandler(dropAllButFatal);
}

void FuzzInput::enterScratchDirectory(const QStringList &folders, const QStringList &files)
{
    // Static, so the directory lasts until the process exits and is removed then; a local one
    // would vanish on return with the process still inside it.
    static QTemporaryDir scratch;
    require(scratch.isValid(), "a temporary directory can be made");
    QDir directory(scratch.path());
    for (const QString &name : folders)
        require(directory.mkpath(name), "a scratch folder can be made");
    // Files come after folders, so a file's name may lead into one of them. Opening for writing is
    // enough to create an empty file.
    for (const QString &name : files)
        require(QFile(directory.filePath(name)).open(QIODevice::WriteOnly), "a scratch file can be made");
    require(QDir::setCurrent(scratch.path()), "the scratch directory can be entered");
}

QString FuzzInput::enterHome(const QByteArray &settings)
{
    // Made absolute, so HOME stays right if the current directory changes later.
    const QDir home(QDir::current().absoluteFilePath(QStringLiteral("home")));
    require(home.mkpath(QStringLiteral(".zarn")), "the home folder can be made");
    QFile file(home.filePath(QStringLiteral(".zarn/zarnrc")));
    // The write may only have reached the buffer here; the file's destructor flushes it on return,
    // before the caller uses the path.
    require(file.open(QIODevice::WriteOnly) && file.write(settings) == settings.size(),
        "the settings file can be written");
    qputenv("HOME", QFile::encodeName(home.path()));
    return file.fileName();
}

void FuzzInput::require(bool condition, const char *property)
{
    if (condition)
        return;
    std::fprintf(stderr, "property does not hold: %s\n", property);
    // The abort is what libFuzzer takes as a crash, upon which it saves the input.
    std::abort();
}

void FuzzInput::requireEqual(const QStringList &answer, const QStringList &expected, const char *property)
{
    if (answer == expected)
        return;
    show("answer", answer);
    show("expected", expected);
    require(false, property);
}

void FuzzInput::requireEqual(const MessageTrace &answer, const MessageTrace &expected, const char *property)
{
    if (answer == expected)
        return;
    show("answer", answer.shown());
    show("expected", expected.shown());
    require(false, property);
}
