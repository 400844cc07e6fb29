// SPDX-License-Identifier: GPL-2.0-or-later
// The about box: its version text, its layout with long translations, the link, closing, and
// the pictures it and the rest of the program load from the resources.

#include "ShellRecorder.h"
#include "TestSupport.h"

#include "dialogs/AboutText.h"
#include "dialogs/LinkLabel.h"
#include "dialogs/unit_About.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>

namespace {

// Compared whole and in order, so the blank third line and the space after "developers." count
// too. Index 1 is the date line, which the locale test replaces.
const QStringList DefaultLinesUs = {
    QStringLiteral("Version: 5.1"),
    QStringLiteral("Compiled on 8/6/12"),
    QString(),
    QStringLiteral("Copyright \u00a9 2012 Quorvel developers. "),
    QStringLiteral("All rights reserved."),
};

// A failed check here returns from this helper but not from the test that called it, which runs on
// with the failure recorded. The file is closed when f goes out of scope, so the content can be
// read as soon as the call returns.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(content), content.size());
}

} // namespace

// The tests share one executable directory for the life of the object, so whatever a test writes
// there must be removed in cleanup(). The box is built anew in each test that shows it.
class TestAbout : public QObject {
    Q_OBJECT
    testsupport::ExecutableDir m_exeDir;

private slots:
    // Runs before every test and data row, so the expected US date does not depend on the locale
    // of the machine.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Runs after a failed test as well, so a language file cannot translate the boxes of later
    // tests. When no such file was written, remove() just returns false, which is ignored.
    void cleanup()
    {
        QFile::remove(m_exeDir.filePath(QStringLiteral("lang.lng")));
        QLocale::setDefault(QLocale::c());
    }

