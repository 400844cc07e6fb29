// SPDX-License-Identifier: GPL-2.0-or-later
// The example language file shipped in docs/languages: beside the program it changes no text,
// since it holds the English texts; and with each of its texts marked, every text that the
// windows and messages show carries the mark, so no section or key the program reads is missing
// from it or misspelt.

#include "Press.h"
#include "MainWindowFixture.h"
#include "TestSupport.h"

#include "app/ProgramEntry.h"
#include "devices/DeviceWorkWindow.h"
#include "devices/DiscDescription.h"
#include "devices/unit_Init.h"
#include "dialogs/unit_About.h"
#include "settings/unit_Options.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Joined from string literals when the test is compiled, so the test needs the source tree at that
// place when it runs.
const QString ExampleFile = QStringLiteral(QUORVEL_SOURCE_DIR "/docs/languages/example.lng");
// The recorder for the main run. Its burn has to be still going while collectTexts tries Eject,
// Exit and then Cancel.
const QByteArray OneEndlessWrite = "[Drive0]\nName=Recorder A\nWriteSeconds=0.05\nOutcome=silent\n";

// A file that cannot be opened gives an empty array; theExampleHoldsTheEnglishTexts checks for
// that before it uses the text.
QByteArray readExample()
{
    QFile f(ExampleFile);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every text of the file between two marks.
QByteArray marked(const QByteArray& file)
{
    // The line Exit=Exit becomes Exit=<<Exit>>. Comments, section headers and lines without an
    // equals sign are copied as they are, so the keys stay where the program looks for them.
    QByteArray out;
    for (const QByteArray& line : file.split('\n')) {
        // Only the first equals sign separates key from text; a later one belongs to the text and
        // ends up between the marks.
        const qsizetype equals = line.indexOf('=');
        if (line.startsWith(';') || line.startsWith('[') || equals < 0)
            out += line + '\n';
        else
            out += line.left(equals + 1) + "<<" + line.mid(equals + 1) + ">>\n";
    }
    return out;
}

using Texts = QList<QPair<QString, QString>>; // where, text

// Reads a window that is already running and opens its side windows in turn. The order of the
// entries must be the same in every run, because the tests compare two runs by position.
void addTexts(Texts& texts, Tfrm_Main* w)
{
    // The names on the left only tell a failure message where a text was found; nothing is looked
    // up by them.
    const QList<QPair<const char*, QString>> window = {
        {"caption", w->windowTitle()},
        {"File1", w->File1->title()},
        {"Options1", w->Options1->text()},
        {"ReturntoWelcomeScreen1", w->ReturntoWelcomeScreen1->text()},
        {"Exit1", w->Exit1->text()},
        {"Recorder1", w->Recorder1->title()},
        {"BurnCompilation1", w->BurnCompilation1->text()},
        {"EjectDisc1", w->EjectDisc1->text()},
        {"LoadDisc1", w->LoadDisc1->text()},
        {"Help1", w->Help1->title()},
        {"Help2", w->Help2->text()},
        {"About1", w->About1->text()},
        {"lbl_Burn", w->lbl_Burn->text()},
        {"burn hint", w->burnHint()},
        {"Label1", w->Label1->text()},
        {"Label2", w->Label2->text()},
        {"Label3", w->Label3->text()},
        {"btn_Browse", w->btn_Browse->text()},
        {"btn_Refresh", w->btn_Refresh->text()},
        {"btn_Eject", w->btn_Eject->text()},
        {"btn_Load", w->btn_Load->text()},
        {"btn_Options", w->btn_Options->text()},
        {"btn_Cancel", w->btn_Cancel->text()},
        {"btn_Exit", w->btn_Exit->text()},
        {"browse filter", w->dlg_BrowseFilter},
        {"status bar", w->sts_BarPanel0->text()},
    };
    for (const auto& [where, text] : window)
        texts.append({QLatin1String(where), text});
    // Asking each list for its number of columns means that a column added later is covered
    // without a change here.
    for (const QTreeWidget* list : {w->lw_Recorders, w->lw_Progress})
        for (int column = 0; column < list->columnCount(); ++column)
            texts.append({QStringLiteral("column name"), list->headerItem()->text(column)});

    // Some of these texts belong to states that this run does not bring about, such as an image
    // that changes during the write. They are read from where the window keeps them.
    const i18n::THeldTexts& h = w->HeldTexts;
    for (const QString& held : {h.Checking,     h.NoDisc,
                                h.NotEmpty,     h.NotEnough,
                                h.Preparing,    h.DriveNotReady,
                                h.Cancelling,   h.TestWriting,
                                h.ClosingTrack, h.Writing,
                                h.BurnSuccess,  h.Cancelled,
                                h.MB,           h.PartialTarget,
                                h.NoResponse,   h.ProcessEnded,
                                h.HoldsDataOf,  h.DiscUnreadable,
                                h.TrayOpen,     h.WriteProtected,
                                h.ImageChanged, h.ImageChangedDuringWrite})
        texts.append({QStringLiteral("held text"), held});
    // The lookup happens here and now, so the language file of this run must still be in place.
    const devices::DescriptionTexts d = devices::lookUpDescriptionTexts();
    for (const QString& description : {d.Empty, d.NoDisc, d.NotReady, d.InUse, d.TrayOpen})
        texts.append({QStringLiteral("disc description"), description});

    {
        // The block ends this window before the next one is made, and well before its parent w
        // goes.
        Tfrm_Init init(w);
        texts.append({QStringLiteral("frm_Init"), init.pnl_Scan->text()});
    }
    texts.append({QStringLiteral("frm_Refresh"), devices::createRefreshWindow(w)->pnl_Scan->text()});
    texts.append({QStringLiteral("frm_Eject"), devices::createEjectWindow(w)->pnl_Scan->text()});
    texts.append({QStringLiteral("frm_Load"), devices::createLoadWindow(w)->pnl_Scan->text()});

    {
        auto* options = new Tfrm_Options(w);
        // The window itself is in the list for its title. Every other entry has to be a QCheckBox,
        // because the cast below does not check; the two buttons are therefore read separately.
        for (QWidget* control :
             std::initializer_list<QWidget*>{options, options->chk_Finalize, options->chk_TestWrite,
                                             options->chk_Buffer, options->chk_Eject, options->chk_Verify})
            texts.append({QStringLiteral("frm_Options"),
                          control == options ? options->windowTitle() : static_cast<QCheckBox*>(control)->text()});
        texts.append({QStringLiteral("frm_Options"), options->btn_OK->text()});
        texts.append({QStringLiteral("frm_Options"), options->btn_Cancel->text()});
        // OK with a test write gives the Burn picture the other hint.
        options->show();
        options->chk_TestWrite->setChecked(true);
        // QVERIFY returns from addTexts only. On failure the test is marked as failed, but
        // collectTexts carries on with a shorter list.
        QVERIFY(testsupport::press(options->btn_OK));
        // The hint is read from the main window after OK, since that press is what changes it.
        // Nothing here uses the options window after the press.
        texts.append({QStringLiteral("test-write hint"), w->burnHint()});
        // Set back so that the burn started later in collectTexts is a real write and not a test
        // write.
        w->BurnSettings.TestMode = false;
    }
    {
        Tfrm_About about(w);
        about.show();
        texts.append({QStringLiteral("frm_About"), about.windowTitle()});
        texts.append({QStringLiteral("frm_About"), about.btn_OK->text()});
        // Each line has to carry marks of its own; checked as one text, a marked line would cover
        // for an unmarked neighbour. Empty lines are dropped because they have no text to mark.
        for (const QString& line : about.lbl_Version->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            texts.append({QStringLiteral("frm_About"), line});
    }
}

// Every text of the program that can be reached here, in one run, looked up from the given
// language file (none when it is null).
Texts collectTexts(const QByteArray& languageFile)
{
    // Declared first, so it is destroyed last: the language file stays in place until the windows
    // and the message recorder below are gone.
    testsupport::ExecutableDir exeDir;
    // Null and empty differ here. collectTexts({}) passes a null array and writes no file, while
    // an empty array that is not null would give an empty language file.
    if (!languageFile.isNull()) {
        QFile f(exeDir.filePath(QStringLiteral("language.lng")));
        // qFatal is used because this function returns a value, and QVERIFY would need a plain
        // return. The file closes at the end of the block, so its text is on disk before the first
        // lookup.
        if (!f.open(QIODevice::WriteOnly) || f.write(languageFile) != languageFile.size())
            qFatal("cannot write the language file");
    }
    // It has to exist before the first message comes up. What it gathers through the whole run is
    // added to the list at the very end.
    testsupport::MessageRecorder boxes;
    Texts texts;

    // The engine does not start.
    qputenv("QUORVEL_ENGINE", "no-such-engine");
    // Only the message box matters here. Deleting the result at once also works if no window was
    // made, since delete accepts null.
    delete createMainWindow();
    qunsetenv("QUORVEL_ENGINE");

    // No recorder.
    {
        testsupport::MainWindowFixture none;
        // The result is not checked, because without recorders the window is expected to close
        // again; the wait below watches for that.
        none.start(QByteArray());
        if (!QTest::qWaitFor([&] { return none.window.isNull(); }, 20000))
            qWarning("the window without recorders stayed open");
    }

    testsupport::MainWindowFixture f;
    if (!f.start(OneEndlessWrite))
        qFatal("the main window did not start");
    Tfrm_Main* w = f.window;
    // Called before an image is chosen, so the status bar still shows its first text; the image
    // size that replaces it is added further down.
    addTexts(texts, w);

    QTemporaryDir images;
    const QString image = images.filePath(QStringLiteral("image.iso"));
    // From here each step provokes a message in turn: no path, a path without a file, then no
    // ticked recorder. The steps return no text themselves; their boxes are in the recorder.
    testsupport::press(w->btn_Burn); // no path
    w->txt_Image->setText(images.filePath(QStringLiteral("missing.iso")));
    testsupport::press(w->btn_Burn);
    QFile i(image);
    if (!i.open(QIODevice::WriteOnly) || !i.resize(4096))
        qFatal("cannot make the image");
    i.close();
    w->txt_Image->setText(image);
    w->ShowImageSize();
    texts.append({QStringLiteral("image size"), w->sts_BarPanel0->text()});
    // With nothing ticked, Burn and Eject each ask for a recorder. These are the two equal boxes
    // that theExampleHoldsTheEnglishTexts counts.
    f.tickOnly({});
    testsupport::press(w->btn_Burn); // no recorder
    testsupport::press(w->btn_Eject);
    f.tickOnly({0});
    testsupport::press(w->btn_Burn);
    testsupport::trigger(w->EjectDisc1); // while it burns: the button is on the other page
    testsupport::trigger(w->Exit1);      // asks, and the box's No keeps the burn
    testsupport::press(w->btn_Cancel);
    // The Exit button becoming usable is the sign that the cancelled burn is over.
    if (!QTest::qWaitFor([&] { return w->btn_Exit->isEnabled(); }, 20000))
        qFatal("the burn did not end");
    // The same button was read in addTexts before the burn; it is read again here for the text it
    // has afterwards.
    texts.append({QStringLiteral("after the burn"), w->btn_Cancel->text()});
    testsupport::trigger(w->Help2);
    testsupport::trigger(w->ReturntoWelcomeScreen1);

    // More ticked recorders than slots.
    {
        testsupport::MainWindowFixture nine;
        QByteArray recorders;
        // Makes sections Drive0 to Drive8, nine recorders in all. They are not ticked here, as the
        // window starts with them ticked.
        for (int n = 0; n < 9; ++n)
            recorders += "[Drive" + QByteArray::number(n) + "]\nWriteSeconds=0.05\n";
        if (!nine.start(recorders))
            qFatal("the window with nine recorders did not start");
        nine.window->txt_Image->setText(image);
        testsupport::press(nine.window->btn_Burn);
        // Rows count from 0, so row 8 is the ninth recorder, the one left without a slot when the
        // burn starts.
        texts.append({QStringLiteral("ninth recorder"), nine.progressRow(8)->text(1)});
        if (!QTest::qWaitFor([&] { return nine.window->btn_Exit->isEnabled(); }, 20000))
            qFatal("the burn on nine recorders did not end");
    }

    // The lines of a message are separated by a carriage return. Taken apart, each line has to
    // show marks of its own in the marked run.
    for (const platform::MessageRecord& box : boxes.boxes)
        for (const QString& line : box.text.split(QLatin1Char('\r')))
            texts.append({QStringLiteral("message box"), line});
    return texts;
}

} // namespace

// The two tests need each other. The first finds a text in the file that differs from the
// program's default, but a missing key escapes it, because the default shown instead is the same
// English. The second finds just that, as a default carries no marks.
class TestExampleLanguage : public QObject {
    Q_OBJECT

private slots:
    void theExampleHoldsTheEnglishTexts()
    {
        const QByteArray example = readExample();
        QVERIFY2(!example.isEmpty(), qPrintable(ExampleFile));
        const Texts english = collectTexts({});
        // Every message box of the run came up (a lost one would lose its texts from the check).
        QCOMPARE(english.count({QStringLiteral("message box"), QStringLiteral("Select at least one recorder.")}), 2);
        // Compares place and text entry by entry, so a box that appears in another order also
        // fails.
        QCOMPARE(collectTexts(example), english);
    }

    void everyTextShownComesFromTheExample()
    {
        // Only the number of texts is used from this run. Without it, a box that failed to appear
        // in the marked run would go unnoticed, since the loop can only judge what is there.
        const Texts english = collectTexts({});
        const Texts translated = collectTexts(marked(readExample()));
        QCOMPARE(translated.size(), english.size());
        for (qsizetype i = 0; i < translated.size(); ++i) {
            const auto& [where, text] = translated.at(i);
            // The marks may stand anywhere in the text, because the program adds parts of its own:
            // the browse filter ends in its file pattern, after the closing mark.
            QVERIFY2(text.contains(QLatin1String("<<")) && text.contains(QLatin1String(">>")),
                     qPrintable(QStringLiteral("%1: \"%2\" is not in the example file").arg(where, text)));
        }
    }
};

QUORVEL_TEST_MAIN(TestExampleLanguage)
#include "test_example_language.moc"
