// SPDX-License-Identifier: GPL-2.0-or-later
// Making copies on virtual optical recorders, through the real libburn engine and its helpers: the
// duplicator notices each disc an operator puts in (the helpers' watch), writes the blank ones,
// opens the tray after each, and ejects a written disc put in by mistake without touching it.

#include "CoreTestSupport.h"

#include "EngineTestKit.h"
#include "VirtualRig.h"

#include "burn/BurnControl.h"
#include "burn/Duplicator.h"
#include "i18n/HeldTexts.h"
#include "platform/UiChannel.h"

#include <QTimer>

#include <optional>

using namespace std::chrono_literals;
using rig::driveSection;

class TestOpticalCopies : public QObject {
    Q_OBJECT

private slots:
    void copiesUntilTheCountIsReached()
    {
        platform::UiChannel channel;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString image = kit::makeIso(dir.path(), QStringLiteral("copies.iso"), 300 * 1024 + 11);
        QVERIFY(!image.isEmpty());
        const QByteArray imageBytes = kit::readAll(image);

        rig::VirtualRig rig;
        QVERIFY(rig.setUp(driveSection(0, "Disc=dvd-r") + driveSection(1, "Disc=dvd+r")));
        auto burner = rig.engine();
        QVERIFY(burner);
        QCOMPARE(burner->GetDeviceCount(), std::int16_t(2));

        std::optional<burn::BurnControl> control;
        std::optional<burn::Duplicator> duplicator;
        control.emplace(*burner);
        control->createJobs();
        duplicator.emplace(*control, *burner);
        bool finished = false;
        duplicator->onFinished = [&] { finished = true; };

        // The operator: whenever a tray stands open, looks at the disc that came out, then puts
        // the next one in. Drive 1's second disc is a closed one, put in by mistake.
        int copiesTakenOut = 0;
        int identicalCopies = 0;
        int mistakesTakenOut = 0;
        bool mistakeGiven = false;
        QStringList problems;
        QTimer operatorAtTheRecorders;
        operatorAtTheRecorders.setInterval(50);
        QObject::connect(&operatorAtTheRecorders, &QTimer::timeout, this, [&] {
            for (int drive = 0; drive < 2; ++drive) {
                const auto state = rig.disc(drive);
                if (!state || !state->trayOpen || state->medium == vdrive::Medium::None)
                    continue;
                const QByteArray onDisc = rig.discBytes(drive, imageBytes.size());
                if (drive == 1 && state->medium == vdrive::Medium::DvdR) {
                    // The disc put in by mistake: still closed, and nothing written to it.
                    ++mistakesTakenOut;
                    if (!state->finalized || onDisc.count('\0') != onDisc.size())
                        problems << QStringLiteral("the closed disc was written to");
                } else {
                    ++copiesTakenOut;
                    identicalCopies += onDisc == imageBytes ? 1 : 0;
                }
                const bool giveMistake = drive == 1 && !mistakeGiven;
                mistakeGiven = mistakeGiven || giveMistake;
                if (!vdrive::changeDisc(rig::deviceName(drive).toStdString(),
                                        giveMistake ? vdrive::Medium::DvdR : vdrive::Medium::DvdPlusR,
                                        giveMistake ? vdrive::DiscStatus::Closed : vdrive::DiscStatus::Blank))
                    problems << QStringLiteral("drive %1 refused a new disc").arg(drive);
            }
        });
        operatorAtTheRecorders.start();

        std::vector<burn::BurnTarget> targets;
        for (std::int16_t n = 0; n < 2; ++n)
            targets.push_back(
                {burner->GetDevice(n), n, QStringLiteral("Drive %1").arg(n), rig::deviceName(n), QString()});
        burn::WriteSettings settings;
        settings.Verify = true;
        QVERIFY(duplicator->start(image, imageBytes.size(), settings, targets, i18n::lookUpHeldTexts(), 4));
        QTRY_VERIFY_WITH_TIMEOUT(finished, 90000);

        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
        const burn::CopyCounts counts = duplicator->counts();
        QCOMPARE(counts.done, 4);
        QCOMPARE(counts.failed, 0);
        QCOMPARE(counts.ejected, 1);
        QCOMPARE(counts.toGo, 0);
        // Each copy's tray opened, and the operator found the image on it.
        QTRY_COMPARE(copiesTakenOut + mistakesTakenOut, 5);
        operatorAtTheRecorders.stop();
        QCOMPARE(identicalCopies, 4);
        QCOMPARE(mistakesTakenOut, 1);
        int completed = 0;
        int refused = 0;
        for (const burn::DiscRecord& r : control->session().records()) {
            completed += r.outcome == burn::Outcome::Completed ? 1 : 0;
            refused += r.outcome == burn::Outcome::Refused ? 1 : 0;
            if (r.outcome == burn::Outcome::Completed)
                QCOMPARE(r.verify, burn::VerifyResult::Passed);
        }
        QCOMPARE(completed, 4);
        QCOMPARE(refused, 1);

        // Both drives are free again once the run has ended.
        duplicator.reset();
        control.reset();
        QTRY_VERIFY(rig.freeForOthers(0));
        QTRY_VERIFY(rig.freeForOthers(1));
        channel.drain();
    }
};

QUORVEL_CORE_TEST_MAIN(TestOpticalCopies)
#include "test_optical_copies.moc"
