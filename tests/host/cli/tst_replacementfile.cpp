// SPDX-License-Identifier: MIT
// The replacement of a playlist file alone: with a file made without a name,
// and, where the system has no /proc to name it through, with a name from
// the start. Its calls of access are wrapped, so that a test can hide /proc.
#include "replacementfile.h"

#include <QtTest>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool procHidden = false;

// The lowest descriptor number free now.
int lowestFree()
{
    const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(descriptor);
    return descriptor;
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

class TestReplacementFile : public QObject
{
    Q_OBJECT

private slots:
    void replaces_data();
    void replaces();
    void keepsWhatTheUserMayNotWrite();
};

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
    const int free = lowestFree();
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
    QCOMPARE(lowestFree(), free);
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

QTEST_GUILESS_MAIN(TestReplacementFile)
#include "tst_replacementfile.moc"
