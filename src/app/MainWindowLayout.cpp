// SPDX-License-Identifier: GPL-2.0-or-later
// Builds the main window's components, named and placed as the window defines them.

#include "app/BurnPicture.h"
#include "app/unit_Main.h"
#include "burn/BurnReport.h"
#include "devices/ListCellLook.h"
#include "i18n/Translate.h"

#include <QAction>
#include <QBoxLayout>
#include <QEvent>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Creates the main window's widgets in code. Small helpers each make one kind of control and pass
// it through named(), which sets the object name and returns the same pointer, so a widget is
// made, named and stored in one expression. buildComponents() fills the two stacked pages, the
// status bar and the timers, calls buildMenu(), and fixes the window's size last. Widgets get a
// parent when made, and that parent deletes them. nameForScreenReaders() uses the labels, their
// buddies and the lists, so it must run after buildComponents().
template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

QWidget* panel(QWidget* parent, const char* name)
{
    return named(new QWidget(parent), name);
}

// The position is in the parent's own coordinates, since the button columns have no layout. At x =
// 8 a button of 100 pixels leaves 8 on either side of a column 116 wide.
QPushButton* button(QWidget* parent, const char* name, const QString& text, int x, int y)
{
    auto* b = named(new QPushButton(text, parent), name);
    b->setGeometry(x, y, 100, 25);
    b->setAutoDefault(false);
    return b;
}

// Labels show texts from the language file, which are never markup: "<b>" stays as written, and
// an image tag does not make the label load whatever file it names.
QLabel* plainLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* l = named(new QLabel(text, parent), name);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// The label fills its own background with its palette colour instead of letting the parent show
// through, and the fixed height keeps the layout from stretching it.
QLabel* fixedLabel(QWidget* parent, const char* name, const QString& text, int height)
{
    auto* l = plainLabel(parent, name, text);
    l->setFixedHeight(height);
    l->setAutoFillBackground(true);
    return l;
}

// Turns a tree widget into a flat, read-only table: no expanders, no editing, and one whole row
// selected at a time. Uniform row heights spare Qt from measuring each row, which holds only as
// long as all rows are equally high.
QTreeWidget* reportList(QWidget* parent, const char* name, int columns)
{
    auto* list = named(new QTreeWidget(parent), name);
    list->setColumnCount(columns);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->header()->setSectionsClickable(false);
    list->header()->setStretchLastSection(true);
    devices::applyListLook(list, 0);
    return list;
}

// Keeps the burn label along the bottom of its panel and the picture 55 pixels above it.
class BurnColumnPlacer : public QObject {
public:
    // The column is the parent of this object, so it is deleted along with the column and the
    // caller need not keep a pointer to it.
    BurnColumnPlacer(QWidget* column, QLabel* label, QWidget* picture)
        : QObject(column), m_column(column), m_label(label), m_picture(picture)
    {
        column->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // In a column 437 pixels high the label goes to y = 409 and the picture to y = 354. The
        // picture is 50 high, so 5 pixels stay free between them.
        if (watched == m_column && event->type() == QEvent::Resize) {
            m_label->setGeometry(0, m_column->height() - 28, m_column->width(), 28);
            m_picture->move(32, m_label->y() - 55);
        }
        // Returning false lets the column handle the event too; true would swallow it.
        return false;
    }

private:
    QWidget* m_column;
    QLabel* m_label;
    QWidget* m_picture;
};

QFont windowFont()
{
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSize(8);
    // Qt silently substitutes another font for a missing one, so the family asked for proves
    // nothing. QFontInfo names the font really in use, and only a match keeps Tahoma; otherwise
    // the system's sans serif is taken at the same size.
    if (QFontInfo(tahoma).family().compare(QStringLiteral("Tahoma"), Qt::CaseInsensitive) == 0)
        return tahoma;
    QFont fallback;
    fallback.setStyleHint(QFont::SansSerif);
    fallback.setPointSize(8);
    return fallback;
}

} // namespace

