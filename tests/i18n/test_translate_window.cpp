// SPDX-License-Identifier: GPL-2.0-or-later
// The texts the main window and its boxes receive from the language file when they are created.

#include "TestSupport.h"

#include "MainWindowFixture.h"
#include "app/BurnPicture.h"
#include "app/unit_Main.h"
#include "devices/DeviceWorkWindow.h"
#include "i18n/HeldTexts.h"
#include "i18n/Translate.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QTextDocument>
#include <QTimer>
#include <QPushButton>

using i18n::Translate;

namespace {

using testsupport::writeBytes;

// Shorthand for the tests that need a single text and no window. The third argument is what comes
// back when no language file supplies the key, as the FIFO test shows.
QString lookup(const char* section, const char* key, const char* defaultText)
{
    return Translate(QLatin1String(section), QLatin1String(key), QLatin1String(defaultText));
}

// Every text TranslateMainForm puts on the main window, in its order.
QStringList mainWindowTexts(Tfrm_Main& w)
{
    // A reference into the window, so it holds only while w lives; the list returned below has its
    // own copies of the strings.
    const i18n::THeldTexts& h = w.HeldTexts;
    // Both window tests compare this list by position with a list of literals, so a text added
    // here needs an entry at the same place in each of them. Texts shown on both a menu and a
    // button, such as "Options...", stand here twice, since each control has to receive its own.
    return {w.File1->title(),
            w.Options1->text(),
            w.ReturntoWelcomeScreen1->text(),
            w.Exit1->text(),
            w.Help1->title(),
            w.Help2->text(),
            w.About1->text(),
            w.Recorder1->title(),
            w.EjectDisc1->text(),
            w.LoadDisc1->text(),
            w.lbl_Burn->text(),
            w.BurnCompilation1->text(),
            w.burnHint(),
            w.Label1->text(),
            w.Label2->text(),
            w.btn_Browse->text(),
            w.btn_Options->text(),
            w.btn_Refresh->text(),
            w.btn_Eject->text(),
            w.btn_Load->text(),
            w.dlg_BrowseFilter,
            h.Checking,
            h.NoDisc,
            h.NotEmpty,
            h.NotEnough,
            h.Preparing,
            h.DriveNotReady,
            h.Cancelling,
            h.TestWriting,
            h.ClosingTrack,
            h.Writing,
            h.BurnSuccess,
            h.Cancelled,
            h.MB,
            w.btn_Exit->text(),
            w.Label3->text()};
}

} // namespace

// The order inside each test matters: the ExecutableDir comes first, then the language file if
// there is one, then the window. A window takes its texts when it is created, so a file written
// afterwards would not show in it.
class TranslateWindowTest : public QObject {
    Q_OBJECT

private slots:
    // The test goes through a single lookup and then a whole window, because the window makes many
    // lookups of its own while it is built.
    void aFifoNamedLikeALanguageFileIsNotRead()
    {
        // Reading it would wait for a writer for ever, with the window half built.
        testsupport::ExecutableDir exe;
        // The .lng ending is what makes the FIFO look like a language file. The guard has to
        // outlive both lookups below, since it is asked at the end whether one of them got stuck.
        testsupport::FifoGuard fifo(exe.filePath(QStringLiteral("x.lng")));
        QVERIFY(fifo.created());
        // With the FIFO passed over there is no language file left, so the default has to come
        // back.
        QCOMPARE(lookup("Buttons", "Cancel", "Cancel"), QStringLiteral("Cancel"));
        Tfrm_Main window(testsupport::simEngine("[Drive0]\n"));
        QCOMPARE(window.lbl_Burn->text(), QStringLiteral("Burn"));
        // Asked last, so that the answer covers the plain lookup and the window. The text checks
        // alone would not tell a lookup that waited and was then released from one that never
        // waited.
        QVERIFY2(!fifo.hadToUnblock(), "a lookup waited on the FIFO");
    }

