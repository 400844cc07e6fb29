// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The main window. It owns everything that lives longer than a command: the engine, the two
// lists, the path box, the eight slots, the burn settings, the held texts and the jobs.
// Its handlers live in the folder of their subsystem (burn/, devices/, settings/, dialogs/).

#include "app/Slot.h"
#include "burn/BurnControl.h"
#include "burn/BurnSession.h"
#include "burn/Duplicator.h"
#include "engine/Engine.h"
#include "i18n/HeldTexts.h"
#include "platform/UiChannel.h"
#include "settings/BurnSettings.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QPixmap>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QStatusBar;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// The picture button under which "Burn" stands: reports enter, leave, press and click.
class BurnPicture;

class Tfrm_Main : public QMainWindow {
    Q_OBJECT

    // First member: destroyed last, after every worker that calls it has been joined.
    std::unique_ptr<engine::IDVDEngineX> m_burner;

public:
    // The burn: its course, and as data its session (slot n's record and row are
    // Session.record(n) and Session.row(n)). Destroyed before the engine shuts down.
    std::unique_ptr<burn::BurnControl> Burn;
    burn::BurnSession& Session;
    // Make copies: drives Burn while its run lasts.
    std::unique_ptr<burn::Duplicator> Copier;

    explicit Tfrm_Main(std::unique_ptr<engine::IDVDEngineX> engine, QWidget* parent = nullptr);
    ~Tfrm_Main() override;

    // ---- components (objectName = member name) ----
    QStackedWidget* pc_Main = nullptr;
    QWidget* tab_Project = nullptr;
    QWidget* pnl_Project = nullptr;
    QWidget* pnl_Buttons = nullptr;
    QLabel* lbl_Burn = nullptr;
    BurnPicture* btn_Burn = nullptr;
    QPushButton* btn_Browse = nullptr;
    QPushButton* btn_Refresh = nullptr;
    QPushButton* btn_Eject = nullptr;
    QPushButton* btn_Load = nullptr;
    QPushButton* btn_Options = nullptr;
    QWidget* pnl_Files = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txt_Image = nullptr;
    QWidget* Panel2 = nullptr;
    QLabel* Label2 = nullptr;
    QTreeWidget* lw_Recorders = nullptr;
    QWidget* Panel1 = nullptr;
    QWidget* tab_Progress = nullptr;
    QWidget* pnl_Progress = nullptr;
    QWidget* pnl_Cancel = nullptr;
    QPushButton* btn_Cancel = nullptr;
    QPushButton* btn_Exit = nullptr;
    QPushButton* btn_SaveReport = nullptr; // on the finished page only
    QWidget* pnl_Status = nullptr;
    QLabel* lbl_Copies = nullptr; // the counts of a Make copies run
    QLabel* Label3 = nullptr;
    QTreeWidget* lw_Progress = nullptr;
    QWidget* Panel7 = nullptr;
    QStatusBar* sts_Bar = nullptr;
    QLabel* sts_BarPanel0 = nullptr; // panel 0 of the status bar
    QLabel* sts_BarTotal = nullptr;  // the burn's total, on the right of the status bar
    QTimer* tmr_Start = nullptr;
    std::array<QTimer*, SlotCount> Timer{}; // Timer_1 .. Timer_8
    // Shows the progress rows whose write reported progress since it last ran: the rows follow
    // the writes at most thirty times a second, not at the rate of the statuses.
    QTimer* tmr_Render = nullptr;
    // The render timer's interval; zero shows every progress status at once, as each comes (the
    // benchmark compares the two). Thirty frames a second move a bar smoothly; drawing eight
    // bars at the screen's 60 cost a flood of statuses twice the repaints for nothing seen.
    std::chrono::milliseconds RenderInterval{33};
    QList<QIcon> ImageList1; // the five status icons

    QMenu* File1 = nullptr;
    QAction* Options1 = nullptr;
    QAction* ReturntoWelcomeScreen1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Recorder1 = nullptr;
    QAction* BurnCompilation1 = nullptr;
    QAction* MakeCopies1 = nullptr;
    QAction* EjectDisc1 = nullptr;
    QAction* LoadDisc1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* Help2 = nullptr;
    QAction* About1 = nullptr;

    // The open-file dialog's filter, "<description> (*.iso)|*.iso" in the engine's form.
    QString dlg_BrowseFilter;

    // ---- state ----
    engine::IDVDEngineX& Burner() { return *m_burner; }
    std::array<TSlot, SlotCount> Slots; // slot n is Slots[n - 1]
    TSlot& slot(int n) { return Slots.at(static_cast<std::size_t>(n - 1)); }
    double ImageSizeBytes = 0;
    settings::TBurnSettings BurnSettings;
    settings::FiledSettings FiledBurnSettings; // what the settings file held for them, as last seen
    i18n::THeldTexts HeldTexts;
    QString burnHint() const;
    void setBurnHint(const QString& hint);