    // The same day, 6 August 2012, in three short formats: month first without padding (8/6/12),
    // day first with dots (06.08.12), and day first with a four-digit year (06/08/2012).
    void versionTextInTheUsersDateFormat_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("date");
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << QStringLiteral("8/6/12");
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << QStringLiteral("06.08.12");
        QTest::newRow("en_GB") << QLocale(QLocale::English, QLocale::UnitedKingdom) << QStringLiteral("06/08/2012");
    }
    void versionTextInTheUsersDateFormat()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, date);
        // Must come before versionText(), and overrides the US locale set by init().
        QLocale::setDefault(locale);
        const QString text = dialogs::versionText();
        // The raw text parts its lines with carriage returns alone. The label in the box shows the
        // same lines parted by line feeds, which is why the next test splits on the other
        // character.
        QVERIFY(!text.contains(QLatin1Char('\n')));
        QStringList expected = DefaultLinesUs;
        expected[1] = QStringLiteral("Compiled on ") + date;
        QCOMPARE(text.split(QLatin1Char('\r')), expected);
    }

    void boxShowsTitleVersionAndLink()
    {
        QWidget owner;
        Tfrm_About box(&owner);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));

        QCOMPARE(box.size(), QSize(395, 283));
        QCOMPARE(box.windowTitle(), QStringLiteral("About"));
        QCOMPARE(box.btn_OK->text(), QStringLiteral("OK"));
        QCOMPARE(box.btn_OK->size(), QSize(100, 25));
        QVERIFY(box.btn_OK->isDefault());
        QCOMPARE(box.lbl_Title->text(), QStringLiteral("Vantorix Professional"));
        QVERIFY(box.lbl_Title->font().bold());
        QCOMPARE(box.lbl_Title->font().pointSize(), 12);
        QCOMPARE(box.lbl_Version->text().split(QLatin1Char('\n')), DefaultLinesUs);
        QCOMPARE(box.Label1->text(), QStringLiteral("https://quorvel.example.org"));
        // The link starts exactly where the version label ends, so its place has to follow the
        // label's height.
        QCOMPARE(box.Label1->y(), box.lbl_Version->y() + box.lbl_Version->height());
        QCOMPARE(box.Image1->geometry(), QRect(259, 8, 128, 128));
        // The pixmap is as large as its label, so the picture is shown without scaling.
        QCOMPARE(box.Image1->pixmap().size(), QSize(128, 128));
    }

    void linkStaysUnderLongTranslatedLines()
    {
        int plainHeight = 0;
        {
            // Measured before the language file exists, to get the height of the untranslated
            // text. The inner scope destroys this box before the translated one is built.
            Tfrm_About plain(nullptr);
            plain.show();
            QVERIFY(QTest::qWaitForWindowExposed(&plain));
            plainHeight = plain.lbl_Version->height();
        }
        // Written between the two boxes, so the second has to pick up the texts without a restart.
        // The keys come from several sections, and the long values are there to force line
        // wrapping.
        writeFile(m_exeDir.filePath(QStringLiteral("lang.lng")),
                  "[Welcome About]\n"
                  "Version=Die Versionsnummer dieses Programms lautet in ihrer ganzen Lange\n"
                  "Copyright=Alle Urheberrechte und verwandten Schutzrechte liegen bei\n"
                  "Reserved=Alle Rechte, auch die der Ubersetzung und Vervielfaltigung, sind vorbehalten.\n"
                  "[v4.0]\nCompiled=Ubersetzt und gebunden am folgenden Tag\n"
                  "[Welcome Hints]\nAbout=Uber\n"
                  "[Buttons]\nOK=Gut\n");

        Tfrm_About box(nullptr);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(box.windowTitle(), QStringLiteral("Uber"));
        QCOMPARE(box.btn_OK->text(), QStringLiteral("Gut"));
        // The translation replaces just the word before the colon; the number 5.1 still follows
        // it.
        QVERIFY(box.lbl_Version->text().startsWith(
            QStringLiteral("Die Versionsnummer dieses Programms lautet in ihrer ganzen Lange: 5.1\n")));
        QVERIFY(box.lbl_Version->text().endsWith(QStringLiteral("sind vorbehalten.")));
        QVERIFY2(box.lbl_Version->height() > plainHeight, "the long lines should wrap and make the text taller");
        QCOMPARE(box.Label1->y(), box.lbl_Version->y() + box.lbl_Version->height());
        // Wrapped lines must stay clear of the picture, which begins at x = 259, rather than run
        // underneath it.
        QVERIFY(!box.lbl_Version->geometry().intersects(box.Image1->geometry()));
    }

    void linkOpensTheWebAddress()
    {
        // Has to exist before the click, so that the request is recorded and no browser is
        // started.
        testsupport::ShellRecorder shell;
        // A reference, so it shows requests added later; a copy taken here would stay empty.
        const std::vector<platform::ShellRequest>& requests = shell.requests;
        Tfrm_About box(nullptr);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));

        QCOMPARE(box.Label1->palette().color(QPalette::WindowText), QColor(0, 102, 221));
        QVERIFY(box.Label1->font().underline());
        QCOMPARE(box.Label1->cursor().shape(), Qt::PointingHandCursor);

        QTest::mouseClick(box.Label1, Qt::LeftButton);
        QCOMPARE(requests.size(), std::size_t(1));
        QCOMPARE(requests[0].kind, platform::ShellRequest::Open);
        QCOMPARE(requests[0].target, QStringLiteral("https://quorvel.example.org"));
        QVERIFY(box.isVisible());

        // From the keyboard: the box opens on OK, Tab reaches the link, Space follows it without
        // closing the box; Tab goes on to OK, and Enter on the link still presses OK.
        box.activateWindow();
        // Without an active window focusWidget() can be null, so the focus checks have to wait for
        // this.
        QVERIFY(QTest::qWaitForWindowActive(&box));
        QCOMPARE(QApplication::focusWidget(), box.btn_OK);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), box.Label1);
        QTest::keyClick(box.Label1, Qt::Key_Space);
        QCOMPARE(requests.size(), std::size_t(2));
        QCOMPARE(requests[1].target, QStringLiteral("https://quorvel.example.org"));
        QVERIFY(box.isVisible());
        QTest::keyClick(box.Label1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), box.btn_OK);
        // From OK, Tab leads back to the link, so Enter is pressed with the focus there.
        QTest::keyClick(box.btn_OK, Qt::Key_Tab);
        QTest::keyClick(box.Label1, Qt::Key_Return);
        // Still two requests: Enter closed the box and did not follow the link a third time.
        QCOMPARE(requests.size(), std::size_t(2));
        QTRY_VERIFY(!box.isVisible());
    }

    // Key 0 is no real key here; it marks the row that clicks the button with the mouse.
    void okEnterAndEscapeClose_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("click OK") << 0;
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Esc") << int(Qt::Key_Escape);
    }
    void okEnterAndEscapeClose()
    {
        QFETCH(int, key);
        Tfrm_About box(nullptr);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // The keys go to the box itself and not to the button, so these rows also show that the
        // box handles Enter and Esc.
        if (key == 0)
            QTest::mouseClick(box.btn_OK, Qt::LeftButton);
        else
            QTest::keyClick(&box, Qt::Key(key));
        QTRY_VERIFY(!box.isVisible());
    }

    // Each row gives a resource name and the side of its square picture in pixels.
    void picturesLoadFromTheResources_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        for (const char* n : {"burn", "burn_hot", "burn_pressed"})
            QTest::newRow(n) << QString::fromLatin1(n) << 50;
        // Five rows, status0 to status4, each 20 pixels square.
        for (int i = 0; i <= 4; ++i)
            QTest::addRow("status%d", i) << QStringLiteral("status%1").arg(i) << 20;
        for (const char* n : {"scan", "eject", "load"})
            QTest::newRow(n) << QString::fromLatin1(n) << 32;
        QTest::newRow("about") << QStringLiteral("about") << 128;
        QTest::newRow("quorvel") << QStringLiteral("quorvel") << 256;
    }
    void picturesLoadFromTheResources()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        // A missing or unreadable resource gives a null image of size 0 x 0, so the size check
        // fails first and pixel() is not reached.
        const QImage image(QStringLiteral(":/pictures/%1.png").arg(name));
        QCOMPARE(image.size(), QSize(size, size));
        QVERIFY(image.hasAlphaChannel());
        // Transparent corners: the picture is drawn on nothing, not on a background.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    }
};

QUORVEL_TEST_MAIN(TestAbout)
#include "test_about.moc"
