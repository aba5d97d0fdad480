// SPDX-License-Identifier: MIT
// The verification text's parser on texts that fail part of the way or
// lack their pattern: what it read before the failure is not kept.
#include "verificationtext.h"

#include <QtTest>

class TestVerificationText : public QObject
{
    Q_OBJECT

private slots:
    void failureLeavesNothing_data();
    void failureLeavesNothing();
};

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
