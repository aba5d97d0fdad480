// SPDX-License-Identifier: MIT
// The tag source's read budget: its tickets, in the order of age, what each
// holder gives back, and the turns beyond the limit, the oldest exempt.
#include "readbudget.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// A take on a thread of its own, which may wait for its turn.
class WaitingTake
{
public:
    WaitingTake(ReadBudget &budget, ReadBudget::Ticket &holder, qint64 bytes)
        : m_thread([&budget, &holder, bytes, this] {
            budget.take(holder, bytes);
            m_done = true;
        })
    {}
    ~WaitingTake() { m_thread.join(); }
    WaitingTake(const WaitingTake &) = delete;
    WaitingTake &operator=(const WaitingTake &) = delete;

    // Whether the take is done after a moment's time to get there: a take
    // that should wait and does not is found, a slow machine aside.
    bool doneAfterAMoment() const
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return m_done;
    }
    // Whether the take is done within a time that only a take that waits on
    // for good outlasts.
    bool goesOn() const
    {
        for (int tries = 0; tries < 1000 && !m_done; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m_done;
    }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

} // namespace

class TestReadBudget : public QObject
{
    Q_OBJECT

private slots:
    void ticketsGoByAge();
    void othersWaitBeyondTheLimit();
    void theNextOldestGoesOnWhenTheOldestReleases();
};

void TestReadBudget::ticketsGoByAge()
{
    ReadBudget budget(100);
    ReadBudget::Ticket never = 0;
    QCOMPARE(budget.release(never), 0);
    QCOMPARE(never, ReadBudget::Ticket(0));

    ReadBudget::Ticket first = 0;
    ReadBudget::Ticket second = 0;
    budget.take(first, 30);
    budget.take(second, 20);
    QVERIFY(first != 0);
    QVERIFY(second > first);
    const ReadBudget::Ticket kept = first;
    budget.take(first, 40);
    QCOMPARE(first, kept);
    QCOMPARE(budget.release(first), 70);
    QCOMPARE(first, ReadBudget::Ticket(0));
    // A holder that takes again after its release is the youngest.
    budget.take(first, 1);
    QVERIFY(first > second);
    QCOMPARE(budget.release(second), 20);
    QCOMPARE(budget.release(first), 1);
}

// The oldest takes what it needs beyond the limit; the others keep at most
// the limit between them, and one that would go beyond it waits until
// another releases.
void TestReadBudget::othersWaitBeyondTheLimit()
{
    ReadBudget budget(100);
    ReadBudget::Ticket oldest = 0;
    ReadBudget::Ticket other = 0;
    ReadBudget::Ticket waiting = 0;
    budget.take(oldest, 1000);
    budget.take(other, 60);
    budget.take(oldest, 1000);
    {
        // Up to the limit itself, without a wait.
        WaitingTake take(budget, other, 40);
        const bool wentOn = take.goesOn();
        if (!wentOn)
            budget.release(oldest); // so that the case fails rather than hangs
        QVERIFY(wentOn);
    }
    {
        WaitingTake take(budget, waiting, 1);
        QVERIFY(!take.doneAfterAMoment());
        QCOMPARE(budget.release(other), 100);
        const bool wentOn = take.goesOn();
        if (!wentOn)
            budget.release(oldest); // so that the case fails rather than hangs
        QVERIFY(wentOn);
    }
    QVERIFY(waiting > other);
    QCOMPARE(budget.release(waiting), 1);
    QCOMPARE(budget.release(oldest), 2000);
}

// Once the oldest releases, the next is the oldest: it no longer counts
// against the others, so that one waiting for it may go on.
void TestReadBudget::theNextOldestGoesOnWhenTheOldestReleases()
{
    ReadBudget budget(100);
    ReadBudget::Ticket oldest = 0;
    ReadBudget::Ticket next = 0;
    ReadBudget::Ticket waiting = 0;
    budget.take(oldest, 10);
    budget.take(next, 90);
    {
        WaitingTake take(budget, waiting, 50);
        QVERIFY(!take.doneAfterAMoment());
        QCOMPARE(budget.release(oldest), 10);
        const bool wentOn = take.goesOn();
        if (!wentOn)
            budget.release(next); // so that the case fails rather than hangs
        QVERIFY(wentOn);
    }
    QCOMPARE(budget.release(waiting), 50);
    QCOMPARE(budget.release(next), 90);
}

QTEST_GUILESS_MAIN(TestReadBudget)
#include "tst_readbudget.moc"
