// SPDX-License-Identifier: GPL-2.0-or-later
// Measuring the image file, its size text, and the names of media types.

#include "CoreTestSupport.h"

#include "app/ImageSize.h"
#include "devices/MediaTypes.h"

#include <QDir>
#include <QFile>

// Calls the helpers directly and compares their results with fixed values, without a main window
// or an engine. Two of the tests are driven by tables: Qt runs the body once for each row that the
// matching _data slot adds, and the column names there must equal the names given to QFETCH. The
// file test creates its own inputs in a temporary folder.
class TestImageAndMedia : public QObject {
    Q_OBJECT

private slots:
    void sizeText_data()
    {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        // 4700000000 / 1048576 is about 4482.27, so the text shows 4482 with the separator of the
        // locale.
        QTest::newRow("DVD image, English grouping") << 4700000000.0 << "en_US"
                                                     << "Image file size: 4,482 MB";
        QTest::newRow("DVD image, German grouping") << 4700000000.0 << "de_DE"
                                                    << "Image file size: 4.482 MB";
        // 512000 / 1048576 is about 0.49, just under the half that would round up to 1.
        QTest::newRow("half a megabyte rounds to 0") << 512000.0 << "en_US"
                                                     << "Image file size: 0 MB";
        // Exactly halfway: cutting off the fraction would give 1 here.
        QTest::newRow("rounds to nearest") << 1.5 * 1024 * 1024 << "en_US"
                                           << "Image file size: 2 MB";
        QTest::newRow("empty file") << 0.0 << "en_US"
                                    << "Image file size: 0 MB";
    }

    void sizeText()
    {
        QFETCH(double, bytes);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QCOMPARE(app::imageSizeText(bytes, QStringLiteral("Image file size:"), QStringLiteral("MB"), QLocale(locale)),
                 expected);
    }

    void measuresOnlyRegularFiles()
    {
        QTemporaryDir dir;
        const QString big = dir.filePath(QStringLiteral("big.iso"));
        QFile bigFile(big);
        QVERIFY(bigFile.open(QIODevice::WriteOnly));
        QVERIFY(bigFile.resize(4700000000LL)); // sparse: takes no space
        bigFile.close();
        const QString empty = dir.filePath(QStringLiteral("empty.iso"));
        QFile emptyFile(empty);
        QVERIFY(emptyFile.open(QIODevice::WriteOnly));
        emptyFile.close();
        // The folder ends in .iso too, so the name alone cannot make it count as an image.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.iso")));

        const app::ImageSizeInfo bigInfo = app::measureImage(big);
        QVERIFY(bigInfo.exists);
        // The size lies above 4294967296, so a 32-bit count on the way would show up here.
        QCOMPARE(bigInfo.bytes, 4700000000.0);
        const app::ImageSizeInfo emptyInfo = app::measureImage(empty);
        QVERIFY(emptyInfo.exists);
        QCOMPARE(emptyInfo.bytes, 0.0);
        // The empty file above also measures 0 bytes; only the exists flag tells it from these
        // three.
        for (const QString& notAFile :
             {dir.filePath(QStringLiteral("folder.iso")), dir.filePath(QStringLiteral("missing.iso")), QString()}) {
            const app::ImageSizeInfo info = app::measureImage(notAFile);
            QVERIFY2(!info.exists, qPrintable(notAFile));
            QCOMPARE(info.bytes, 0.0);
        }
    }

    void mediaTypeNames_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("no disc uses the given text") << 0 << "Kein Medium";
        QTest::newRow("1") << 1 << "DVD-ROM";
        QTest::newRow("3") << 3 << "DVD-R";
        QTest::newRow("8") << 8 << "DVD+R DL";
        QTest::newRow("10") << 10 << "CD-R";
        QTest::newRow("13") << 13 << "HD DVD-ROM";
        QTest::newRow("16") << 16 << "BD-ROM";
        // An unknown code gives an empty name, not the text for a missing disc.
        QTest::newRow("17 is unknown") << 17 << "";
        QTest::newRow("255 is CD-ROM") << 255 << "CD-ROM";
        QTest::newRow("negative") << -1 << "";
    }

    void mediaTypeNames()
    {
        QFETCH(int, code);
        QFETCH(QString, name);
        // 16 bits keep 255 and -1 apart, which the table expects to have different names.
        QCOMPARE(devices::MediaTypeName(static_cast<std::int16_t>(code), QStringLiteral("Kein Medium")), name);
    }
};

QUORVEL_CORE_TEST_MAIN(TestImageAndMedia)
#include "test_image_and_media.moc"
