// SPDX-License-Identifier: GPL-2.0-or-later
// The window's Make Copies... with the test write set in the options: refused with a box, as the
// command line refuses --copies with a test write, since a test write leaves the disc blank.

#include "MainWindowFixture.h"
#include "Press.h"
#include "TestSupport.h"

#include "dialogs/CopiesDialog.h"

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

class TestCopiesRefuseTestWrites : public QObject {
    Q_OBJECT

private slots:
    void makeCopiesAsksOnlyWithoutTheTestWrite_data()
    {
        QTest::addColumn<bool>("testMode");
        QTest::newRow("test write set") << true;
        QTest::newRow("real writes") << false;
    }
    void makeCopiesAsksOnlyWithoutTheTestWrite()
    {
        QFETCH(bool, testMode);
        testsupport::MainWindowFixture f;
        QVERIFY(f.start("[Drive0]\nName=Recorder A\nMediaType=0\nWriteSeconds=0.1\n"));
        QTemporaryDir dir;
        QFile image(dir.filePath(QStringLiteral("image.iso")));
        QVERIFY(image.open(QIODevice::WriteOnly) && image.resize(2048 * 16));
        image.close();
        f.window->txt_Image->setText(image.fileName());
        f.window->BurnSettings.TestMode = testMode;
        testsupport::MessageRecorder messages;
        // The copies question, when it comes, is answered with Cancel.
        bool asked = false;
        QTimer answer; // goes with this row, so it never answers another row's question
        answer.setSingleShot(true);
        connect(&answer, &QTimer::timeout, this, [&asked] {
            if (auto* dialog = qobject_cast<Tfrm_Copies*>(QApplication::activeModalWidget())) {
                asked = true;
                dialog->reject();
            }
        });
        answer.start(0);
        QVERIFY(testsupport::trigger(f.window->MakeCopies1));
        QCOMPARE(asked, !testMode);
        QCOMPARE(f.window->page(), 0);
        if (!testMode) {
            QVERIFY2(messages.boxes.empty(), qPrintable(messages.texts().join(QLatin1Char('\n'))));
            return;
        }
        QCOMPARE(messages.boxes.size(), std::size_t(1));
        QCOMPARE(messages.boxes.front().icon, platform::MessageIcon::Warning);
        QVERIFY2(messages.boxes.front().text.startsWith(QStringLiteral("A test write makes no copy")),
                 qPrintable(messages.boxes.front().text));
        QVERIFY(!f.window->anySlotBusy());
    }
};

QUORVEL_TEST_MAIN(TestCopiesRefuseTestWrites)
#include "test_copies_refuse_test_writes.moc"
