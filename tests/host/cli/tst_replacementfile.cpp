// SPDX-License-Identifier: MIT
// The replacement of a playlist file alone: with a file made without a name,
// and, where the system has no /proc to name it through or refuses a file
// without a name, with a name from the start. Its calls of access and openat
// are wrapped, so that a test can hide /proc and refuse O_TMPFILE with the
// error a file system without it gives.
#include "replacementfile.h"

#include <QtTest>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool procHidden = false;
// The error with which the wrapped openat refuses O_TMPFILE (0: it does not).
int unnamedRefusal = 0;
// The error with which the wrapped fsync fails (0: it does not).
int syncFailure = 0;

const QByteArray oldBytes("the old playlist\n");
const QByteArray newBytes("the new playlist, longer than the old one\n");

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The lowest descriptor number free now.
int lowestFree()
{
    const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(descriptor);
    return descriptor;
}

// The descriptors open now, the one that lists them among them.
QStringList openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

extern "C" int __real_access(const char *path, int mode);

extern "C" int __wrap_access(const char *path, int mode)
{
    if (procHidden && std::strncmp(path, "/proc/", 6) == 0) {
        errno = ENOENT;
        return -1;
    }
    return __real_access(path, mode);
}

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

extern "C" int __real_fsync(int descriptor);

extern "C" int __wrap_fsync(int descriptor)
{
    if (syncFailure != 0) {
        errno = syncFailure;
        return -1;
    }
    return __real_fsync(descriptor);
}

class TestReplacementFile : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void replaces_data();
    void replaces();
    void replacesWithoutUnnamedFiles_data();
    void replacesWithoutUnnamedFiles();
    void keepsWhatTheUserMayNotWrite();
    void takesAnotherNameWhereOneIsTaken();
    void replacesWithTheStandardInputClosed();
    void syncFailures_data();
    void syncFailures();
};

void TestReplacementFile::cleanup()
{
    procHidden = false;
    unnamedRefusal = 0;
    syncFailure = 0;
}

void TestReplacementFile::replaces_data()
{
    QTest::addColumn<bool>("withoutProc");
    QTest::addColumn<bool>("existing");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("unnamed, new file") << false << false << QByteArrayLiteral("one\ntwo\n");
    QTest::newRow("unnamed, replacing") << false << true << QByteArrayLiteral("one\ntwo\n");
    QTest::newRow("unnamed, one byte") << false << true << QByteArrayLiteral("x");
    QTest::newRow("named, new file") << true << false << QByteArrayLiteral("one\ntwo\n");
    QTest::newRow("named, replacing") << true << true << QByteArrayLiteral("one\ntwo\n");
}

// The file holds the bytes, keeps its mode where it was there, no temporary
// file is left beside it and no descriptor stays open; the record of the
// temporary file names one of its names.
void TestReplacementFile::replaces()
{
    QFETCH(bool, withoutProc);
    QFETCH(bool, existing);
    QFETCH(QByteArray, bytes);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("list.m3u"));
    if (existing) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old\n");
        old.close();
        QVERIFY(
            old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    }
    const mode_t umask = ::umask(0);
    ::umask(umask);
    const QStringList open = openDescriptors();
    QStringList recorded;
    QString errorString;
    procHidden = withoutProc;
    {
        ReplacementFile file(path);
        const bool written = file.write(
            bytes, [&](const ReplacementFile::Temporary &temporary) { recorded.append(temporary.name); },
            &errorString);
        procHidden = false;
        QVERIFY2(written, qPrintable(errorString));
    }
    QCOMPARE(openDescriptors(), open);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), bytes);
    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, existing ? 0640U : 0666U & ~umask);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("list.m3u")});
    QVERIFY(!recorded.isEmpty());
    for (const QString &name : std::as_const(recorded))
        QVERIFY2(ReplacementFile::isTemporaryName(name, QStringLiteral("list.m3u")), qPrintable(name));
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

// A file that the user may not write, in a folder that the user may, stays
// as it was.
void TestReplacementFile::keepsWhatTheUserMayNotWrite()
{
    if (::geteuid() != 0)
        QSKIP("only root may act as another user");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const QString path = dir.filePath(QStringLiteral("list.m3u"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old\n");
    old.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    QString errorString;
    QCOMPARE(::seteuid(65534), 0);
    const bool written = ReplacementFile(path).write("new\n", nullptr, &errorString);
    QCOMPARE(::seteuid(0), 0);
    QVERIFY(!written);
    QCOMPARE(errorString, qt_error_string(EACCES));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old\n"));
}

// A name that another file takes between its draw and the link is left to
// that file: the temporary file is linked under another, recorded anew.
void TestReplacementFile::takesAnotherNameWhereOneIsTaken()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("list.m3u"));
    QStringList recorded;
    QString errorString;
    const bool written = ReplacementFile(path).write(
        newBytes,
        [&](const ReplacementFile::Temporary &temporary) {
            if (recorded.isEmpty()) {
                QFile other(dir.filePath(temporary.name));
                QVERIFY(other.open(QIODevice::WriteOnly) && other.write(oldBytes) == oldBytes.size());
            }
            recorded.append(temporary.name);
        },
        &errorString);
    QVERIFY2(written, qPrintable(errorString));
    QCOMPARE(recorded.size(), 2);
    QVERIFY(recorded.constFirst() != recorded.constLast());
    QCOMPARE(readFile(path), newBytes);
    QCOMPARE(readFile(dir.filePath(recorded.constFirst())), oldBytes);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
        (QStringList{QStringLiteral("list.m3u"), recorded.constFirst()}));
}

// With the standard input closed, the folder's descriptor takes its number:
// the file is replaced all the same, and the number is free again after.
void TestReplacementFile::replacesWithTheStandardInputClosed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("list.m3u"));
    const int input = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    QVERIFY(input >= 0);
    ::close(STDIN_FILENO);
    QString errorString;
    const bool written = ReplacementFile(path).write(newBytes, nullptr, &errorString);
    const int free = lowestFree();
    ::dup2(input, STDIN_FILENO);
    ::close(input);
    QVERIFY2(written, qPrintable(errorString));
    QCOMPARE(free, STDIN_FILENO);
    QCOMPARE(readFile(path), newBytes);
}

// A sync that fails keeps the old file, saying why; where the file system
// does not sync at all, the file is replaced.
void TestReplacementFile::syncFailures_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("reason"); // empty: the file is replaced

    QTest::newRow("input/output error") << EIO << qt_error_string(EIO);
    QTest::newRow("no room") << ENOSPC << qt_error_string(ENOSPC);
    QTest::newRow("no sync on this file system") << EINVAL << QString();
    QTest::newRow("sync not implemented") << ENOSYS << QString();
    QTest::newRow("sync not supported") << EOPNOTSUPP << QString();
}

void TestReplacementFile::syncFailures()
{
    QFETCH(int, failure);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("list.m3u"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write(oldBytes) == oldBytes.size());
    }
    syncFailure = failure;
    QString errorString;
    const bool written = ReplacementFile(path).write(newBytes, nullptr, &errorString);
    syncFailure = 0;
    QCOMPARE(errorString, reason);
    QCOMPARE(written, reason.isEmpty());
    QCOMPARE(readFile(path), written ? newBytes : oldBytes);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("list.m3u")});
}

QTEST_GUILESS_MAIN(TestReplacementFile)
#include "tst_replacementfile.moc"
