// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/unit_Main.h"

#include "app/BurnPicture.h"
#include "app/compiled.h"
#include "devices/unit_Init.h"
#include "i18n/Translate.h"
#include "platform/MessageBox.h"
#include "platform/ThreadComponent.h"
#include "platform/UiChannel.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSessionManager>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <cstdio>
#include <exception>

using i18n::Translate;

Tfrm_Main* frm_Main = nullptr;

Tfrm_Main::Tfrm_Main(std::unique_ptr<engine::IDVDEngineX> engine, QWidget* parent)
    : QMainWindow(parent), m_burner(std::move(engine)), Burn(std::make_unique<burn::BurnControl>(*m_burner)),
      Session(Burn->session()), Copier(std::make_unique<burn::Duplicator>(*Burn, *m_burner))
{
    frm_Main = this;
    setObjectName(QStringLiteral("frm_Main"));
    setAttribute(Qt::WA_DeleteOnClose);
    buildComponents();
    for (int i = 0; i < 5; ++i)
        ImageList1.append(QIcon(QStringLiteral(":/pictures/status%1.png").arg(i)));
    setWindowIcon(QIcon(QStringLiteral(":/pictures/quorvel.png")));

    connect(btn_Burn, &BurnPicture::mouseEntered, this, [this] { btn_BurnMouseEnter(); });
    connect(btn_Burn, &BurnPicture::mouseLeft, this, [this] { btn_BurnMouseLeave(); });
    connect(btn_Burn, &BurnPicture::mousePressed, this, [this] { btn_BurnMouseDown(); });
    connect(btn_Burn, &BurnPicture::clicked, this, [this] { btn_BurnClick(); });
    connect(btn_Browse, &QPushButton::clicked, this, [this] { btn_BrowseClick(); });
    connect(btn_Refresh, &QPushButton::clicked, this, [this] { btn_RefreshClick(); });
    connect(btn_Eject, &QPushButton::clicked, this, [this] { btn_EjectClick(); });
    connect(btn_Load, &QPushButton::clicked, this, [this] { btn_LoadClick(); });
    connect(btn_Options, &QPushButton::clicked, this, [this] { Options1Click(); });
    connect(btn_Cancel, &QPushButton::clicked, this, [this] { btn_CancelClick(); });
    connect(btn_Exit, &QPushButton::clicked, this, [this] { btn_ExitClick(); });
    connect(btn_SaveReport, &QPushButton::clicked, this, [this] { btn_SaveReportClick(); });
    txt_Image->installEventFilter(this);
    connect(tmr_Start, &QTimer::timeout, this, [this] { tmr_StartTimer(); });
    for (int k = 1; k <= SlotCount; ++k)
        connect(Timer.at(static_cast<std::size_t>(k - 1)), &QTimer::timeout, this, [this, k] { Timer_Timer(k); });
    connect(tmr_Render, &QTimer::timeout, this, [this] { renderDirtyRows(); });
    connect(Options1, &QAction::triggered, this, [this] { Options1Click(); });
    connect(ReturntoWelcomeScreen1, &QAction::triggered, this, [this] { ReturntoWelcomeScreen1Click(); });
    connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
    connect(BurnCompilation1, &QAction::triggered, this, [this] { btn_BurnClick(); });
    connect(MakeCopies1, &QAction::triggered, this, [this] {
        // A test write leaves the disc blank: a run of them would count copies that hold nothing.
        if (BurnSettings.TestMode.load() && !anySlotBusy()) {
            platform::showMessage(this,
                                  Translate(QStringLiteral("Quorvel"), QStringLiteral("CopiesTestMode"),
                                            QStringLiteral("A test write makes no copy: the disc stays blank. Turn off "
                                                           "\"Simulate burn process (Test write)\" in Options to make "
                                                           "copies.")),
                                  platform::MessageIcon::Warning);
            return;
        }
        MakeCopies1Click();
    });
    connect(EjectDisc1, &QAction::triggered, this, [this] { btn_EjectClick(); });
    connect(LoadDisc1, &QAction::triggered, this, [this] { btn_LoadClick(); });
    connect(Help2, &QAction::triggered, this, [this] { Help2Click(); });
    connect(About1, &QAction::triggered, this, [this] { About1Click(); });
    connect(pc_Main, &QStackedWidget::currentChanged, this, [this](int index) {
        if (index == 0)
            tab_ProjectShow();
        else
            tab_ProgressShow();
    });

    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        bool interacting = false;
        const bool mayEnd = sessionMayEnd([&] { return interacting = manager.allowsInteraction(); });
        if (interacting)
            manager.release();
        if (!mayEnd)
            manager.cancel();
    });

    Burn->onRow = [this](int k, burn::RowChange change) {
        // Progress is shown with the next repaint of the list; a new stage at once.
        if (change == burn::RowChange::Progress)
            scheduleRender();
        else
            showRowNow(k);
    };
    Burn->onCancellable = [this] { updateCancelButton(); };
    Burn->onFinished = [this] { CheckBurnFinished(); };
    Copier->onCounts = [this] {
        showBurnTotals();
        updateCancelButton();
    };
    Copier->onFinished = [this] { CheckBurnFinished(); };
    Session.onPhase = [this](int k, burn::Phase phase) { followPhase(k, phase); };
    FormCreate();
}

