// SPDX-License-Identifier: GPL-2.0-or-later
// The UI channel and the thread component: order, waiting, and the terminate handler.

#include "CoreTestSupport.h"

#include "engine/Engine.h"
#include "platform/ThreadComponent.h"

#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// Hands work to the UI thread from other threads and checks its order, its waiting and the thread
// it lands on. The slots run on the UI thread themselves, so a posted item gets its turn only when
// a slot lets events through, with a QTRY_ macro or processEvents(), or calls send() there.
// Results gather in locals captured by reference: plain ones where the UI thread alone touches
// them, atomic or locked ones where a worker does too. A queued call must have run before the
// locals it refers to go away.
class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    void itemsRunInTheOrderTheyWerePostedFromManyThreads()
    {
        // Each post happens under one lock together with taking a ticket, so the ticket order is
        // the order of the posts; the UI thread must run them in exactly that order.
        constexpr int threads = 4;
        constexpr int perThread = 2000;
        std::mutex ticketMutex;
        int nextTicket = 0;
        std::vector<int> ran;
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] {
                for (int i = 0; i < perThread; ++i) {
                    std::lock_guard lock(ticketMutex);
                    // Copied into the posted item by value, since this local ends with the loop
                    // pass, long before the item runs.
                    const int ticket = nextTicket++;
                    platform::post([&ran, ticket] { ran.push_back(ticket); });
                }
            });
        // The UI thread is blocked in these joins, so the items pile up and run in the wait that
        // follows.
        for (auto& w : workers)
            w.join();
        // The cast gives both sides the type int, which QCOMPARE needs. The full count is 4 * 2000
        // = 8000, holding tickets 0 to 7999.
        QTRY_COMPARE(static_cast<int>(ran.size()), threads * perThread);
        for (int i = 0; i < threads * perThread; ++i)
            QCOMPARE(ran[static_cast<std::size_t>(i)], i);
    }

    void sendWaitsAndKeepsTheOrderBehindEarlierPosts()
    {
        std::vector<int> ran; // touched on the UI thread alone
        std::atomic<bool> sentRan{false};
        std::atomic<bool> sentRanOnTheUiThread{false};
        std::atomic<bool> sentHadRunWhenSendReturned{false};
        std::atomic<bool> sendReturned{false};
        QThread* const uiThread = QThread::currentThread();
        std::thread worker([&] {
            platform::post([&] { ran.push_back(1); });
            platform::send([&] {
                ran.push_back(2);
                sentRanOnTheUiThread = QThread::currentThread() == uiThread;
                sentRan = true;
            });
            // Sampled right after send() returns and before sendReturned is set, so whoever sees
            // sendReturned true also sees the final sample.
            sentHadRunWhenSendReturned = sentRan.load();
            sendReturned = true;
        });
        // Also when a check fails: the worker is joined, and a call a faulty send left queued
        // runs while what it refers to is still there.
        const auto finish = qScopeGuard([&] {
            // Events have to be let through before the join: the worker may still be waiting in
            // send() for this very thread, and joining at once would leave both waiting for each
            // other.
            while (!sendReturned.load())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            worker.join();
            platform::UiChannel::instance()->drain();
        });
        // The UI thread runs no queued item for a while: a send that waits cannot return
        // meanwhile, and one that returned early did so before its call could run.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        // Sleeps instead of handling events, which is what keeps the two queued items from running
        // for up to 200 ms.
        while (!sendReturned.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QVERIFY2(!sendReturned.load(), "send() returned while the UI thread ran nothing");
        // From here events are handled again, so the post and then the sent call run and the
        // worker gets its answer.
        QTRY_VERIFY(sendReturned.load());
        QVERIFY2(sentHadRunWhenSendReturned.load(), "send() returned before its call had run");
        QVERIFY2(sentRanOnTheUiThread.load(), "send() ran its call off the UI thread");
        // The extra parentheses keep the comma in the list from splitting the macro's arguments.
        QCOMPARE(ran, (std::vector<int>{1, 2}));
    }

    void sendOnTheUiThreadRunsPendingItemsFirst()
    {
        std::vector<int> ran;
        platform::post([&] { ran.push_back(1); });
        // No event is handled between the post and the comparison, so send() itself must run the
        // waiting item and then its own call before it returns; a send that only ran its own call
        // would give {2}.
        platform::send([&] { ran.push_back(2); });
        QCOMPARE(ran, (std::vector<int>{1, 2}));
    }

    void aThrowingItemDoesNotStopTheOnesBehindIt()
    {
        std::vector<int> ran;
        platform::post([] { throw std::runtime_error("boom"); });
        platform::post([&] { ran.push_back(7); });
        // Has to be set before the wait below lets the throwing item run. Qt Test also fails the
        // slot if the warning never comes, so this checks the report as well.
        QTest::ignoreMessage(QtWarningMsg, "a queued item failed: boom");
        QTRY_COMPARE(ran, std::vector<int>{7});
    }

    void terminateRunsOnTheUiThreadAfterEverythingTheWorkerPosted()
    {
        std::vector<QString> log;
        QThread* terminateThread = nullptr;
        // The worker only posts its row and ends; the row is still in the queue when the end of
        // the thread is reported, which is the order under test.
        platform::ThreadComponent worker([&] { platform::post([&] { log.push_back(QStringLiteral("row")); }); },
                                         [&](const QString& failure) {
                                             terminateThread = QThread::currentThread();
                                             log.push_back(QStringLiteral("terminate:") + failure);
                                         });
        worker.start();
        QTRY_COMPARE(log.size(), std::size_t(2));
        QCOMPARE(log[0], QStringLiteral("row"));
        // Nothing follows the colon because a worker that ends without throwing reports an empty
        // failure text.
        QCOMPARE(log[1], QStringLiteral("terminate:"));
        QCOMPARE(terminateThread, QThread::currentThread());
    }

    void terminateReportsWhatTheWorkerThrew_data()
    {
        // The kind picks what the worker throws, and the failure is the text the terminate handler
        // must then receive.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("failure");
        QTest::newRow("engine error") << 0 << QStringLiteral("drive went away");
        QTest::newRow("std exception") << 1 << QStringLiteral("bad thing");
        QTest::newRow("anything else") << 2 << QStringLiteral("unknown error");
    }

    void terminateReportsWhatTheWorkerThrew()
    {
        QFETCH(int, kind);
        QFETCH(QString, failure);
        QString got;
        bool terminated = false;
        platform::ThreadComponent worker(
            [kind] {
                if (kind == 0)
                    throw engine::EngineError(QStringLiteral("drive went away"));
                if (kind == 1)
                    throw std::runtime_error("bad thing");
                // An int carries no message, so only the fixed text can be reported.
                throw 42;
            },
            [&](const QString& f) {
                // The text is stored before the flag that ends the wait. Both can be plain
                // variables because the handler runs on the UI thread, as does the check.
                got = f;
                terminated = true;
            });
        worker.start();
        QTRY_VERIFY(terminated);
        QCOMPARE(got, failure);
    }

    void aComponentCanRunAgainAfterItEnded()
    {
        // Atomic because the worker's thread counts here, while terminates changes on the UI
        // thread alone.
        std::atomic<int> runs{0};
        int terminates = 0;
        platform::ThreadComponent worker([&] { ++runs; }, [&](const QString&) { ++terminates; });
        worker.start();
        QTRY_COMPARE(terminates, 1);
        // Started again only once the first end has been handled, so the two runs never overlap
        // and the counts must both reach 2.
        worker.start();
        QTRY_COMPARE(terminates, 2);
        QCOMPARE(runs.load(), 2);
    }
};

QUORVEL_CORE_TEST_MAIN(TestPlatform)
#include "test_platform.moc"
