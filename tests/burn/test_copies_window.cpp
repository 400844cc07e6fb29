// SPDX-License-Identifier: GPL-2.0-or-later
// Make copies in the window: on the simulated engine with discs put in on a schedule, and on
// file-backed recorders through libburn, whose next disc is a new empty target file.

#include "BurnFixture.h"
#include "Press.h"
#include "../engine_libburn/EngineTestKit.h"

#include "dialogs/CopiesDialog.h"
#include "engine/libburn/LibburnEngine.h"

#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>

using testsupport::BurnFixture;
using testsupport::drives;

namespace {

// Answers the copies question with this count once it is open.
void answerCopies(int copies)
{
    QTimer::singleShot(0, [copies] {
        auto* dialog = qobject_cast<Tfrm_Copies*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->spn_Copies->setValue(copies);
        dialog->findChild<QPushButton*>(QStringLiteral("btn_OK"))->click();
    });
}

} // namespace

class TestCopiesWindow : public QObject {
    Q_OBJECT

private slots:
    void makesTheCopiesAskedForAndCountsThem()
    {
        BurnFixture f;
        // Each disc stays in until ejected: the written one is checked, not swapped unseen.
        QVERIFY(f.start(drives({"MediaType=0\nWriteSeconds=0.2\nVerifySeconds=0.05\nDiscs=blank*2\nDiscInterval=0.05\n"
                                "DiscsAfterEject=1",
                                "MediaType=0\nWriteSeconds=0.2\nVerifySeconds=0.05\nDiscs=blank, written, blank*2\n"
                                "DiscInterval=0.05\nDiscsAfterEject=1"})));
        f.useImage(2048 * 32);
        answerCopies(4);
        QVERIFY(testsupport::trigger(f.window->MakeCopies1));
        QCOMPARE(f.window->page(), 1);
        QVERIFY(f.window->lbl_Copies->isVisible());
        QCOMPARE(f.window->btn_Cancel->text(), QStringLiteral("Stop"));
        // Another command must wait for the run, between discs too.
        QVERIFY(f.window->anySlotBusy());
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 30000);
        QCOMPARE(f.window->lbl_Copies->text(), QStringLiteral("4 copies done, 0 failed, 0 to go"));
        QCOMPARE(f.window->sts_BarTotal->text(), f.window->lbl_Copies->text());
        // Every disc is in the record: four copies and the written disc, ejected untouched.
        const std::vector<burn::DiscRecord> records = f.window->Session.records();
        QCOMPARE(records.size(), std::size_t(5));
        int copies = 0;
        int ejected = 0;
        for (const burn::DiscRecord& r : records) {
            copies += r.outcome == burn::Outcome::Completed ? 1 : 0;
            if (r.outcome != burn::Outcome::Refused)
                continue;
            ++ejected;
            QCOMPARE(r.outcomeText, QStringLiteral("The disc is not empty. The disc was ejected untouched."));
        }
        QCOMPARE(copies, 4);
        QCOMPARE(ejected, 1);
        QCOMPARE(f.writesTo(1), copies - f.writesTo(0));
        QVERIFY(f.window->btn_SaveReport->isVisible());
        // Back to the project page: the counts go with the run.
        QVERIFY(testsupport::press(f.window->btn_Cancel));
        QCOMPARE(f.window->page(), 0);
        QVERIFY(!f.window->lbl_Copies->isVisibleTo(f.window));
    }

    // Until stopped: the first Stop lets the writes end, the second cancels them.
    void stopThenStopAgain_data()
    {
        QTest::addColumn<int>("stops");
        QTest::addColumn<QString>("counts");
        QTest::newRow("stop") << 1 << QStringLiteral("2 copies done, 0 failed");
        QTest::newRow("stop twice") << 2 << QStringLiteral("0 copies done, 2 failed");
    }
    void stopThenStopAgain()
    {
        QFETCH(int, stops);
        QFETCH(QString, counts);
        BurnFixture f;
        QVERIFY(f.start(drives({"MediaType=0\nWriteSeconds=3\nDiscs=blank*5\nDiscInterval=0.05",
                                "MediaType=0\nWriteSeconds=3\nDiscs=blank*5\nDiscInterval=0.05"})));
        f.useImage(2048 * 32);
        answerCopies(0);
        QVERIFY(testsupport::trigger(f.window->MakeCopies1));
        QTRY_VERIFY_WITH_TIMEOUT(f.status(0).startsWith(QStringLiteral("Writing to disc")) &&
                                     f.status(1).startsWith(QStringLiteral("Writing to disc")),
                                 20000);
        for (int i = 0; i < stops; ++i) {
            QVERIFY(f.window->btn_Cancel->isEnabled());
            QVERIFY(testsupport::press(f.window->btn_Cancel));
        }
        if (stops == 1) {
            // The writes go on; Stop stays for the second press.
            QVERIFY(f.window->btn_Cancel->isEnabled());
            QVERIFY(f.status(0).startsWith(QStringLiteral("Writing to disc")));
        }
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 30000);
        QCOMPARE(f.window->lbl_Copies->text(), counts);
        QCOMPARE(f.writesTo(0) + f.writesTo(1), 2);
    }

    // Through libburn on file-backed recorders: each new empty target file is the next disc.
    void copiesToFileRecordersThroughLibburn()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xorriso")).isEmpty())
            QSKIP("xorriso is not installed");
        QTemporaryDir dir;
        const QString image = kit::makeIso(dir.path(), QStringLiteral("image.iso"), 512 * 1024);
        QVERIFY(!image.isEmpty());
        const QByteArray original = kit::readAll(image);
        const QStringList targets = {dir.filePath(QStringLiteral("disc-a")), dir.filePath(QStringLiteral("disc-b"))};
        for (const QString& t : targets) {
            QFile empty(t);
            QVERIFY(empty.open(QIODevice::WriteOnly));
        }
        engine::LibburnEngineOptions options;
        options.scanOpticalDrives = false;
        QString reason;
        auto engine = engine::createLibburnEngine(targets, options, &reason);
        QVERIFY2(engine, qPrintable(reason));
        BurnFixture f;
        QVERIFY(f.start(std::move(engine)));
        f.window->txt_Image->setText(image);
        answerCopies(3);
        QVERIFY(testsupport::trigger(f.window->MakeCopies1));

        // The operator takes each finished copy away, once its recorder has ended with it (a copy
        // taken while it is still read back is a copy lost), and puts an empty file in its place,
        // until three copies are made.
        QStringList taken;
        int takenFrom[2] = {0, 0};
        const auto completedOn = [&](int i) {
            int n = 0;
            for (const burn::DiscRecord& r : f.window->Session.records())
                n += r.outcome == burn::Outcome::Completed && r.device == targets[i];
            return n;
        };
        const auto takeFinished = [&] {
            for (int i = 0; i < 2; ++i) {
                if (completedOn(i) <= takenFrom[i] || kit::readAll(targets[i]) != original)
                    continue;
                const QString copy = dir.filePath(QStringLiteral("copy-%1").arg(taken.size()));
                if (!QFile::rename(targets[i], copy))
                    continue;
                taken << copy;
                ++takenFrom[i];
                QFile empty(targets[i]);
                if (!empty.open(QIODevice::WriteOnly))
                    return false;
            }
            return f.burnEnded();
        };
        QTRY_VERIFY_WITH_TIMEOUT(takeFinished(), 120000);
        QCOMPARE(f.window->lbl_Copies->text(), QStringLiteral("3 copies done, 0 failed, 0 to go"));
        QVERIFY2(taken.size() >= 3, qPrintable(taken.join(QLatin1Char(' '))));
        for (const QString& copy : taken)
            QCOMPARE(kit::readAll(copy), original);
        int completed = 0;
        for (const burn::DiscRecord& r : f.window->Session.records()) {
            QVERIFY2(r.outcome == burn::Outcome::Completed, qPrintable(r.outcomeText));
            ++completed;
        }
        QCOMPARE(completed, 3);
    }
};

QUORVEL_TEST_MAIN(TestCopiesWindow)
#include "test_copies_window.moc"
