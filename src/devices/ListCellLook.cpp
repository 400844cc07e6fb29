// SPDX-License-Identifier: GPL-2.0-or-later
#include "devices/ListCellLook.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QHelpEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStringTokenizer>
#include <QVarLengthArray>
#include <QStyleOptionProgressBar>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <memory>

#include <QToolTip>
#include <QTreeWidget>

namespace devices {

namespace {

const QString Ellipsis = QStringLiteral("\u2026");

int advance(const QFontMetrics& metrics, const QString& text)
{
    return metrics.horizontalAdvance(text);
}

} // namespace

QString elideRecorderName(const QString& name, const QFontMetrics& metrics, int width)
{
    if (advance(metrics, name) <= width)
        return name;
    const qsizetype open = name.endsWith(QLatin1Char(')')) ? name.lastIndexOf(QStringLiteral(" (")) : -1;
    if (open < 0)
        return metrics.elidedText(name, Qt::ElideMiddle, width);
    const QString model = name.left(open);
    const QString device = name.mid(open); // " (/dev/sr1)"
    // Cut the model, so long as at least its first letter and the cut mark stay.
    const int modelRoom = width - advance(metrics, device);
    if (modelRoom >= advance(metrics, model.left(1) + Ellipsis))
        return metrics.elidedText(model, Qt::ElideRight, modelRoom) + device;
    // The device alone is too long: keep its last part, cut the path before it.
    const QString device1 = device.mid(1); // "(/long/path/target)"
    const qsizetype slash = device1.lastIndexOf(QLatin1Char('/'));
    const QString last = slash < 0 ? device1 : device1.mid(slash);
    const int pathRoom = width - advance(metrics, last);
    if (slash > 0 && pathRoom >= advance(metrics, device1.left(1) + Ellipsis))
        return metrics.elidedText(device1.left(slash), Qt::ElideRight, pathRoom) + last;
    return metrics.elidedText(last, Qt::ElideLeft, width);
}

ListCellDelegate::ListCellDelegate(int nameColumn, QObject* parent)
    : QStyledItemDelegate(parent), m_nameColumn(nameColumn)
{
}

int ListCellDelegate::textRoom(const QStyleOptionViewItem& option)
{
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
    // The style keeps this margin on both sides of an item's text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    return text.width() - 2 * margin;
}

QString ListCellDelegate::shownText(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    return option.fontMetrics.elidedText(cell.text, cell.textElideMode, textRoom(cell));
}

void ListCellDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.column() != m_nameColumn || option->rect.isEmpty())
        return;
    const int room = textRoom(*option);
    if (room > 0)
        option->text = elideRecorderName(option->text, option->fontMetrics, room);
}

QSize ListCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!m_oneLineRows || index.column() < 0)
        return QStyledItemDelegate::sizeHint(option, index);
    if (m_heights.size() <= index.column())
        m_heights.resize(index.column() + 1);
    Height& known = m_heights[index.column()];
    const int fontHeight = option.fontMetrics.height();
    if (known.fontHeight != fontHeight || known.iconSize != option.decorationSize) {
        known.fontHeight = fontHeight;
        known.iconSize = option.decorationSize;
        known.height = QStyledItemDelegate::sizeHint(option, index).height();
    }
    return {0, known.height};
}

void ListCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant progress = index.data(ProgressRole);
    if (!progress.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    paintProgress(painter, cell, qBound(0, progress.toInt(), 100), index.data(ProgressDetailRole).toString());
}

void ListCellDelegate::paintProgress(QPainter* painter, const QStyleOptionViewItem& cell, int progress,
                                     const QString& detail) const
{
    const QWidget* widget = cell.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The cell's background and selection; the bar carries its text.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);
    const QRect area = cell.rect.adjusted(1, 1, -1, -1);
    if (area.isEmpty())
        return;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(area.topLeft(), progressBar(cell, area.size(), progress, ratio));

    painter->save();
    painter->setFont(cell.font);
    painter->setPen(cell.palette.color(QPalette::Active, QPalette::Text));
    const QString whole = detail.isEmpty() ? cell.text : cell.text + QStringLiteral("  ") + detail;
    const int room = qMax(0, area.width() - 6);
    if (!drawWords(painter, whole, cell, area, room))
        painter->drawText(area, Qt::AlignCenter, cell.fontMetrics.elidedText(whole, Qt::ElideRight, room));
    painter->restore();
}

