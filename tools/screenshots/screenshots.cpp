// SPDX-License-Identifier: GPL-2.0-or-later
// Makes the README's pictures from the real windows, on simulated recorders:
//   screenshots <folder>
// Run it through scripts/screenshots.sh. The windows are drawn by Qt itself (QWidget::grab), so
// it works on the offscreen platform as well as under an X server; no title bars are drawn.

#include "app/unit_Main.h"
#include "devices/DeviceWorkWindow.h"
#include "dialogs/CopiesDialog.h"
#include "dialogs/unit_About.h"
#include "engine/sim/SimEngine.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/UiChannel.h"
#include "settings/unit_Options.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>

#include <cstdio>
#include <functional>

namespace {

// Five recorders: three that write (one completes, one fails late, one is cancelled), one with a
// written disc and one without a disc. The writes take long enough to be caught under way.
const QByteArray Recorders = R"([Drive0]
Name=SIM DVD-RW Drive A
MediaType=3
Track1=blank 2295104
WriteSeconds=14

[Drive1]
Name=SIM DVD-RW Drive B
MediaType=6
Track1=blank 2295104
WriteSeconds=18
Outcome=fail
FailAtPercent=80
ErrorType=1
InnerError=Power calibration area error

[Drive2]
Name=SIM DVD-RW Drive C
MediaType=3
Track1=blank 2295104
WriteSeconds=24
Outcome=silent

[Drive3]
Name=SIM DVD-RW Drive D
MediaType=3
Track1=written

[Drive4]
Name=SIM BD-RE Drive E
MediaType=0
)";

constexpr qint64 ImageBytes = 4'200'000'000;

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Lets the windows take in what was just changed before they are drawn.
void settle()
{
    waitFor([] { return false; }, 150);
}

