// SPDX-License-Identifier: MIT
// The verification text's parser: a text written again as it was, and texts
// that fail part of the way or lack their pattern, of which it keeps
// nothing.
#include "verificationtext.h"

#include <QtTest>

class TestVerificationText : public QObject
{
    Q_OBJECT

private slots:
    void writtenAgain_data();
    void writtenAgain();
    void failureLeavesNothing_data();
    void failureLeavesNothing();
};

// A text parsed and written again is the same text, its lines in their
// order, and parsing it again into the same object gives it again.
void TestVerificationText::writtenAgain_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("as Qt writes it") << QByteArrayLiteral(
        "pattern=QT_PLUGIN_VERIFICATION_DATA\nversion=6.4.2\ndebug=false\nbuildkey=x86_64 linux");
    QTest::newRow("another order") << QByteArrayLiteral(
        "buildkey=k\ndebug=true\nversion=5.15.10\npattern=QT_PLUGIN_VERIFICATION_DATA");
}

void TestVerificationText::writtenAgain()
{
    QFETCH(QByteArray, text);

    VerificationText verification;
    QVERIFY(verification.parse(text));
    QCOMPARE(verification.text(), text);
    QVERIFY2(verification.parse(text), qPrintable(verification.problem()));
    QCOMPARE(verification.text(), text);
}

void TestVerificationText::failureLeavesNothing_data()
{
    QTest::addColumn<QByteArray>("text");

    const QByteArray whole
        = "pattern=QT_PLUGIN_VERIFICATION_DATA\nversion=6.4.2\ndebug=true\nbuildkey=x86_64 linux";
    QTest::newRow("a line after the last") << whole + "\nother=1";
    QTest::newRow("a key twice") << whole + "\ndebug=false";
    QTest::newRow("an empty line at the end") << whole + '\n';
    QTest::newRow("no pattern") << whole.mid(whole.indexOf('\n') + 1);
}

void TestVerificationText::failureLeavesNothing()
{
    QFETCH(QByteArray, text);

    VerificationText verification;
    QVERIFY(!verification.parse(text));
    QVERIFY(!verification.problem().isEmpty());
    QVERIFY(verification.version().isNull());
    QVERIFY(!verification.isDebug());
    QVERIFY(verification.buildKey().isEmpty());
    QVERIFY(verification.text().isEmpty());
}

QTEST_GUILESS_MAIN(TestVerificationText)
#include "tst_verificationtext.moc"
