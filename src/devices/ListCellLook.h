// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// How the cells of the recorder and progress lists show texts that do not fit. Duplicator
// towers hold drives of one model, so a recorder name ("MODEL (device)") is cut in the middle,
// at the model, and keeps its device (the path's last part at least) in view. A cell whose text
// is cut shows the whole text as its tooltip.

#include <QCache>
#include <QFont>
#include <QGlyphRun>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <array>
#include <memory>

class QFontMetrics;
class QTextLayout;
class QTreeWidget;
class QTreeWidgetItem;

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

    // A progress cell: every row of a burn is drawn up to 60 times a second, each time with a new
    // status or speed, so its parts are kept once drawn or laid out: the style's bar for each of
    // the 101 fills, each word's glyphs, and each recent text put together from its words.
    void paintProgress(QPainter* painter, const QStyleOptionViewItem& cell, int progress, const QString& detail) const;
    const QPixmap& progressBar(const QStyleOptionViewItem& option, const QSize& size, int progress, qreal ratio) const;
    struct Line {
        std::unique_ptr<QTextLayout> layout; // one line, its glyphs kept
        QList<QGlyphRun> runs;
        qreal width = 0;
        bool oneText = false; // only drawText draws it right (right-to-left letters, line breaks, tabs)
        ~Line();
    };
    // The texts below are laid out in this font; another font starts them afresh.
    void useFont(const QFont& font) const;
    const Line& laidOut(const QString& text) const;
    // The end of the longest start of line (whole letters) that is at most limit wide.
    static int cutAt(const Line& line, qreal limit, qreal* width);
    // A text as a progress cell draws it within room pixels, put together from the words laidOut
    // keeps: its glyphs placed from its left end, one run for each font.
    struct Drawn {
        QList<QGlyphRun> runs;
        qreal width = 0;
        int room = -1;
        bool asWords = false; // false: drawn as one text, by drawText
    };
    static constexpr qsizetype MaxWords = 32; // well below the words kept
    void compose(const QString& text, int room, Drawn& drawn) const;
    // Draws text centred in area, cut to room; false when it has to be drawn as one text.
    bool drawWords(QPainter* painter, const QString& text, const QStyleOptionViewItem& cell, const QRect& area,
                   int room) const;

    struct BarLook {
        QSize size;
        int state = 0;
        qint64 palette = 0;
        const QStyle* style = nullptr;
        qreal ratio = 0;
        bool operator==(const BarLook&) const = default;
    };
    struct Bars {
        BarLook look;
        QPixmap groove;
        std::array<QPixmap, 101> fills; // drawn when first shown
    };
    static constexpr qsizetype MaxBarLooks = 3;
    mutable QList<Bars> m_bars;
    mutable QFont m_lineFont;
    mutable qreal m_spaceWidth = 0;
    mutable qreal m_lineHeight = 0;
    mutable QCache<QString, Line> m_lines{256}; // by word
    mutable QCache<QString, Drawn> m_drawn{64}; // by text

    int m_nameColumn;
    bool m_oneLineRows = false;
    struct Height {
        int fontHeight = -1;
        QSize iconSize;
        int height = 0;
    };
    mutable QList<Height> m_heights; // by column
};

// Sets a progress cell's status (DisplayRole), fill and detail, and lets the view know once: it
// then works out the row and repaints the cell once rather than once for each value.
void setProgressCell(QTreeWidgetItem* row, int column, const QString& status, const QVariant& progress,
                     const QString& detail);

// Gives the list its cell look.
void applyListLook(QTreeWidget* list, int nameColumn, bool oneLineRows = false);

} // namespace devices