    // ---- start-up and window (app/) ----
    void setPage(int index); // 0 project, 1 progress; runs the page's show handler
    int page() const;
    bool closeCommandEnabled() const { return m_closeCommandEnabled; }
    void tab_ProjectShow();
    void tab_ProgressShow();
    void btn_BurnMouseEnter();
    void btn_BurnMouseLeave();
    void btn_BurnMouseDown();
    void tmr_StartTimer();
    void Exit1Click();
    // Leaving while writes run: asks first, true when the user agrees (or nothing is writing,
    // or the window already closes once the burn has ended).
    bool mayLeaveDuringBurn();
    // Closes the window as a command of the program (not the title bar's Close).
    void closeByCommand();
    // A termination signal is ending the program: nobody may be there to answer a box, so
    // failures go to standard error from now on.
    void beginTermination() { m_terminating = true; }
    // Reports a failure the user must see: a box owned by this window, or standard error once
    // the program is being terminated.
    void reportError(const QString& text);
    bool startupSequenceDone() const { return m_startupDone; }
    // The session is about to end (a logout). Refused (false) while a burn or a command window
    // runs, with a box when mayInteract grants leave to show one; otherwise the settings are
    // saved at once, as the session may end the program without closing its window.
    bool sessionMayEnd(const std::function<bool()>& mayInteract);
    // Around a modal command window (enumeration, refresh, eject, load): a close asked for
    // meanwhile waits until the command has ended. endCommandWindow returns true when it then
    // closed the window, and the command must stop there.
    void beginCommandWindow();
    bool endCommandWindow();

    // ---- slots and image selection (app/) ----
    int CountCheckedRecorders() const;
    void AssignSlots();
    void ClearSlots();
    // The engine's index of the recorder of a row of lw_Recorders (GetDevice, WatchMedia).
    static std::int16_t recorderIndex(const QTreeWidgetItem* recorderRow);
    void ShowImageSize();
    void btn_BrowseClick();
    void txt_ImageExit();

    // ---- language (i18n/) ----
    void TranslateMainForm();

    // ---- settings (settings/) ----
    void LoadSettings();
    void SaveSettings();
    void Options1Click();

    // ---- recorder discovery and maintenance (devices/) ----
    void btn_RefreshClick();
    void btn_EjectClick();
    void btn_LoadClick();
    void warnBurnRunning();

    // ---- burn (burn/) ----
    void Timer_Timer(int k); // Timer_1Timer .. Timer_8Timer
    void cancelBusyWrites();
    bool anySlotBusy() const;
    // Progress rows keep their status icon index (ImageList1) in this item data role.
    static constexpr int IconIndexRole = Qt::UserRole + 1;
    static int progressIcon(const QTreeWidgetItem* row);
    void btn_BurnClick();
    void MakeCopies1Click();
    void CheckBurnFinished();
    void btn_CancelClick();
    void btn_ExitClick();
    void btn_SaveReportClick();

    // ---- auxiliary commands (dialogs/) ----
    void About1Click();
    void Help2Click();
    void ReturntoWelcomeScreen1Click();

    // Queues fn to the UI thread; it is dropped if the window is gone by then. Any thread.
    template <typename F>
    void postToWindow(F&& fn)
    {
        platform::post([alive = std::weak_ptr<int>(m_lifeToken), fn = std::forward<F>(fn)]() mutable {
            if (!alive.expired())
                fn();
        });
    }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // The start-up sequence could not go on (no recorder, or no image-writing jobs) and the
    // window closes: the program ends with a failure status.
    void startFailed();

private:
    void buildComponents();
    void buildMenu();
    void nameForScreenReaders();
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void setCloseCommandEnabled(bool enabled);
    void loadBurnPicture(const char* name);

    // Items queued to the UI thread check this before touching the window.
    std::shared_ptr<int> m_lifeToken = std::make_shared<int>(0);
    // The burn (burn/).
    void setProgressIcon(QTreeWidgetItem* row, int index);
    void setProgressText(QTreeWidgetItem* row, int column, const QString& text);
    // Starts and stops slot k's elapsed time with the stages of its write.
    void followPhase(int k, burn::Phase phase);
    // Shows slot k's row as the session has it, now.
    void showRowNow(int k);
    void renderRow(int k);
    // Shows, at most every RenderInterval, the rows whose progress changed.
    void scheduleRender();
    void renderDirtyRows();
    void showBurnTotals();
    // Checks the image and the ticked recorders, and says what is missing.
    bool mayStartBurn();
    // Starts a burn, or with copies a Make copies run (0: until stopped).
    void startBurn(std::optional<int> copies);
    // A burn or run has been started and not yet shown as ended.
    bool m_burnRunning = false;
    // Cancel is usable while some slot writes that has not been cancelled.
    void updateCancelButton();
    bool m_closeWhenBurnEnds = false;
    // The burn under way has not yet been written to the record of burns nor announced.
    bool m_burnEndPending = false;
    void reportBurnEnd();
    bool m_closingByCommand = false;
    int m_commandWindows = 0;
    bool m_closeAfterCommand = false;

    bool m_shownOnce = false;
    bool m_startupDone = false;
    bool m_closeCommandEnabled = true;
    bool m_terminating = false;
    QString m_burnHint;
};

// The one main window of the program, set while it exists.
extern Tfrm_Main* frm_Main;