Tfrm_Main::~Tfrm_Main()
{
    // No engine event may reach this window once it starts going away.
    Copier.reset();
    Burn.reset();
    m_lifeToken.reset();
    m_burner->shutdown();
    if (frm_Main == this)
        frm_Main = nullptr;
}

void Tfrm_Main::FormCreate()
{
    try {
        loadBurnPicture("burn");
        pc_Main->setCurrentIndex(0);
        TranslateMainForm();
        nameForScreenReaders();
        LoadSettings();
        sts_BarPanel0->setText(Translate(QStringLiteral("Captions4"), QStringLiteral("NoImage"),
                                         QStringLiteral("No image file specified.")));
        setWindowTitle(Translate(QStringLiteral("Captions4"), QStringLiteral("Quorvel"), QStringLiteral("Quorvel")) +
                       QStringLiteral(" - ") + compiled::ProductTitle);
    } catch (const std::exception& e) {
        platform::showMessage(this, QString::fromLocal8Bit(e.what()), platform::MessageIcon::Error);
    }
}

void Tfrm_Main::loadBurnPicture(const char* name)
{
    btn_Burn->setProperty("picture", QLatin1String(name));
    btn_Burn->setPixmap(QPixmap(QStringLiteral(":/pictures/%1.png").arg(QLatin1String(name))));
}

QString Tfrm_Main::burnHint() const
{
    return m_burnHint;
}

void Tfrm_Main::setBurnHint(const QString& hint)
{
    m_burnHint = hint;
    // A tool tip that looks like markup is shown as rich text; the language file's text is shown
    // as written.
    btn_Burn->setToolTip(Qt::mightBeRichText(hint) ? Qt::convertFromPlainText(hint, Qt::WhiteSpacePre) : hint);
    // A screen reader says the shortcut on its own; the name is the hint without it.
    const QString shortcut =
        QStringLiteral(" (%1)").arg(BurnCompilation1->shortcut().toString(QKeySequence::NativeText));
    btn_Burn->setAccessibleName(hint.endsWith(shortcut) ? hint.chopped(shortcut.size()) : hint);
}

void Tfrm_Main::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

void Tfrm_Main::FormShow()
{
    raise();
    activateWindow();
    // The project page is active when the window first shows, so its show handler runs now.
    tab_ProjectShow();
    repaint();
    tmr_Start->start();
}

void Tfrm_Main::tmr_StartTimer()
{
    tmr_Start->stop();
    if (m_startupDone)
        return;
    m_startupDone = true;

    beginCommandWindow();
    {
        Tfrm_Init init(this);
        init.exec();
    }
    if (endCommandWindow())
        return;

    try {
        Burn->createJobs();
    } catch (const engine::EngineError& e) {
        // Without its jobs the program cannot burn at all.
        reportError(e.text());
        emit startFailed();
        closeByCommand();
        return;
    }

    if (lw_Recorders->topLevelItemCount() == 0) {
        reportError(
            Translate(QStringLiteral("v3.0"), QStringLiteral("NoDrive"), QStringLiteral("Unable to detect recorder.")));
        emit startFailed();
        closeByCommand();
    }
}

void Tfrm_Main::setPage(int index)
{
    pc_Main->setCurrentIndex(index);
}

int Tfrm_Main::page() const
{
    return pc_Main->currentIndex();
}

void Tfrm_Main::setCloseCommandEnabled(bool enabled)
{
    if (m_closeCommandEnabled == enabled)
        return;
    m_closeCommandEnabled = enabled;
    // Change the title bar in place: setWindowFlag() would hide the window and show it again,
    // and the window would lose the keyboard focus as the burn starts.
    const Qt::WindowFlags flags = windowFlags().setFlag(Qt::WindowCloseButtonHint, enabled);
    overrideWindowFlags(flags);
    if (QWindow* native = windowHandle())
        native->setFlags(flags);
}

void Tfrm_Main::tab_ProgressShow()
{
    setCloseCommandEnabled(false);
    btn_Burn->hide();
    lbl_Burn->hide();
}