void Tfrm_Main::buildComponents()
{
    setFont(windowFont());
    // The flags leave out the maximise button, in keeping with the fixed size set at the end.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    pc_Main = named(new QStackedWidget(this), "pc_Main");
    setCentralWidget(pc_Main);

    // Project page.
    tab_Project = panel(pc_Main, "tab_Project");
    auto* projectPage = new QHBoxLayout(tab_Project);
    projectPage->setContentsMargins(0, 0, 0, 0);
    pnl_Project = panel(tab_Project, "pnl_Project");
    projectPage->addWidget(pnl_Project);
    auto* project = new QHBoxLayout(pnl_Project);
    project->setContentsMargins(0, 0, 0, 0);
    project->setSpacing(0);

    Panel1 = panel(pnl_Project, "Panel1");
    Panel1->setFixedWidth(3);
    pnl_Files = panel(pnl_Project, "pnl_Files");
    pnl_Buttons = panel(pnl_Project, "pnl_Buttons");
    pnl_Buttons->setFixedWidth(116);
    project->addWidget(Panel1);
    // The stretch factor gives this panel all the width the fixed ones leave: 630 less 3 and 116
    // is 511 pixels.
    project->addWidget(pnl_Files, 1);
    project->addWidget(pnl_Buttons);

    auto* files = new QVBoxLayout(pnl_Files);
    files->setContentsMargins(5, 5, 5, 5);
    files->setSpacing(0);
    Label1 = fixedLabel(pnl_Files, "Label1", QStringLiteral("Image file path:"), 20);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    txt_Image = named(new QLineEdit(pnl_Files), "txt_Image");
    txt_Image->setFixedHeight(21);
    Panel2 = panel(pnl_Files, "Panel2");
    Panel2->setFixedHeight(19);
    Label2 = fixedLabel(pnl_Files, "Label2", QStringLiteral("Recorder:"), 20);
    lw_Recorders = reportList(pnl_Files, "lw_Recorders", 2);
    lw_Recorders->setColumnWidth(0, 300);
    files->addWidget(Label1);
    files->addWidget(txt_Image);
    files->addWidget(Panel2);
    files->addWidget(Label2);
    // The rows above are fixed at 20, 21, 19 and 20 pixels, so of the page's 437, less 10 of
    // margins, the list gets 347.
    files->addWidget(lw_Recorders, 1);
    // Besides leading a label's mnemonic to its control, the buddy is how nameForScreenReaders()
    // finds the control to name; a label without one would make it dereference null.
    Label1->setBuddy(txt_Image);
    Label2->setBuddy(lw_Recorders);

    lbl_Burn = plainLabel(pnl_Buttons, "lbl_Burn", QStringLiteral("Burn"));
    lbl_Burn->setAlignment(Qt::AlignCenter);
    // Works on a copy of the label's palette, so only the text colour changes and the other roles
    // stay as they were.
    QPalette greyText = lbl_Burn->palette();
    greyText.setColor(QPalette::WindowText, palette().color(QPalette::Dark));
    lbl_Burn->setPalette(greyText);
    btn_Burn = named(new BurnPicture(pnl_Buttons), "btn_Burn");
    // Only the size of 50 x 50 lasts: the placer moves the picture whenever the column is resized.
    btn_Burn->setGeometry(32, 306, 50, 50);
    btn_Burn->setCursor(Qt::PointingHandCursor);
    // Has to be in place before the column gets its final size, because the label and the picture
    // are placed only in answer to a resize.
    new BurnColumnPlacer(pnl_Buttons, lbl_Burn, btn_Burn);
    btn_Browse = button(pnl_Buttons, "btn_Browse", QStringLiteral("Browse..."), 8, 23);
    btn_Refresh = button(pnl_Buttons, "btn_Refresh", QStringLiteral("Refresh"), 8, 85);
    btn_Eject = button(pnl_Buttons, "btn_Eject", QStringLiteral("Eject"), 8, 115);
    btn_Load = button(pnl_Buttons, "btn_Load", QStringLiteral("Load Disc"), 8, 145);
    btn_Options = button(pnl_Buttons, "btn_Options", QStringLiteral("Options..."), 8, 185);
    // The picture stands below the buttons, and Tab reaches it after them.
    setTabOrder(btn_Options, btn_Burn);
    pc_Main->addWidget(tab_Project);

    // Progress page.
    tab_Progress = panel(pc_Main, "tab_Progress");
    auto* progressPage = new QHBoxLayout(tab_Progress);
    progressPage->setContentsMargins(0, 0, 0, 0);
    pnl_Progress = panel(tab_Progress, "pnl_Progress");
    progressPage->addWidget(pnl_Progress);
    auto* progress = new QHBoxLayout(pnl_Progress);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(0);
    Panel7 = panel(pnl_Progress, "Panel7");
    Panel7->setFixedWidth(3);
    pnl_Status = panel(pnl_Progress, "pnl_Status");
    pnl_Cancel = panel(pnl_Progress, "pnl_Cancel");
    pnl_Cancel->setFixedWidth(116);
    progress->addWidget(Panel7);
    progress->addWidget(pnl_Status, 1);
    progress->addWidget(pnl_Cancel);

    auto* status = new QVBoxLayout(pnl_Status);
    status->setContentsMargins(5, 5, 5, 5);
    status->setSpacing(0);
    Label3 = fixedLabel(pnl_Status, "Label3", QStringLiteral("Progress:"), 20);
    lw_Progress = reportList(pnl_Status, "lw_Progress", 3);
    lw_Progress->setIconSize(QSize(20, 20));
    devices::applyListLook(lw_Progress, 0, true);
    // The last column stretches, so Time gets what 230 and 200 leave of the list's 501 pixels,
    // about 70.
    lw_Progress->setColumnWidth(0, 230);
    lw_Progress->setColumnWidth(1, 200);
    // The columns fill the list; a long status is elided rather than scrolled to.
    lw_Progress->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Make copies: the run's counts above the rows; hidden in a burn.
    lbl_Copies = fixedLabel(pnl_Status, "lbl_Copies", QString(), 20);
    lbl_Copies->setTextFormat(Qt::PlainText);
    lbl_Copies->hide();
    status->addWidget(lbl_Copies);
    status->addWidget(Label3);
    status->addWidget(lw_Progress, 1);
    Label3->setBuddy(lw_Progress);

    btn_Cancel = button(pnl_Cancel, "btn_Cancel", QStringLiteral("Cancel"), 8, 23);
    btn_Exit = button(pnl_Cancel, "btn_Exit", QStringLiteral("Exit"), 8, 54);
    // Exit starts disabled and the report button hidden, which leaves Cancel as the only button
    // that can be used when the page is first built.
    btn_Exit->setEnabled(false);
    btn_SaveReport = button(pnl_Cancel, "btn_SaveReport", burn::saveReportButtonText(), 8, 85);
    btn_SaveReport->hide();
    pc_Main->addWidget(tab_Progress);

    // Status bar with one panel.
    sts_Bar = named(new QStatusBar(this), "sts_Bar");
    sts_Bar->setFixedHeight(19);
    sts_Bar->setSizeGripEnabled(false);
    sts_BarPanel0 = plainLabel(sts_Bar, "sts_BarPanel0", QStringLiteral("No image file specified."));
    sts_Bar->addWidget(sts_BarPanel0, 1);
    sts_BarTotal = plainLabel(sts_Bar, "sts_BarTotal", QString());
    sts_Bar->addPermanentWidget(sts_BarTotal);
    setStatusBar(sts_Bar);

    tmr_Start = named(new QTimer(this), "tmr_Start");
    tmr_Start->setInterval(10);
    tmr_Start->setSingleShot(true);
    // Slots count from 1 and the container from 0, so Timer_1 sits at index 0. These timers repeat
    // each second once started; nothing in this function starts or connects them.
    for (int n = 1; n <= SlotCount; ++n) {
        auto* timer = new QTimer(this);
        timer->setObjectName(QStringLiteral("Timer_%1").arg(n));
        timer->setInterval(1000);
        Timer.at(static_cast<std::size_t>(n - 1)) = timer;
    }
    // No interval is set, so a plain start() would fire on the next pass of the event loop; a
    // delay has to come from whoever starts it.
    tmr_Render = named(new QTimer(this), "tmr_Render");
    tmr_Render->setSingleShot(true);

    // The menus must exist before the size is fixed below, as the height of the menu bar is asked
    // for there.
    buildMenu();

    // The window is not resizable: 630 x 456 below the menu bar.
    pc_Main->setFixedSize(630, 437);
    // The page's 437 pixels and the status bar's 19 make the 456; the menu bar's height is added
    // because it depends on the font and the style.
    setFixedSize(630, 456 + menuBar()->sizeHint().height());
    // Centred on the screen when first shown, rather than wherever the window manager puts it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()).topLeft());
}