bool ListCellDelegate::drawWords(QPainter* painter, const QString& text, const QStyleOptionViewItem& cell,
                                 const QRect& area, int room) const
{
    if (cell.direction != Qt::LeftToRight)
        return false;
    useFont(cell.font);
    const Drawn* drawn = m_drawn.object(text);
    if (!drawn || drawn->room != room) {
        auto made = std::make_unique<Drawn>();
        compose(text, room, *made);
        drawn = made.get();
        m_drawn.insert(text, made.release());
    }
    if (!drawn->asWords)
        return false;
    // drawText keeps a text that overflows its rectangle within it.
    if (m_lineHeight > area.height() || drawn->width > area.width())
        painter->setClipRect(area, Qt::IntersectClip);
    const QPointF at(area.left() + (area.width() - drawn->width) / 2, area.top() + (area.height() - m_lineHeight) / 2);
    for (const QGlyphRun& run : drawn->runs)
        painter->drawGlyphRun(at, run);
    return true;
}

void ListCellDelegate::compose(const QString& text, int room, Drawn& drawn) const
{
    // The status and its detail change with every status, but only by a word or two (the
    // percentage, the speed), and the same words come again and again, also from row to row: each
    // word is laid out once and kept, and a text is put together from its words and the spaces
    // between. It is the centred text, cut at its end when it does not fit, that drawText draws.
    drawn.room = room;
    const Line& mark = laidOut(Ellipsis);
    struct Placed {
        const Line* word;
        qreal x;
        int end; // -1: the whole word
    };
    QVarLengthArray<Placed, 16> words;
    qreal x = 0;
    for (const QStringView part : QStringTokenizer(text, QLatin1Char(' '))) {
        // A text of many words is left to drawText: the words of one text have to stay kept while
        // it is put together, and the least recently used go first.
        if (words.size() == MaxWords)
            return;
        const Line& word = laidOut(part.toString());
        if (word.oneText)
            return;
        words.append({&word, x, -1});
        x += word.width + m_spaceWidth;
    }
    qreal width = x - m_spaceWidth;
    if (width > room) {
        // Keep what fits before the cut mark: whole words, then the start of the next one.
        const qreal limit = room - mark.width;
        qsizetype kept = 0;
        width = 0;
        for (; kept < words.size() && words[kept].x <= limit; ++kept) {
            Placed& word = words[kept];
            if (word.x + word.word->width > limit) {
                qreal start = 0;
                word.end = cutAt(*word.word, limit - word.x, &start);
                width = word.x + start;
                ++kept;
                break;
            }
            width = word.x + word.word->width;
        }
        words.resize(kept);
        words.append({&mark, width, -1});
        width += mark.width;
    }
    // One run of glyphs for each font, so that the text is drawn in one go.
    QList<quint32> glyphs;
    QList<QPointF> positions;
    const auto close = [&] {
        if (glyphs.isEmpty())
            return;
        drawn.runs.last().setGlyphIndexes(glyphs);
        drawn.runs.last().setPositions(positions);
        glyphs.clear();
        positions.clear();
    };
    for (const Placed& word : words) {
        const QList<QGlyphRun> runs = word.end < 0 ? word.word->runs : word.word->layout->glyphRuns(0, word.end);
        for (const QGlyphRun& run : runs) {
            if (drawn.runs.isEmpty() || !(drawn.runs.last().rawFont() == run.rawFont())) {
                close();
                drawn.runs.append(run);
            }
            glyphs += run.glyphIndexes();
            for (const QPointF& p : run.positions())
                positions.append(p + QPointF(word.x, 0));
        }
    }
    close();
    drawn.width = width;
    drawn.asWords = true;
}

const QPixmap& ListCellDelegate::progressBar(const QStyleOptionViewItem& option, const QSize& size, int progress,
                                             qreal ratio) const
{
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    QStyleOptionProgressBar bar;
    if (widget)
        bar.initFrom(widget);
    bar.state = (option.state & (QStyle::State_Enabled | QStyle::State_Active)) | QStyle::State_Horizontal;
    const BarLook look{size, static_cast<int>(bar.state), option.palette.cacheKey(), style, ratio};
    // A few looks are kept (the window active and not), so that rows of two looks do not draw
    // their bars afresh in turn.
    auto bars = std::find_if(m_bars.begin(), m_bars.end(), [&](const Bars& b) { return b.look == look; });
    if (bars == m_bars.end()) {
        if (m_bars.size() == MaxBarLooks)
            m_bars.removeFirst();
        m_bars.append(Bars{look, {}, {}});
        bars = m_bars.end() - 1;
    }
    QPixmap& drawn = bars->fills.at(static_cast<std::size_t>(progress));
    if (!drawn.isNull())
        return drawn;
    bar.direction = option.direction;
    bar.fontMetrics = option.fontMetrics;
    bar.palette = option.palette;
    bar.rect = QRect(QPoint(0, 0), size);
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = progress;
    bar.textVisible = false;
    // The style draws a bar as its groove, the same for every fill, and the fill over it: the
    // groove is drawn once for the look.
    if (bars->groove.isNull()) {
        QStyleOptionProgressBar groove(bar);
        groove.rect = style->subElementRect(QStyle::SE_ProgressBarGroove, &bar, widget);
        bars->groove = QPixmap(size * ratio);
        bars->groove.setDevicePixelRatio(ratio);
        bars->groove.fill(Qt::transparent);
        QPainter onto(&bars->groove);
        style->drawControl(QStyle::CE_ProgressBarGroove, &groove, &onto, widget);
    }
    drawn = bars->groove.copy();
    drawn.setDevicePixelRatio(ratio);
    QStyleOptionProgressBar contents(bar);
    contents.rect = style->subElementRect(QStyle::SE_ProgressBarContents, &bar, widget);
    QPainter onto(&drawn);
    style->drawControl(QStyle::CE_ProgressBarContents, &contents, &onto, widget);
    return drawn;
}