void Tfrm_Main::tab_ProjectShow()
{
    btn_Cancel->setDefault(false);
    btn_Browse->setDefault(true);
    setCloseCommandEnabled(true);
    btn_Burn->show();
    lbl_Burn->show();
    btn_Cancel->setText(Translate(QStringLiteral("Buttons"), QStringLiteral("Cancel"), QStringLiteral("Cancel")));
    btn_Exit->setEnabled(false);
    sts_BarTotal->clear();
}

void Tfrm_Main::btn_BurnMouseEnter()
{
    loadBurnPicture("burn_hot");
}

void Tfrm_Main::btn_BurnMouseLeave()
{
    loadBurnPicture("burn");
}

void Tfrm_Main::btn_BurnMouseDown()
{
    loadBurnPicture("burn_pressed");
}

void Tfrm_Main::Exit1Click()
{
    if (mayLeaveDuringBurn())
        closeByCommand();
}

bool Tfrm_Main::mayLeaveDuringBurn()
{
    if (!anySlotBusy() || m_closeWhenBurnEnds)
        return true;
    return platform::askYesNo(this,
                              Translate(QStringLiteral("Quorvel"), QStringLiteral("StopAndClose"),
                                        QStringLiteral("Writing is in progress. Stop every recorder and close?")),
                              platform::MessageIcon::Warning);
}

void Tfrm_Main::closeByCommand()
{
    m_closingByCommand = true;
    close();
    m_closingByCommand = false;
}

void Tfrm_Main::reportError(const QString& text)
{
    if (!m_terminating) {
        platform::showMessage(this, text, platform::MessageIcon::Error);
        return;
    }
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    std::fprintf(stderr, "quorvel: %s\n", qPrintable(line));
    std::fflush(stderr);
}

void Tfrm_Main::beginCommandWindow()
{
    ++m_commandWindows;
}

bool Tfrm_Main::endCommandWindow()
{
    if (--m_commandWindows > 0 || !m_closeAfterCommand)
        return false;
    m_closeAfterCommand = false;
    closeByCommand();
    return true;
}

void Tfrm_Main::closeEvent(QCloseEvent* event)
{
    // The title bar's Close is greyed on the progress page; a window manager that ignores the
    // hint is refused here.
    if (!m_closingByCommand && !m_closeCommandEnabled) {
        event->ignore();
        return;
    }
    // A command window's workers fill this window's lists, and the command itself runs on
    // inside the window's handler: closing now would free both under them.
    if (m_commandWindows > 0) {
        m_closeAfterCommand = true;
        event->ignore();
        return;
    }
    // Never leave a recorder writing unattended, nor free what its worker and events still use:
    // cancel the writes and close once every slot has ended.
    if (anySlotBusy()) {
        m_closeWhenBurnEnds = true;
        cancelBusyWrites();
        event->ignore();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // Closed before the start-up sequence ran: it must not run on a closing window.
    tmr_Start->stop();
    event->accept();
}

bool Tfrm_Main::FormCloseQuery()
{
    SaveSettings();
    return true;
}

bool Tfrm_Main::sessionMayEnd(const std::function<bool()>& mayInteract)
{
    // A logout would cut the writes off mid-disc, or free a command window under its workers.
    if (anySlotBusy() || m_commandWindows > 0) {
        if (mayInteract())
            warnBurnRunning();
        return false;
    }
    SaveSettings();
    return true;
}

void Tfrm_Main::keyPressEvent(QKeyEvent* event)
{
    // Enter presses the focused button, else the window's default button, as in a dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget()); focused && focused->isEnabled()) {
            focused->click();
            return;
        }
        for (QPushButton* b : {btn_Browse, btn_Cancel}) {
            if (b->isDefault() && b->isVisible() && b->isEnabled()) {
                b->click();
                return;
            }
        }
    }
    QMainWindow::keyPressEvent(event);
}

bool Tfrm_Main::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txt_Image && event->type() == QEvent::FocusOut) {
        // Only a move to another control of this window leaves the box: a menu, a dialog or
        // another program takes the focus for a while and hands it back to the box.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason && reason != Qt::ActiveWindowFocusReason)
            txt_ImageExit();
    }
    // The path box would keep some of the menu's keys for itself (Ctrl+E moves to the end of the
    // line on X11, Alt+Backspace undoes in the Windows key scheme); the menu comes first.
    if (watched == txt_Image && event->type() == QEvent::ShortcutOverride) {
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        for (const QAction* command :
             {Options1, ReturntoWelcomeScreen1, BurnCompilation1, MakeCopies1, EjectDisc1, LoadDisc1, Help2})
            if (!command->shortcut().isEmpty() && command->shortcut() == pressed) {
                event->ignore();
                return true;
            }
    }
    return QMainWindow::eventFilter(watched, event);
}
