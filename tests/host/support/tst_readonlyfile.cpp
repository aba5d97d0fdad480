// SPDX-License-Identifier: MIT
// The host's file reader where it cannot open the file found again through
// /proc, and where signals interrupt its reads: its calls of open, read and
// pread are wrapped, so that a test can refuse that opening and change what
// the name leads to just before, and interrupt a read.
#include "readonlyfile.h"

#include <QtTest>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The error with which the wrapped open refuses a name in /proc/self/fd (0:
// it does not), and what it does first.
int procRefusal = 0;
std::function<void()> beforeProcRefusal;

// How many of the next calls of read and pread fail as a signal
// interrupts them.
int readsToInterrupt = 0;

} // namespace

extern "C" ssize_t __real_read(int descriptor, void *buffer, size_t size);
extern "C" ssize_t __real_pread(int descriptor, void *buffer, size_t size, off_t offset);

extern "C" ssize_t __wrap_read(int descriptor, void *buffer, size_t size)
{
    if (readsToInterrupt > 0) {
        --readsToInterrupt;
        errno = EINTR;
        return -1;
    }
    return __real_read(descriptor, buffer, size);
}

extern "C" ssize_t __wrap_pread(int descriptor, void *buffer, size_t size, off_t offset)
{
    if (readsToInterrupt > 0) {
        --readsToInterrupt;
        errno = EINTR;
        return -1;
    }
    return __real_pread(descriptor, buffer, size, offset);
}

extern "C" int __real_open(const char *path, int flags, ...);

extern "C" int __wrap_open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (procRefusal != 0 && std::strncmp(path, "/proc/self/fd/", 14) == 0) {
        if (beforeProcRefusal)
            beforeProcRefusal();
        errno = procRefusal;
        return -1;
    }
    return __real_open(path, flags, mode);
}

class TestReadOnlyFile : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void interruptedReadsGoOn();
    void opensByNameWithoutProc_data();
    void opensByNameWithoutProc();
};

void TestReadOnlyFile::cleanup()
{
    procRefusal = 0;
    beforeProcRefusal = nullptr;
    readsToInterrupt = 0;
}

// A read that a signal interrupts is tried again; one at the end reads
// nothing, and one past it fails. The descriptor is closed with the object.
void TestReadOnlyFile::interruptedReadsGoOn()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("file"));
    QFile written(path);
    QVERIFY(written.open(QIODevice::WriteOnly));
    written.write("abcdef");
    written.close();
    int descriptor = -1;
    {
        ReadOnlyFile file;
        QVERIFY(file.open(path));
        descriptor = file.descriptor();
        char bytes[8] = {};
        readsToInterrupt = 1;
        QCOMPARE(file.read(bytes, 4), qint64(4));
        QCOMPARE(QByteArray(bytes, 4), QByteArray("abcd"));
        readsToInterrupt = 1;
        QVERIFY(file.readAt(2, bytes, 4));
        QCOMPARE(QByteArray(bytes, 4), QByteArray("cdef"));
        readsToInterrupt = 1;
        QVERIFY(!file.readAt(4, bytes, 4));
        QCOMPARE(file.systemError(), 0);
    }
    QCOMPARE(::fcntl(descriptor, F_GETFD), -1);
}

// Without /proc the file is opened by its name again, and what was opened is
// checked again: its status is that of the file read, whatever the name led
// to when it was found, and a link there is refused as it would have been
// when found. Any other refusal is the file's failure.
void TestReadOnlyFile::opensByNameWithoutProc_data()
{
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QString>("change"); // of what the name leads to, before the refusal
    QTest::addColumn<bool>("followed"); // a link in the last name, or refused
    QTest::addColumn<QByteArray>("read"); // null: the opening fails
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("reason");

    QTest::newRow("/proc opens it") << 0 << QString() << true << QByteArray("found file") << 0 << QString();
    QTest::newRow("no /proc") << ENOENT << QString() << true << QByteArray("found file") << 0 << QString();
    QTest::newRow("no /proc, another file by then")
        << ENOENT << "other" << true << QByteArray("the other, longer file") << 0 << QString();
    QTest::newRow("no /proc, a FIFO by then")
        << ENOENT << "fifo" << true << QByteArray() << 0 << QStringLiteral("not a regular file");
    QTest::newRow("no /proc, gone by then")
        << ENOENT << "gone" << true << QByteArray() << ENOENT << qt_error_string(ENOENT);
    QTest::newRow("no /proc, a link by then, links not followed")
        << ENOENT << "link" << false << QByteArray() << ELOOP << qt_error_string(ELOOP);
    QTest::newRow("refused in /proc")
        << EACCES << QString() << true << QByteArray() << EACCES << qt_error_string(EACCES);
}

void TestReadOnlyFile::opensByNameWithoutProc()
{
    QFETCH(int, refusal);
    QFETCH(QString, change);
    QFETCH(bool, followed);
    QFETCH(QByteArray, read);
    QFETCH(int, error);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("a.wav")));
    const QByteArray other = QFile::encodeName(dir.filePath(QStringLiteral("other")));
    const auto writeFile = [](const QByteArray &name, const QByteArray &bytes) {
        QFile file(QFile::decodeName(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(writeFile(path, "found file"));
    if (change == QLatin1String("other"))
        QVERIFY(writeFile(other, "the other, longer file"));
    else if (change == QLatin1String("fifo"))
        QCOMPARE(mkfifo(other.constData(), 0600), 0);
    else if (change == QLatin1String("link"))
        QVERIFY(writeFile(QFile::encodeName(dir.filePath(QStringLiteral("linked"))), "linked file")
            && ::symlink("linked", other.constData()) == 0);
    procRefusal = refusal;
    beforeProcRefusal = [&] {
        if (change == QLatin1String("gone"))
            QCOMPARE(::unlink(path.constData()), 0);
        else if (!change.isEmpty())
            QCOMPARE(::rename(other.constData(), path.constData()), 0);
    };

    ReadOnlyFile file;
    QCOMPARE(file.open(QFile::decodeName(path),
                 followed ? ReadOnlyFile::Links::Followed : ReadOnlyFile::Links::NotFollowed),
        !read.isNull());
    QCOMPARE(file.systemError(), error);
    QCOMPARE(file.errorString(), reason);
    if (read.isNull())
        return;
    QCOMPARE(file.size(), qint64(read.size()));
    QByteArray bytes(read.size(), Qt::Uninitialized);
    QVERIFY(file.readAt(0, bytes.data(), size_t(bytes.size())));
    QCOMPARE(bytes, read);
}

QTEST_GUILESS_MAIN(TestReadOnlyFile)
#include "tst_readonlyfile.moc"
