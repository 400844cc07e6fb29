#pragma once
// How the cells of the recorder and progress lists show texts that do not fit. Duplicator
// towers hold drives of one model, so a recorder name ("MODEL (device)") is cut in the middle,
// at the model, and keeps its device (the path's last part at least) in view. A cell whose text
// is cut shows the whole text as its tooltip.

#include <QStyledItemDelegate>

class QFontMetrics;
class QTreeWidget;

namespace devices {

// A cell that carries an int 0..100 in this role shows a progress bar under its text, and the
// text of ProgressDetailRole (speed, time left) after its own. Its DisplayRole text, which a
// screen reader says, stays the whole status ("Writing to disc... 37%").
inline constexpr int ProgressRole = Qt::UserRole + 10;
inline constexpr int ProgressDetailRole = Qt::UserRole + 11;

// The name cut to width pixels: the model first, then the middle of a long path; "…" marks the
// cut. Unchanged when it fits; a name without "(...)" at its end is cut in the middle.
QString elideRecorderName(const QString& name, const QFontMetrics& metrics, int width);

class ListCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Cells of nameColumn hold recorder names.
    ListCellDelegate(int nameColumn, QObject* parent);

    // The text the cell shows within option (as the view hands it to the delegate).
    QString shownText(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    // Every row of the list is one line high: the height of a column's cells is worked out once
    // per font and icon size, not on every change of the first row (which is what the view asks
    // the delegate for, and which lays out every cell of the row again).
    void setOneLineRows(bool on) { m_oneLineRows = on; }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    // Room for the text in a cell whose option the base class has filled in.
    static int textRoom(const QStyleOptionViewItem& option);
    int m_nameColumn;
    bool m_oneLineRows = false;
    struct Height {
        int fontHeight = -1;
        QSize iconSize;
        int height = 0;
    };
    mutable QList<Height> m_heights; // by column
};

// Gives the list its cell look.
void applyListLook(QTreeWidget* list, int nameColumn, bool oneLineRows = false);

} // namespace devices