int ListCellDelegate::cutAt(const Line& line, qreal limit, qreal* width)
{
    *width = 0;
    if (line.layout->lineCount() == 0)
        return 0;
    const QTextLine only = line.layout->lineAt(0);
    int end = only.xToCursor(limit, QTextLine::CursorBetweenCharacters);
    while (end > 0 && only.cursorToX(end) > limit)
        end = line.layout->previousCursorPosition(end);
    *width = end > 0 ? only.cursorToX(end) : 0;
    return end;
}

ListCellDelegate::Line::~Line() = default;

void ListCellDelegate::useFont(const QFont& font) const
{
    if (font == m_lineFont && m_lineHeight > 0)
        return;
    m_lines.clear();
    m_drawn.clear();
    m_lineFont = font;
    const QFontMetricsF metrics(font);
    m_spaceWidth = metrics.horizontalAdvance(QLatin1Char(' '));
    m_lineHeight = metrics.ascent() + metrics.descent();
}

const ListCellDelegate::Line& ListCellDelegate::laidOut(const QString& text) const
{
    if (const Line* known = m_lines.object(text))
        return *known;
    auto* line = new Line;
    line->layout = std::make_unique<QTextLayout>(text, m_lineFont);
    line->layout->setCacheEnabled(true);
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::NoWrap);
    line->layout->setTextOption(wrap);
    line->layout->beginLayout();
    QTextLine only = line->layout->createLine();
    if (only.isValid())
        only.setPosition(QPointF(0, 0));
    line->layout->endLayout();
    line->width = only.isValid() ? only.naturalTextWidth() : 0;
    line->runs = line->layout->glyphRuns();
    // drawText breaks lines, expands tabs and orders a text with right-to-left letters by the
    // rules of its script: such a word is left to it.
    for (const QChar c : text) {
        const QChar::Direction d = c.direction();
        if (d == QChar::DirR || d == QChar::DirAL || d == QChar::DirRLE || d == QChar::DirRLO || d == QChar::DirRLI ||
            c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
            c.category() == QChar::Separator_Paragraph) {
            line->oneText = true;
            break;
        }
    }
    const Line& kept = *line;
    m_lines.insert(text, line);
    return kept;
}

bool ListCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index)
{
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString whole = index.data(Qt::DisplayRole).toString();
    const QString tip = shownText(option, index) != whole ? whole : QString();
    // An empty text hides a tooltip that another cell showed.
    QToolTip::showText(event->globalPos(), tip, view);
    event->setAccepted(!tip.isEmpty());
    return !tip.isEmpty();
}

void setProgressCell(QTreeWidgetItem* row, int column, const QString& status, const QVariant& progress,
                     const QString& detail)
{
    if (!row)
        return;
    struct Value {
        int role;
        QVariant value;
    };
    QVarLengthArray<Value, 3> changed;
    if (row->data(column, Qt::DisplayRole).toString() != status)
        changed.append({Qt::DisplayRole, status});
    if (row->data(column, ProgressRole) != progress)
        changed.append({ProgressRole, progress});
    if (row->data(column, ProgressDetailRole).toString() != detail)
        changed.append({ProgressDetailRole, detail});
    QAbstractItemModel* model = row->treeWidget() ? row->treeWidget()->model() : nullptr;
    for (qsizetype i = 0; i < changed.size(); ++i) {
        // Only the last value set tells the view, for the whole cell.
        const QSignalBlocker quiet(i + 1 < changed.size() ? model : nullptr);
        row->setData(column, changed[i].role, changed[i].value);
    }
}

void applyListLook(QTreeWidget* list, int nameColumn, bool oneLineRows)
{
    auto* delegate = new ListCellDelegate(nameColumn, list);
    delegate->setOneLineRows(oneLineRows);
    QAbstractItemDelegate* before = list->itemDelegate();
    list->setItemDelegate(delegate);
    if (before && before->parent() == list)
        before->deleteLater();
}

} // namespace devices