    void markupInTheLanguageFileIsShownAsWritten()
    {
        testsupport::ExecutableDir exe;
        // Nothing is written at this path. The test only needs a tag naming a local picture, which
        // a label taking it for markup would try to load instead of showing its characters.
        const QString picture = exe.filePath(QStringLiteral("secret.png"));
        const QString imageTag = QStringLiteral("<img src=\"%1\">").arg(picture);
        // The texts are chosen for the different places that show them: labels, the status bar,
        // the tool tip of the Burn picture, the refresh window and a message box. The two Burn
        // keys are separate texts: the one in v2.3.0 goes to lbl_Burn, the one in Menus to the
        // hint.
        QVERIFY(writeBytes(exe.filePath(QStringLiteral("markup.lng")),
                           "[v2.3.0]\nBurn=<b>Burn</b>\n[Menus]\nBurn=<b>Burn</b> (Ctrl+B)\n"
                           "[Captions2]\nImage=" +
                               imageTag.toUtf8() +
                               "\nSelectRec=<i>Recorder:</i>\n"
                               "[Captions4]\nNoImage=<u>No image</u>\nProgress=<h1>Progress:</h1>\n"
                               "[Captions]\nGathering=<b>Gathering</b>\n[v3.0]\nNoDrive=<b>No recorder</b>\n"));
        // Qt takes a label's text for markup when its format says so or, by default, when the
        // text looks like markup.
        const auto showsMarkup = [](const QLabel* label) {
            // With the text "<b>Burn</b>" a label left at Qt::AutoText counts as showing markup,
            // while one set to Qt::PlainText does not. An AutoText label with ordinary words
            // passes too.
            return label->textFormat() == Qt::RichText ||
                (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        };

        Tfrm_Main window(testsupport::simEngine("[Drive0]\n"));
        // The label must still hold the tag character for character. Escaping the text for a plain
        // label would be wrong as well, since the user would then see the escapes.
        QCOMPARE(window.Label1->text(), imageTag);
        QCOMPARE(window.lbl_Burn->text(), QStringLiteral("<b>Burn</b>"));
        QCOMPARE(window.sts_BarPanel0->text(), QStringLiteral("<u>No image</u>"));
        // findChildren goes down through all levels, so this also covers labels not named in this
        // test, and Label2 and Label3, whose translated texts are not compared one by one.
        for (const QLabel* label : window.findChildren<QLabel*>())
            QVERIFY2(!showsMarkup(label), qPrintable(label->objectName() + QStringLiteral(": ") + label->text()));
        // The hint as its tool tip renders it.
        QTextDocument hint;
        // Reading the tool tip as HTML shows whether it was escaped. A raw "<b>Burn</b> (Ctrl+B)"
        // would come out as "Burn (Ctrl+B)" and fail the comparison; only an escaped one gives the
        // tags back as characters.
        hint.setHtml(window.btn_Burn->toolTip());
        QCOMPARE(hint.toPlainText(), QStringLiteral("<b>Burn</b> (Ctrl+B)"));
        // burnHint() gives the hint as written, without the escaping the tool tip needs, which is
        // why the other tests can compare it directly.
        QCOMPARE(window.burnHint(), QStringLiteral("<b>Burn</b> (Ctrl+B)"));

        // Created after the loop over the labels, so its own label has to be checked separately.
        const auto refresh = devices::createRefreshWindow(&window);
        QCOMPARE(refresh->pnl_Scan->text(), QStringLiteral("<b>Gathering</b>"));
        QVERIFY(!showsMarkup(refresh->pnl_Scan));

        // A real box, not the recorder the tests use.
        const platform::MessageSink recorder = platform::setMessageSink({});
        // These starting values make the checks at the end fail if no message box comes up.
        QString shown;
        bool plain = false;
        // The timer has to be set before showMessage, which does not return until its box is
        // closed. The lambda then runs from the box's own event loop, reads the box and accepts
        // it; set afterwards, it would never get the chance.
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                plain = box->textFormat() == Qt::PlainText;
                box->accept();
            }
        });
        // The default differs from the translated text, so the comparison below also proves that
        // the box got its words from the language file.
        platform::showMessage(&window, lookup("v3.0", "NoDrive", "Unable to detect recorder."),
                              platform::MessageIcon::Error);
        // Put back before the checks, because a failing QCOMPARE leaves the function at once and
        // the tests after it would then open real boxes.
        platform::setMessageSink(recorder);
        QCOMPARE(shown, QStringLiteral("<b>No recorder</b>"));
        QVERIFY(plain);
    }

    void mainWindowWithoutLanguageFile()
    {
        // The directory stays empty, so every lookup made by the window falls back to its default.
        testsupport::ExecutableDir exe;
        Tfrm_Main window(testsupport::simEngine(""));
        // These are the defaults written in the program. The key in "Burn (Ctrl+B)" and the
        // pattern in the file filter are part of the expected text, while the menu item and the
        // label say just "Burn".
        QCOMPARE(mainWindowTexts(window),
                 (QStringList{QStringLiteral("File"),
                              QStringLiteral("Options..."),
                              QStringLiteral("Return to Welcome Screen"),
                              QStringLiteral("Exit"),
                              QStringLiteral("Help"),
                              QStringLiteral("Help"),
                              QStringLiteral("About..."),
                              QStringLiteral("Recorder"),
                              QStringLiteral("Eject Disc"),
                              QStringLiteral("Load Disc"),
                              QStringLiteral("Burn"),
                              QStringLiteral("Burn"),
                              QStringLiteral("Burn (Ctrl+B)"),
                              QStringLiteral("Disc image file:"),
                              QStringLiteral("Recorder:"),
                              QStringLiteral("Browse..."),
                              QStringLiteral("Options..."),
                              QStringLiteral("Refresh"),
                              QStringLiteral("Eject Disc"),
                              QStringLiteral("Load Disc"),
                              QStringLiteral("Standard ISO image file (*.iso)|*.iso"),
                              QStringLiteral("Checking disc..."),
                              QStringLiteral("There is no disc in the drive."),
                              QStringLiteral("The disc is not empty."),
                              QStringLiteral("There is not enough space on the disc."),
                              QStringLiteral("Preparing recorder..."),
                              QStringLiteral("The drive is not ready."),
                              QStringLiteral("Cancelling"),
                              QStringLiteral("Test writing to disc..."),
                              QStringLiteral("Closing track"),
                              QStringLiteral("Writing to disc"),
                              QStringLiteral("Burn process completed successfully."),
                              QStringLiteral("Operation cancelled by user."),
                              QStringLiteral("MB"),
                              QStringLiteral("Exit"),
                              QStringLiteral("Progress:")}));
        // The shortcuts stay as the menu made them.
        QCOMPARE(window.Options1->shortcut(), QKeySequence(Qt::Key_F10));
        // The hint only mentions Ctrl+B in words; this is the key the action really answers to,
        // and setting a caption must not take it away.
        QCOMPARE(window.BurnCompilation1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_B));
        QCOMPARE(window.Help2->shortcut(), QKeySequence(Qt::Key_F1));
    }

    // Each value spells its own section and key, so a text looked up under the wrong name shows in
    // the failure message which entry was read instead.
    void mainWindowFromLanguageFile()
    {
        testsupport::ExecutableDir exe;
        // Every key the main window reads, each translated to its own section and key, sections
        // and keys written in lower case.
        const char* keys[][2] = {
            {"v3.0", "File"},
            {"v2.3.3", "Options3"},
            {"Menus", "WelcomeScreen"},
            {"Menus", "Exit"},
            {"Menus", "Help"},
            {"Menus", "About"},
            {"Menus", "Recorder"},
            {"Menus", "Eject"},
            {"v2.1.7", "Load"},
            {"v2.3.0", "Burn"},
            {"Menus", "Burn"},
            {"Captions2", "Image"},
            {"Captions2", "SelectRec"},
            {"Buttons", "Browse"},
            {"Captions3", "Refresh"},
            {"Captions", "ISO"},
            {"Captions4", "Checking"},
            {"Messages", "NoDisc"},
            {"Messages", "NotEmpty"},
            {"Messages", "NotEnough"},
            {"Captions4", "Preparing"},
            {"Captions4", "DriveNotReady"},
            {"Strings", "Cancelling"},
            {"Captions4", "TestWriting"},
            {"Messages", "ClosingTrack"},
            {"Strings", "Writing"},
            {"Messages", "BurnSuccess"},
            {"Captions4", "Cancelled"},
            {"Strings2", "MB"},
            {"Captions4", "Progress"},
        };
        // The table follows the window and not the file, so rows of one section lie apart:
        // Menus/Burn comes after v2.3.0/Burn. Collecting them by section first lets each section
        // be written once.
        QMap<QByteArray, QByteArray> sections;
        for (const auto& k : keys) {
            const QByteArray section(k[0]);
            const QByteArray key(k[1]);
            // The row Menus, Exit adds the line exit = "Menus/Exit". The quotes, the blanks round
            // the equals sign and the carriage return must all be gone from the text shown, while
            // the capitals inside the value must stay.
            sections[section] += key.toLower() + " = \"" + section + "/" + key + "\"\r\n";
        }
        QByteArray file;
        for (auto it = sections.cbegin(); it != sections.cend(); ++it)
            file += "[" + it.key().toLower() + "]\r\n" + it.value();
        QVERIFY(writeBytes(exe.filePath(QStringLiteral("test.lng")), file));

        Tfrm_Main window(testsupport::simEngine(""));
        // The 30 keys fill 36 texts, since six of them serve two controls each: Options3, Exit,
        // Help, Eject, Load and the Burn of v2.3.0. Three texts get something added by the
        // program: the filter its " (*.iso)|*.iso", BurnSuccess and Cancelled a full stop. A
        // translation therefore leaves these out.
        QCOMPARE(mainWindowTexts(window),
                 (QStringList{QStringLiteral("v3.0/File"),
                              QStringLiteral("v2.3.3/Options3"),
                              QStringLiteral("Menus/WelcomeScreen"),
                              QStringLiteral("Menus/Exit"),
                              QStringLiteral("Menus/Help"),
                              QStringLiteral("Menus/Help"),
                              QStringLiteral("Menus/About"),
                              QStringLiteral("Menus/Recorder"),
                              QStringLiteral("Menus/Eject"),
                              QStringLiteral("v2.1.7/Load"),
                              QStringLiteral("v2.3.0/Burn"),
                              QStringLiteral("v2.3.0/Burn"),
                              QStringLiteral("Menus/Burn"),
                              QStringLiteral("Captions2/Image"),
                              QStringLiteral("Captions2/SelectRec"),
                              QStringLiteral("Buttons/Browse"),
                              QStringLiteral("v2.3.3/Options3"),
                              QStringLiteral("Captions3/Refresh"),
                              QStringLiteral("Menus/Eject"),
                              QStringLiteral("v2.1.7/Load"),
                              QStringLiteral("Captions/ISO (*.iso)|*.iso"),
                              QStringLiteral("Captions4/Checking"),
                              QStringLiteral("Messages/NoDisc"),
                              QStringLiteral("Messages/NotEmpty"),
                              QStringLiteral("Messages/NotEnough"),
                              QStringLiteral("Captions4/Preparing"),
                              QStringLiteral("Captions4/DriveNotReady"),
                              QStringLiteral("Strings/Cancelling"),
                              QStringLiteral("Captions4/TestWriting"),
                              QStringLiteral("Messages/ClosingTrack"),
                              QStringLiteral("Strings/Writing"),
                              QStringLiteral("Messages/BurnSuccess."),
                              QStringLiteral("Captions4/Cancelled."),
                              QStringLiteral("Strings2/MB"),
                              QStringLiteral("Menus/Exit"),
                              QStringLiteral("Captions4/Progress")}));
    }
};

// The .moc file included below is needed because the class with Q_OBJECT is defined in a .cpp file
// and not in a header.
QUORVEL_TEST_MAIN(TranslateWindowTest)
#include "test_translate_window.moc"
