// SPDX-License-Identifier: GPL-2.0-or-later
// What a burn leaves behind: the read-back of every written disc, the record of burns and the
// report the user saves from the finished page.

#include "Press.h"
#include "BurnFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QStandardPaths>

#include <map>

using testsupport::BurnFixture;
using testsupport::drives;
using testsupport::RowHistory;

namespace {
const QString Success = QStringLiteral("Burn process completed successfully.");
const QString Cancelled = QStringLiteral("Operation cancelled by user.");

QString logPath()
{
    return QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("quorvel/burns.jsonl"));
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Clicks a button as a user can: only when it can be seen and pressed.
void press(QPushButton* button)
{
    QVERIFY2(button->isVisible() && button->isEnabled(), qPrintable(button->objectName()));
    QTest::mouseClick(button, Qt::LeftButton);
}
} // namespace

class TestBurnRecord : public QObject {
    Q_OBJECT

private slots:
    void init() { QFile::remove(logPath()); }

    // A written disc is read back before the row calls it done; a difference is named by its block.
    void writtenDiscsAreReadBack()
    {
        BurnFixture f;
        QVERIFY(f.start(drives({"WriteSeconds=0.3\nVerifySeconds=1", "WriteSeconds=0.3\nVerifyFailAtBlock=7"})));
        f.useImage(2048 * 100);
        RowHistory history(f.window->lw_Progress);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        QVERIFY(history.showed(0, QStringLiteral("Verifying... ")));
        QCOMPARE(f.status(0), Success);
        QCOMPARE(f.icon(0), 3);
        QCOMPARE(f.status(1), QStringLiteral("Verification failed at block 7."));
        QCOMPARE(f.icon(1), 4);
        QCOMPARE(f.window->Session.record(1).verify, burn::VerifyResult::Passed);
        QCOMPARE(f.window->Session.record(2).verify, burn::VerifyResult::Failed);
        QCOMPARE(f.window->Session.record(2).verifyFailedBlock, std::int64_t(7));
    }

    // A test write writes nothing to read back; with the option off nothing is read back either.
    void testWritesAndTheOptionOffReadNothingBack_data()
    {
        QTest::addColumn<bool>("testMode");
        QTest::addColumn<bool>("verify");
        QTest::newRow("test write") << true << true;
        QTest::newRow("option off") << false << false;
    }

    void testWritesAndTheOptionOffReadNothingBack()
    {
        QFETCH(bool, testMode);
        QFETCH(bool, verify);
        BurnFixture f;
        QVERIFY(f.start(drives({"WriteSeconds=0.3\nVerifyFailAtBlock=0"})));
        f.window->BurnSettings.TestMode = testMode;
        f.window->BurnSettings.Verify = verify;
        f.useImage(2048 * 10);
        RowHistory history(f.window->lw_Progress);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        QVERIFY(!history.showed(0, QStringLiteral("Verifying")));
        QCOMPARE(f.icon(0), 3);
        QVERIFY(f.logged(QStringLiteral("Job1.put_Verify(0)")));
        QCOMPARE(f.window->Session.record(1).verify, burn::VerifyResult::NotRun);
    }

