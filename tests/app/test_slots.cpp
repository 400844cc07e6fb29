// SPDX-License-Identifier: GPL-2.0-or-later
// The eight slots and the choice of the image file in the main window.

#include "Press.h"
#include "MainWindowFixture.h"
#include "TestSupport.h"

#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

using testsupport::MainWindowFixture;

namespace {
// count recorders; with readerAt >= 0 a drive that cannot write sits at that engine index, so
// list positions and engine indexes differ after it.
QByteArray recorders(int count, int readerAt = -1)
{
    QByteArray text;
    // A reader adds one section to the count: recorders(8, 1) writes Drive0 to Drive8 and marks
    // Drive1 as unable to write, which leaves eight writers.
    for (int n = 0; n < count + (readerAt >= 0 ? 1 : 0); ++n)
        text += "[Drive" + QByteArray::number(n) + "]\n" + (n == readerAt ? "CanWritePrimary=0\n" : "");
    return text;
}
} // namespace

// Each test starts its own window on simulated drives, so ticks, slots and paths do not carry over
// between tests. Slots and jobs are numbered from 1 to 8, while list rows count from 0, hence the
// k - 1 in the loops.
class TestSlots : public QObject {
    Q_OBJECT

private slots:
    void tickedRowsTakeTheSlotsInListOrder()
    {
        MainWindowFixture f;
        QVERIFY(f.start(recorders(8, 1)));
        f.tickOnly({1, 4, 6}); // list positions 2, 5 and 7: engine indexes 2, 5 and 7
        QCOMPARE(f.window->CountCheckedRecorders(), 3);
        // Drops what the start has logged, so that the filter at the end sees only the drives
        // opened by AssignSlots.
        f.sim->clearCallLog();
        f.window->AssignSlots();
        for (int k = 1; k <= 3; ++k) {
            // For k = 2 this is row 4, whose engine index is 5: the reader at index 1 has no row,
            // so each row from 1 on lies one below its index.
            const int row = std::array{1, 4, 6}[static_cast<std::size_t>(k - 1)];
            QCOMPARE(f.window->slot(k).RecorderItem, f.recorderRow(row));
            QVERIFY(f.window->slot(k).Device);
            QCOMPARE(f.window->slot(k).Device->get_DeviceIndex(), row + 1);
        }
        for (int k = 4; k <= 8; ++k)
            QVERIFY(!f.window->slot(k).inUse());
        // The drive is opened again by the index its row holds.
        QCOMPARE(f.sim->callLog().filter(QStringLiteral("Engine.GetDevice")),
                 (QStringList{QStringLiteral("Engine.GetDevice(2)"), QStringLiteral("Engine.GetDevice(5)"),
                              QStringLiteral("Engine.GetDevice(7)")}));
    }

    void tenTickedFillEightSlotsAndClearingKeepsRowsAndJobs()
    {
        MainWindowFixture f;
        QVERIFY(f.start(recorders(10)));
        // The rows start out ticked, so no tickOnly call is needed to have more ticks than slots.
        QCOMPARE(f.window->CountCheckedRecorders(), 10);
        std::vector<engine::IDataImageX*> jobs;
        for (int k = 1; k <= 8; ++k) {
            QVERIFY(f.window->Burn->job(k));
            // The plain pointers are kept only to compare identity later: after ClearSlots each
            // slot must still have the very same job object, not a new one.
            jobs.push_back(f.window->Burn->job(k).get());
        }
        f.window->AssignSlots();
        for (int k = 1; k <= 8; ++k)
            QCOMPARE(f.window->slot(k).RecorderItem, f.recorderRow(k - 1));
        // The list owns this item and the slot merely points to it. That lets the test see that
        // clearing the slot forgets the row without deleting it.
        f.window->slot(3).ProgressItem = new QTreeWidgetItem(f.window->lw_Progress);

        f.window->ClearSlots();
        for (int k = 1; k <= 8; ++k) {
            const TSlot& s = f.window->slot(k);
            QVERIFY(!s.Device && !s.RecorderItem && !s.ProgressItem);
            QCOMPARE(f.window->Burn->job(k).get(), jobs[static_cast<std::size_t>(k - 1)]);
        }
        QCOMPARE(f.recorders().topLevelItemCount(), 10);
        QCOMPARE(f.window->lw_Progress->topLevelItemCount(), 1);
    }