// Names are copied from the labels' text at the time of the call, so it must run again when the
// labels' texts or the language change.
void Tfrm_Main::nameForScreenReaders()
{
    // This local tr hides QObject::tr within the function, so the texts here come from the
    // language file, with the English default passed along.
    auto tr = [](const char* key, const char* defaultText) {
        return i18n::Translate(QStringLiteral("Quorvel"), QLatin1String(key), QLatin1String(defaultText));
    };
    // The headers stay hidden; a screen reader names each cell's column by them.
    const QString recorderColumn = tr("ColumnRecorder", "Recorder");
    lw_Recorders->setHeaderLabels({recorderColumn, tr("ColumnDisc", "Disc")});
    lw_Progress->setHeaderLabels({recorderColumn, tr("ColumnStatus", "Status"), tr("ColumnTime", "Time")});
    // Each label names the control under it, without the colon.
    for (QLabel* label : {Label1, Label2, Label3}) {
        // Works on a copy, so the visible label keeps its colon: "Recorder:" on screen gives the
        // accessible name "Recorder".
        QString name = label->text();
        if (name.endsWith(QLatin1Char(':')))
            name.chop(1);
        label->buddy()->setAccessibleName(name);
    }
}

void Tfrm_Main::buildMenu()
{
    auto* bar = named(new QMenuBar(this), "mnu_Main");
    setMenuBar(bar);
    // The window, not the menu, is the parent of each action. An empty key sequence, as for Exit
    // and About, leaves the action without a shortcut.
    auto action = [this](QMenu* menu, const char* name, const QString& text, const QKeySequence& key) {
        auto* a = named(new QAction(text, this), name);
        if (!key.isEmpty())
            a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        menu->addAction(a);
        return a;
    };
    // Separators get object names as well, so they can be found by name like the actions.
    auto separator = [](QMenu* menu, const char* name) { named(menu->addSeparator(), name); };

    File1 = named(bar->addMenu(QStringLiteral("File")), "File1");
    Options1 = action(File1, "Options1", QStringLiteral("Options..."), QKeySequence(Qt::Key_F10));
    separator(File1, "N3");
    ReturntoWelcomeScreen1 = action(File1, "ReturntoWelcomeScreen1", QStringLiteral("Return to Welcome Screen"),
                                    QKeySequence(Qt::ALT | Qt::Key_Backspace));
    separator(File1, "N1");
    Exit1 = action(File1, "Exit1", QStringLiteral("Exit"), {});

    Recorder1 = named(bar->addMenu(QStringLiteral("Recorder")), "Recorder1");
    BurnCompilation1 =
        action(Recorder1, "BurnCompilation1", QStringLiteral("Burn Compilation"), QKeySequence(Qt::CTRL | Qt::Key_B));
    MakeCopies1 =
        action(Recorder1, "MakeCopies1", QStringLiteral("Make Copies..."), QKeySequence(Qt::CTRL | Qt::Key_D));
    separator(Recorder1, "N4");
    EjectDisc1 = action(Recorder1, "EjectDisc1", QStringLiteral("Eject Disc"), QKeySequence(Qt::CTRL | Qt::Key_E));
    LoadDisc1 = action(Recorder1, "LoadDisc1", QStringLiteral("Load Disc"), QKeySequence(Qt::CTRL | Qt::Key_L));

    Help1 = named(bar->addMenu(QStringLiteral("Help")), "Help1");
    Help2 = action(Help1, "Help2", QStringLiteral("Help"), QKeySequence(Qt::Key_F1));
    separator(Help1, "N2");
    About1 = action(Help1, "About1", QStringLiteral("About"), {});
}
