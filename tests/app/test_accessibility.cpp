// SPDX-License-Identifier: GPL-2.0-or-later
// The main window as a screen reader meets it through Qt's accessibility interface (what the
// AT-SPI bridge hands on): every control named, the Burn picture a push button that can be
// pressed, each list cell tied to its column's name, and each progress row's whole status.

#include "Press.h"
#include "../burn/BurnFixture.h"

#include "settings/unit_Options.h"

#include <QAccessible>
#include <QCheckBox>
#include <QPushButton>

using testsupport::BurnFixture;
using testsupport::drives;
using testsupport::MessageRecorder;

namespace {

QAccessibleInterface* accessible(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

// The cell of a list as a screen reader walks to it: the list's children are the column
// headers, then the cells row by row.
QAccessibleInterface* cell(QTreeWidget* list, int row, int column)
{
    QAccessibleInterface* tree = accessible(list);
    const int columns = tree->tableInterface() ? tree->tableInterface()->columnCount() : 0;
    const int at = (row + 1) * columns + column;
    QAccessibleInterface* child = at < tree->childCount() ? tree->child(at) : nullptr;
    return child && child->tableCellInterface() ? child : nullptr;
}

QString columnName(QAccessibleInterface* cell)
{
    const QList<QAccessibleInterface*> headers = cell->tableCellInterface()->columnHeaderCells();
    return headers.isEmpty() ? QString() : headers.constFirst()->text(QAccessible::Name);
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void everyControlIsNamed_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QAccessible::Role>("role");
        QTest::addColumn<QString>("name");
        QTest::newRow("path box") << "txt_Image" << QAccessible::EditableText << "Disc image file";
        QTest::newRow("recorder list") << "lw_Recorders" << QAccessible::Tree << "Recorder";
        QTest::newRow("progress list") << "lw_Progress" << QAccessible::Tree << "Progress";
        QTest::newRow("Burn picture") << "btn_Burn" << QAccessible::Button << "Burn";
    }

    void everyControlIsNamed()
    {
        QFETCH(QString, control);
        QFETCH(QAccessible::Role, role);
        QFETCH(QString, name);
        BurnFixture f;
        QVERIFY(f.start(drives({"WriteSeconds=0.2"})));
        QAccessibleInterface* a = accessible(f.window->findChild<QWidget*>(control));
        QVERIFY(a);
        QCOMPARE(a->role(), role);
        QCOMPARE(a->text(QAccessible::Name), name);
    }

    void theBurnPictureIsAButtonThatCanBePressed()
    {
        MessageRecorder boxes;
        BurnFixture f;
        QVERIFY(f.start(drives({"WriteSeconds=0.2"})));
        QAccessibleInterface* burn = accessible(f.window->btn_Burn);
        QAccessibleActionInterface* actions = burn->actionInterface();
        QVERIFY(actions);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));

        // Pressed without an image: the command itself answers.
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Please specify the image file.")});

        // With test writes on, it is named for what it then does.
        {
            Tfrm_Options options(f.window);
            options.show();
            options.chk_TestWrite->setChecked(true);
            QVERIFY(testsupport::press(options.btn_OK));
        }
        QCOMPARE(burn->text(QAccessible::Name), QStringLiteral("Simulate"));

        // The keyboard reaches it too: Space on the focused picture starts the burn.
        f.useImage(2048);
        f.window->btn_Burn->setFocus(Qt::TabFocusReason);
        QTest::keyClick(f.window->btn_Burn, Qt::Key_Space);
        QCOMPARE(f.window->page(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
    }

    void listCellsCarryTheirColumnAndTheWholeStatus()
    {
        const QString longError =
            QStringLiteral("SCSI error on write(1184,16): [3 0C 00] Write error. The medium may be "
                           "damaged or of a kind the drive does not write well.");
        BurnFixture f;
        QVERIFY(f.start(drives({("WriteSeconds=0.2\nOutcome=fail\nError=" + longError.toUtf8()).constData()})));
        f.useImage(2048);
        // The list lays its rows out once the window has settled.
        QTRY_VERIFY(cell(f.window->lw_Recorders, 0, 1));
        QAccessibleInterface* recorder = cell(f.window->lw_Recorders, 0, 1);
        QCOMPARE(columnName(recorder), QStringLiteral("Disc"));

        QVERIFY(testsupport::press(f.window->btn_Burn));
        QTRY_VERIFY_WITH_TIMEOUT(f.burnEnded(), 10000);
        const QStringList columns = {QStringLiteral("Recorder"), QStringLiteral("Status"), QStringLiteral("Time")};
        for (int column = 0; column < 3; ++column) {
            QTRY_VERIFY(cell(f.window->lw_Progress, 0, column));
            QAccessibleInterface* progress = cell(f.window->lw_Progress, 0, column);
            QCOMPARE(columnName(progress), columns.at(column));
            QCOMPARE(progress->text(QAccessible::Description), longError);
        }
        QCOMPARE(cell(f.window->lw_Progress, 0, 1)->text(QAccessible::Name), longError);
    }
};

QUORVEL_TEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