    void noTickedRowTouchesNoSlot()
    {
        // Declared before the fixture, so it is destroyed after the window and can still record a
        // box shown while that closes.
        testsupport::MessageRecorder boxes;
        MainWindowFixture f;
        QVERIFY(f.start(recorders(2)));
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("x.iso"));
        // The image really exists and has content, so the missing tick is what stops the burn and
        // not the file.
        QVERIFY(testsupport::writeBytes(image, QByteArray(4096, 'i')));
        f.window->txt_Image->setText(image);
        f.tickOnly({});
        QCOMPARE(f.window->CountCheckedRecorders(), 0);
        // From here on the log holds only what the press causes; the start has used the engine
        // already.
        f.sim->clearCallLog();
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Select at least one recorder.")});
        for (int k = 1; k <= 8; ++k) {
            const TSlot& s = f.window->slot(k);
            QVERIFY2(!s.inUse() && !s.RecorderItem && !s.ProgressItem, qPrintable(QString::number(k)));
            QVERIFY(!f.window->Burn->busy(k));
        }
        QVERIFY(!f.window->Burn->busy());
        QCOMPARE(f.window->lw_Progress->topLevelItemCount(), 0);
        // No recorder was opened, taken or written to.
        const QStringList calls = f.sim->callLog();
        // The filter matches parts of a line, so a call on any object counts, whatever its
        // arguments are.
        for (const char* call : {"GetDevice", "ReserveDevice", "WriteImage"})
            QVERIFY2(calls.filter(QLatin1String(call)).isEmpty(), qPrintable(calls.join(QLatin1Char('\n'))));
        for (int row = 0; row < 2; ++row)
            QCOMPARE(f.recorderRow(row)->checkState(0), Qt::Unchecked);
    }

    void typingAPathAndLeavingTheBoxShowsItsSize()
    {
        MainWindowFixture f;
        QVERIFY(f.start(recorders(1)));
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("x.iso"));
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(3 * 1024 * 1024));
        file.close();

        // Keyboard focus needs an active window. Without waiting for it, the focus change below
        // might send no event and the size would not be measured.
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window));
        f.window->txt_Image->setFocus();
        QTRY_VERIFY(f.window->txt_Image->hasFocus());
        QTest::keyClicks(f.window->txt_Image, image);
        // Nothing calls the exit handler here: the focus moving to the list has to trigger the
        // measuring by itself.
        f.window->lw_Recorders->setFocus();
        QCOMPARE(f.window->sts_BarPanel0->text(), QStringLiteral("Image file size: 3 MB"));
        QCOMPARE(f.window->ImageSizeBytes, 3.0 * 1024 * 1024);

        // setText moves no focus, so the handler is called by hand. A folder counts as no image,
        // and the 3 MB measured before must go back to 0.
        f.window->txt_Image->setText(dir.path());
        f.window->txt_ImageExit();
        QCOMPARE(f.window->sts_BarPanel0->text(), QStringLiteral("No image file specified."));
        QCOMPARE(f.window->ImageSizeBytes, 0.0);
    }

    void onlyAMoveToAnotherControlLeavesThePathBox_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("leaves");
        QTest::newRow("Tab") << int(Qt::TabFocusReason) << true;
        QTest::newRow("Shift+Tab") << int(Qt::BacktabFocusReason) << true;
        QTest::newRow("mouse click on another control") << int(Qt::MouseFocusReason) << true;
        // While a menu, a dialog or another program has the focus, the user has not finished with
        // the box, so the display must stay as it is.
        QTest::newRow("a menu opens") << int(Qt::PopupFocusReason) << false;
        QTest::newRow("Alt to the menu bar") << int(Qt::MenuBarFocusReason) << false;
        QTest::newRow("a dialog or another program") << int(Qt::ActiveWindowFocusReason) << false;
    }
    void onlyAMoveToAnotherControlLeavesThePathBox()
    {
        QFETCH(int, reason);
        QFETCH(bool, leaves);
        MainWindowFixture f;
        QVERIFY(f.start(recorders(1)));
        // The path box is empty, so a handled exit replaces this marker with the text for no
        // image; an ignored one leaves it.
        f.window->sts_BarPanel0->setText(QStringLiteral("before"));
        // The event is sent directly, so that each reason can be tried without opening a real menu
        // or switching windows.
        QFocusEvent out(QEvent::FocusOut, Qt::FocusReason(reason));
        QApplication::sendEvent(f.window->txt_Image, &out);
        QCOMPARE(f.window->sts_BarPanel0->text(),
                 leaves ? QStringLiteral("No image file specified.") : QStringLiteral("before"));
    }

    void browseTakesTheChosenFileAndACancelStillRefreshes()
    {
        MainWindowFixture f;
        QVERIFY(f.start(recorders(1)));
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("chosen.iso"));
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(2 * 1024 * 1024));
        file.close();

        // Cancel: the path stays, but the size display is refreshed from it.
        f.window->txt_Image->setText(image);
        // A marker that no measuring would produce: if it is gone after the cancel, the display
        // was refreshed.
        f.window->sts_BarPanel0->setText(QStringLiteral("stale"));
        QString name;
        QStringList filters;
        QString suffix;
        // The press does not return until the dialog is closed, so the answer is queued beforehand
        // and runs in the dialog's own event loop. The values are copied out there because the
        // dialog may be gone afterwards.
        QTimer::singleShot(0, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                name = dialog->objectName();
                filters = dialog->nameFilters();
                suffix = dialog->defaultSuffix();
                dialog->reject();
            }
        });
        QVERIFY(testsupport::press(f.window->btn_Browse));
        QCOMPARE(name, QStringLiteral("dlg_Browse"));
        QCOMPARE(filters, QStringList{QStringLiteral("Standard ISO image file (*.iso)")});
        QCOMPARE(suffix, QStringLiteral("iso"));
        QCOMPARE(f.window->txt_Image->text(), image);
        QCOMPARE(f.window->sts_BarPanel0->text(), QStringLiteral("Image file size: 2 MB"));

        // Confirming a file that does not exist yet is allowed; the burn checks it later.
        f.window->txt_Image->clear();
        const QString fresh = dir.filePath(QStringLiteral("fresh"));
        QTimer::singleShot(0, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                dialog->selectFile(fresh);
                // accept is protected in QFileDialog, so it is called by name through the
                // meta-object.
                QMetaObject::invokeMethod(dialog, "accept");
            }
        });
        QVERIFY(testsupport::press(f.window->btn_Browse));
        // The name was given without an extension; the default suffix turns fresh into fresh.iso.
        QCOMPARE(f.window->txt_Image->text(), fresh + QStringLiteral(".iso"));
        QCOMPARE(f.window->sts_BarPanel0->text(), QStringLiteral("No image file specified."));
    }
};

QUORVEL_TEST_MAIN(TestSlots)
#include "test_slots.moc"
