// SPDX-License-Identifier: GPL-2.0-or-later
// The whole program burning a real ISO image through libburn to file-backed recorders.

#include "Press.h"
#include "BurnFixture.h"

#include "engine/libburn/LibburnEngine.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>

using testsupport::BurnFixture;

namespace {

// A real ISO 9660 image holding one file of random bytes.
QString makeIso(const QTemporaryDir& dir, qint64 payloadBytes)
{
    // The image is written beside this directory, not inside it, so it cannot become part of its
    // own contents.
    const QString tree = dir.filePath(QStringLiteral("tree"));
    QDir().mkpath(tree);
    QFile payload(tree + QStringLiteral("/payload.bin"));
    if (!payload.open(QIODevice::WriteOnly))
        return {};
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    // The last chunk is cut to what remains: 3145851 bytes take 48 full chunks of 65536 and a 49th
    // write of 123 bytes.
    for (qint64 written = 0; written < payloadBytes; written += chunk.size()) {
        for (char& c : chunk)
            c = static_cast<char>(std::rand());
        payload.write(chunk.constData(), std::min<qint64>(chunk.size(), payloadBytes - written));
    }
    payload.close();
    const QString iso = dir.filePath(QStringLiteral("image.iso"));
    QProcess xorriso;
    xorriso.start(
        QStringLiteral("xorriso"),
        {QStringLiteral("-as"), QStringLiteral("mkisofs"), QStringLiteral("-quiet"), QStringLiteral("-o"), iso, tree});
    // A timeout or a non-zero exit gives an empty path, which the caller checks before using the
    // image.
    if (!xorriso.waitForFinished(60000) || xorriso.exitCode() != 0)
        return {};
    return iso;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Files in a temporary directory stand for the discs, so the test can compare what was written
// byte for byte with the source image. A first burn covers two blank targets and one holding data;
// a second burn then meets the two discs just written.
class TestBurnLibburn : public QObject {
    Q_OBJECT

private slots:
    void burnsPseudoRecordersThroughTheWindow()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xorriso")).isEmpty())
            QSKIP("xorriso is not installed");
        QTemporaryDir dir;
        // The extra 123 bytes keep the payload from being a whole number of 2048-byte sectors.
        const QString image = makeIso(dir, 3 * 1024 * 1024 + 123);
        QVERIFY(!image.isEmpty());
        // The third recorder already holds an ISO image: it must be refused, not overwritten.
        const QStringList targets = {dir.filePath(QStringLiteral("disc-a")), dir.filePath(QStringLiteral("disc-b")),
                                     dir.filePath(QStringLiteral("disc-c"))};
        QVERIFY(QFile::copy(image, targets[2]));
        const QByteArray original = readAll(image);
        engine::LibburnEngineOptions options;
        // With the scan off, real drives in the machine stay out of the burn, and the window lists
        // just the three targets.
        options.scanOpticalDrives = false;
        QString reason;
        auto engine = engine::createLibburnEngine(targets, options, &reason);
        QVERIFY2(engine, qPrintable(reason));

        BurnFixture f;
        // Ownership of the engine passes to the fixture here, so the local pointer must not be
        // used afterwards.
        QVERIFY(f.start(std::move(engine)));
        QCOMPARE(f.recorders().topLevelItemCount(), 3);
        QCOMPARE(f.recorderRow(2)->text(1), QStringLiteral("DVD-R"));
        f.window->txt_Image->setText(image);
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 60000);
        QCOMPARE(f.status(2), QStringLiteral("The disc holds data (iso9660). Nothing was written."));
        QCOMPARE(f.icon(2), 1);
        // The refusal text alone would not show that the disc was left as it was, so its contents
        // are compared too.
        QCOMPARE(readAll(targets[2]), original);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(f.status(i), QStringLiteral("Burn process completed successfully."));
            QCOMPARE(f.icon(i), 3);
            // The recorder holds the image; anything after it is padding.
            const QByteArray written = readAll(targets[i]);
            // The length comes first because left() returns a shorter array whole when there are
            // too few bytes; what follows the image is ignored.
            QVERIFY(written.size() >= original.size());
            QVERIFY(written.left(original.size()) == original);
        }

        // Back on the project page the discs read as written, and a second burn refuses them.
        QVERIFY(testsupport::press(f.window->btn_Cancel));
        QCOMPARE(f.window->page(), 0);
        // Ticking just the two discs written above leaves out the third, so rows 0 and 1 of the
        // second burn are those same recorders.
        f.tickOnly({0, 1});
        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 60000);
        for (int i = 0; i < 2; ++i) {
            // The same text as for the prepared disc: a disc this program wrote is recognised as
            // holding data and refused likewise.
            QCOMPARE(f.status(i), QStringLiteral("The disc holds data (iso9660). Nothing was written."));
            QCOMPARE(f.icon(i), 1);
        }
        // The source image must come through both burns unchanged.
        QCOMPARE(readAll(image), original);
    }
};

QUORVEL_TEST_MAIN(TestBurnLibburn)
#include "test_burn_libburn.moc"