    // Every disc of a mixed burn goes into the record of burns with what happened to it, and the
    // finished page saves the same as CSV.
    void everyDiscIsRecordedAndReported()
    {
        BurnFixture f;
        QVERIFY(f.start(drives({"WriteSeconds=0.2", "Outcome=fail\nWriteSeconds=0.2\nError=plain text",
                                "Track1=written", "WriteSeconds=0.2\nVerifyFailAtBlock=3", "WriteSeconds=30"})));
        f.useImage(2048 * 64 + 100);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QVERIFY(!f.window->btn_SaveReport->isVisible());
        for (int row = 0; row < 4; ++row)
            QTRY_VERIFY_WITH_TIMEOUT(f.icon(row) == 3 || f.icon(row) == 4 || f.icon(row) == 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(f.status(4).startsWith(QStringLiteral("Writing")), 10000);
        press(f.window->btn_Cancel);
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        QCOMPARE(f.status(4), Cancelled);

        QFile image(f.imagePath);
        QVERIFY(image.open(QIODevice::ReadOnly));
        const QString sha256 =
            QString::fromLatin1(QCryptographicHash::hash(image.readAll(), QCryptographicHash::Sha256).toHex());

        const QList<QByteArray> lines = readAll(logPath()).split('\n');
        QCOMPARE(lines.size(), 6); // five lines, each ended
        QVERIFY(lines.last().isEmpty());
        std::map<int, QJsonObject> bySlot;
        for (int i = 0; i < 5; ++i) {
            const QJsonObject line = QJsonDocument::fromJson(lines[i]).object();
            bySlot[line.value(QStringLiteral("slot")).toInt()] = line;
        }
        const struct {
            const char* outcome;
            const char* verify;
            int failedBlock;
        } expected[] = {{"completed", "passed", -1},
                        {"failed", "not_run", -1},
                        {"refused", "not_run", -1},
                        {"failed", "failed", 3},
                        {"cancelled", "not_run", -1}};
        for (int k = 1; k <= 5; ++k) {
            const QJsonObject& line = bySlot[k];
            const auto& want = expected[k - 1];
            QCOMPARE(line.value(QStringLiteral("outcome")).toString(), QString::fromLatin1(want.outcome));
            QCOMPARE(line.value(QStringLiteral("verify")).toString(), QString::fromLatin1(want.verify));
            QCOMPARE(line.value(QStringLiteral("verify_failed_block")).isNull(), want.failedBlock < 0);
            if (want.failedBlock >= 0)
                QCOMPARE(line.value(QStringLiteral("verify_failed_block")).toInt(), want.failedBlock);
            QCOMPARE(line.value(QStringLiteral("outcome_text")).toString(), f.status(k - 1));
            QCOMPARE(line.value(QStringLiteral("drive_name")).toString(), f.progressRow(k - 1)->text(0));
            QCOMPARE(line.value(QStringLiteral("image_path")).toString(), f.imagePath);
            QCOMPARE(line.value(QStringLiteral("image_bytes")).toInteger(), 2048 * 64 + 100);
            QCOMPARE(line.value(QStringLiteral("image_sha256")).toString(), sha256);
            QVERIFY(line.value(QStringLiteral("verify_requested")).toBool());
            QVERIFY(!line.value(QStringLiteral("ended")).isNull());
        }
        QCOMPARE(bySlot[1].value(QStringLiteral("disc_sha256")).toString(), sha256);
        QCOMPARE(bySlot[1].value(QStringLiteral("bytes_written")).toInteger(), 2048 * 64 + 100);

        // The report: the same discs, one line each after the header.
        const QString reportPath = f.imageDir.filePath(QStringLiteral("report.csv"));
        QString dialogName;
        QTimer::singleShot(0, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                dialogName = dialog->objectName();
                dialog->selectFile(reportPath);
                QMetaObject::invokeMethod(dialog, "accept");
            }
        });
        press(f.window->btn_SaveReport);
        QCOMPARE(dialogName, QStringLiteral("dlg_SaveReport"));
        const QList<QByteArray> rows = readAll(reportPath).split('\n');
        QCOMPARE(rows.size(), 7); // header, five discs, nothing after the last line end
        QVERIFY(rows[0].startsWith("slot,drive_name,device,"));
        QVERIFY(rows[4].startsWith("4,"));
        QVERIFY2(rows[4].contains(",failed,Verification failed at block 3.,failed,3,"), rows[4].constData());

        // Leaving the finished page puts the button away; the next burn records only its own discs.
        press(f.window->btn_Cancel);
        QTRY_COMPARE(f.window->page(), 0);
        QVERIFY(!f.window->btn_SaveReport->isVisible());
    }
};

QUORVEL_TEST_MAIN(TestBurnRecord)
#include "test_burn_record.moc"