bool save(const QPixmap& picture, const QString& folder, const char* name)
{
    const QString path = QDir(folder).filePath(QLatin1String(name));
    if (!picture.save(path, "PNG")) {
        std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

int percentOf(const QTreeWidgetItem* row)
{
    const QString status = row->text(1);
    const qsizetype end = status.lastIndexOf(QLatin1Char('%'));
    if (end < 0)
        return -1;
    qsizetype start = end;
    while (start > 0 && status.at(start - 1).isDigit())
        --start;
    return status.mid(start, end - start).toInt();
}

bool fail(const char* what)
{
    std::fprintf(stderr, "screenshots: %s\n", what);
    return false;
}

// The main window on the simulated engine of this text, its start-up sequence over; null, said on
// standard error, when it did not start.
QPointer<Tfrm_Main> startWindow(const QByteArray& drives)
{
    QString reason;
    std::unique_ptr<engine::SimEngine> engine = engine::createSimEngineFromText(drives, &reason);
    if (!engine) {
        fail(qPrintable(reason));
        return nullptr;
    }
    QPointer<Tfrm_Main> window = new Tfrm_Main(std::move(engine));
    window->show();
    if (!waitFor([&] { return !window || (window->startupSequenceDone() && !QApplication::activeModalWidget()); },
                 20000) ||
        !window) {
        fail("the main window did not start");
        return nullptr;
    }
    return window;
}

bool makeScreenshots(const QString& folder, const QString& imagePath)
{
    QPointer<Tfrm_Main> window = startWindow(Recorders);
    if (!window)
        return false;

    // The project page: an image chosen, four of the five recorders ticked.
    window->txt_Image->setText(imagePath);
    window->ShowImageSize();
    for (int i = 0; i < window->lw_Recorders->topLevelItemCount(); ++i)
        window->lw_Recorders->topLevelItem(i)->setCheckState(0, i < 4 ? Qt::Checked : Qt::Unchecked);
    window->lw_Recorders->setFocus();
    settle();
    if (!save(window->grab(), folder, "main-project.png"))
        return false;

    // A progress window over the main window, where the program centres it.
    {
        std::unique_ptr<DeviceWorkWindow> refresh = devices::createRefreshWindow(window);
        QPixmap composed = window->grab();
        const QPixmap small = refresh->grab();
        QPainter painter(&composed);
        painter.drawPixmap((composed.width() - small.width()) / 2, (composed.height() - small.height()) / 2, small);
        painter.end();
        if (!save(composed, folder, "progress-window.png"))
            return false;
    }

    {
        auto* options = new Tfrm_Options(window);
        options->show();
        settle();
        const bool saved = save(options->grab(), folder, "options.png");
        options->reject();
        if (!saved)
            return false;
    }

    {
        Tfrm_About about(window);
        about.show();
        settle();
        const bool saved = save(about.grab(), folder, "about.png");
        about.close();
        if (!saved)
            return false;
    }

    // The burn, caught while three recorders write.
    window->btn_BurnClick();
    if (window->page() != 1 || window->lw_Progress->topLevelItemCount() != 4)
        return fail("the burn did not start on four recorders");
    QTreeWidgetItem* first = window->lw_Progress->topLevelItem(0);
    if (!waitFor([&] { return percentOf(first) >= 40; }, 30000))
        return fail("the first recorder did not reach 40 %");
    window->lw_Progress->setFocus();
    settle();
    if (!save(window->grab(), folder, "main-progress.png"))
        return false;

    // The end: A completes, B fails; C never ends by itself and is cancelled.
    QTreeWidgetItem* second = window->lw_Progress->topLevelItem(1);
    const auto ended = [](const QTreeWidgetItem* row) { return Tfrm_Main::progressIcon(row) >= 3; };
    if (!waitFor([&] { return ended(first) && ended(second); }, 60000))
        return fail("the first two recorders did not finish");
    window->btn_CancelClick();
    if (!waitFor([&] { return window->btn_Exit->isEnabled(); }, 30000))
        return fail("the burn did not end after Cancel");
    settle();
    if (!save(window->grab(), folder, "main-finished.png"))
        return false;

    window->closeByCommand();
    return waitFor([&] { return window.isNull(); }, 20000) || fail("the main window did not close");
}

// Make copies on four recorders whose operator puts a blank disc in every few seconds, the
// third with a written disc among them; caught when some copies are done and others write.
bool makeCopiesScreenshot(const QString& folder, const QString& imagePath)
{
    QByteArray drives;
    const char* names[] = {"SIM DVD-RW Drive A", "SIM DVD-RW Drive B", "SIM DVD-RW Drive C", "SIM DVD-RW Drive D"};
    for (int n = 0; n < 4; ++n)
        drives += "[Drive" + QByteArray::number(n) + "]\nName=" + names[n] +
            "\nMediaType=0\nWriteSeconds=" + QByteArray::number(1.5 + 0.4 * n) +
            "\nDiscs=" + (n == 2 ? "blank, written, blank*5" : "blank*6") + "\nDiscInterval=0.3\n";
    QPointer<Tfrm_Main> window = startWindow(drives);
    if (!window)
        return false;
    window->txt_Image->setText(imagePath);
    window->ShowImageSize();
    bool asked = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<Tfrm_Copies*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        dialog->spn_Copies->setValue(20);
        settle();
        asked = save(dialog->grab(), folder, "copies.png");
        dialog->accept();
    });
    window->MakeCopies1->trigger();
    if (!asked || window->page() != 1)
        return fail("Make copies did not start");
    const auto writing = [&](int row) {
        return window->lw_Progress->topLevelItem(row)->text(1).startsWith(QStringLiteral("Writing"));
    };
    if (!waitFor(
            [&] { return window->Copier->counts().done >= 2 && window->Copier->counts().ejected >= 1 && writing(0); },
            60000)) {
        const burn::CopyCounts c = window->Copier->counts();
        std::fprintf(stderr, "screenshots: %d done, %d ejected, rows: %s | %s\n", c.done, c.ejected,
                     qPrintable(window->lw_Progress->topLevelItem(0)->text(1)),
                     qPrintable(window->lw_Progress->topLevelItem(2)->text(1)));
        return fail("the copies did not get going");
    }
    window->lw_Progress->setFocus();
    settle();
    if (!save(window->grab(), folder, "main-copies.png"))
        return false;
    window->closeByCommand();
    return waitFor([&] { return window.isNull(); }, 30000) || fail("the copies window did not close");
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshots <folder>\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The settings file and language file of the user stay out of the pictures.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());

    QApplication app(argc, argv);
    platform::UiChannel channel;
    QTemporaryDir noLanguage;
    platform::setExecutableDirForTests(noLanguage.path());
    bool boxShown = false;
    platform::setMessageSink([&boxShown](const platform::MessageRecord& r) {
        std::fprintf(stderr, "screenshots: unexpected message box: %s\n", qPrintable(r.text));
        boxShown = true;
    });

    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "screenshots: cannot make %s\n", argv[1]);
        return 1;
    }
    // A fixed, readable path for the path box; the file is sparse and removed afterwards.
    QDir images(QDir::temp().filePath(QStringLiteral("quorvel-screenshots")));
    const QString imagePath = images.filePath(QStringLiteral("archive-2012.iso"));
    QFile image(imagePath);
    if (!images.mkpath(QStringLiteral(".")) || !image.open(QIODevice::WriteOnly) || !image.resize(ImageBytes)) {
        std::fprintf(stderr, "screenshots: cannot make %s\n", qPrintable(imagePath));
        return 1;
    }
    image.close();

    const bool made = makeScreenshots(folder, imagePath) && makeCopiesScreenshot(folder, imagePath);
    images.removeRecursively();
    return made && !boxShown ? 0 : 1;
}
