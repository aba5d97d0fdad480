// SPDX-License-Identifier: MIT
// The file that replaces a playlist where the system refuses to make a file
// without a name: its calls of openat are wrapped, so that a test can refuse
// O_TMPFILE with the error a file system without it gives.
#include "replacementfile.h"

#include <QtTest>

#include <cerrno>
#include <cstdarg>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The error with which the wrapped openat refuses O_TMPFILE (0: it does not).
int unnamedRefusal = 0;

const QByteArray oldBytes("the old playlist\n");
const QByteArray newBytes("the new playlist, longer than the old one\n");

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int __real_openat(int folder, const char *path, int flags, ...);

extern "C" int __wrap_openat(int folder, const char *path, int flags, ...)
{
    mode_t mode = 0;
    const bool unnamed = (flags & O_TMPFILE) == O_TMPFILE;
    if ((flags & O_CREAT) || unnamed) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (unnamed && unnamedRefusal != 0) {
        errno = unnamedRefusal;
        return -1;
    }
    return __real_openat(folder, path, flags, mode);
}

class TestReplacementFile : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void replacesWithoutUnnamedFiles_data();
    void replacesWithoutUnnamedFiles();
};

void TestReplacementFile::cleanup()
{
    unnamedRefusal = 0;
}

// Where the file system cannot make a file without a name, the new file is
// made with its temporary name and recorded as soon as it is made; it
// replaces the old one whole, with its mode, and leaves nothing beside it.
// Any other refusal fails the write, saying why, and the old file stays.
void TestReplacementFile::replacesWithoutUnnamedFiles_data()
{
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QString>("reason"); // empty: the file is replaced

    QTest::newRow("made without a name") << 0 << QString();
    QTest::newRow("not supported") << EOPNOTSUPP << QString();
    QTest::newRow("taken for a folder") << EISDIR << QString();
    QTest::newRow("flags not known") << EINVAL << QString();
    QTest::newRow("refused") << EACCES << qt_error_string(EACCES);
}

void TestReplacementFile::replacesWithoutUnnamedFiles()
{
    QFETCH(int, refusal);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = QDir(dir.path()).canonicalPath();
    const QString path = folder + QStringLiteral("/list.m3u");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write(oldBytes) == oldBytes.size());
    }
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    unnamedRefusal = refusal;

    QList<ReplacementFile::Temporary> recorded;
    QString errorString;
    bool written = false;
    {
        ReplacementFile replacement(path);
        written = replacement.write(
            newBytes,
            [&](const ReplacementFile::Temporary &temporary) {
                // Recorded while it has the name it is recorded by, or none yet.
                QCOMPARE(QFileInfo::exists(folder + '/' + temporary.name), refusal != 0);
                recorded.append(temporary);
            },
            &errorString);
    }
    QCOMPARE(errorString, reason);
    QCOMPARE(written, reason.isEmpty());
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList{QStringLiteral("list.m3u")});
    if (!written) {
        QCOMPARE(recorded.size(), 0);
        QCOMPARE(readFile(path), oldBytes);
        return;
    }
    QCOMPARE(readFile(path), newBytes);
    struct stat status = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0640));
    QCOMPARE(recorded.size(), 1);
    QVERIFY2(ReplacementFile::isTemporaryName(recorded.constFirst().name, QStringLiteral("list.m3u")),
        qPrintable(recorded.constFirst().name));
    QCOMPARE(recorded.constFirst().inode, quint64(status.st_ino));
    QCOMPARE(recorded.constFirst().owner, uint(status.st_uid));
}

QTEST_GUILESS_MAIN(TestReplacementFile)
#include "tst_replacementfile.moc"
