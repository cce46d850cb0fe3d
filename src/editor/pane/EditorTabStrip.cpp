// The tab strip and its tab views; see EditorTabStrip.h.
#include "editor/pane/EditorTabStrip.h"

#include "settings/FontSizes.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace
{

// The close box spans x 5 to 19, so a 21 lead leaves the title 2 units clear of it.
constexpr qreal kCloseLead = 21;
constexpr qreal kPlainLead = 8;
constexpr qreal kTrailing = 8;
// Shared by every tab view and by the drop gap, so the gap is as tall as a tab.
constexpr int kTabHeight = 24;
// Distance, in the view's coordinates, the pointer must move from the press before a drag starts.
constexpr qreal kDragDistance = 4;
// Units scrolled per wheel notch (angleDelta 120) when the device gives no pixel delta.
constexpr qreal kWheelLineStep = 16;

// The height of one line of `font`, and the top that centres it in `box`.
qreal centredTop(const QRectF& box, const QFont& font, qreal* lineHeight)
{
    // The line height is rounded up and the top down, so text sits on whole units. Example: centre
    // 12, ascent 10.2 and descent 3.1 give height 14 and top 5.
    const QFontMetricsF metrics(font);
    *lineHeight = std::ceil(metrics.ascent() + metrics.descent());
    return std::floor(box.center().y() - *lineHeight / 2);
}

} // namespace

qreal editorTabWidth(const QString& title, const QFont& font, bool showsCloseButton)
{
    // Example: a title advance of 50.3 rounds to 51, and with the close glyph gives 51 + 21 + 8 =
    // 80.
    const qreal text = std::ceil(QFontMetricsF(font).horizontalAdvance(title));
    return std::ceil(text + (showsCloseButton ? kCloseLead : kPlainLead) + kTrailing);
}

// --- EditorTabView ---------------------------------------------------------------

EditorTabView::EditorTabView(
    const QString& title, int tabIndex, bool isActive, bool showsClose, QWidget* parent)
    : QWidget(parent)
    , titleFont(systemFontOfSize(11, isActive ? QFont::DemiBold : QFont::Normal))
    , closeFont(systemFontOfSize(10, QFont::DemiBold))
    , tabTitle(title)
    , index(tabIndex)
    , active(isActive)
    , closeButton(showsClose)
{
    // A fixed size keeps the layout from stretching or squeezing tabs; the int cast drops nothing,
    // since the width is already whole.
    setFixedSize(int(editorTabWidth(title, titleFont, showsClose)), kTabHeight);
    setAttribute(Qt::WA_Hover, false);
}

QRectF EditorTabView::closeBox() const
{
    // 14 wide by 18 tall, vertically centred: at the tab height of 24 its top is 3.
    return QRectF(5, (height() - 18) / 2.0, 14, 18);
}

void EditorTabView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-unit inset puts the 1-unit pen on pixel centres, keeping the whole border inside
    // the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(borderColor, 1));
    painter.setBrush(backgroundColor);
    painter.drawRoundedRect(frame, 5, 5);

    if (closeButton) {
        const QRectF box = closeBox();
        qreal lineHeight = 0;
        const qreal top = centredTop(box, closeFont, &lineHeight);
        // Saved and restored so the close box's clip and font do not bound the title drawn next.
        painter.save();
        painter.setClipRect(box);
        painter.setFont(closeFont);
        painter.setPen(closeColor);
        painter.drawText(QRectF(box.x(), top, box.width(), lineHeight), Qt::AlignHCenter | Qt::AlignTop,
            QStringLiteral("x"));
        painter.restore();
    }

    const qreal lead = closeButton ? kCloseLead : kPlainLead;
    // Clamped at zero for views narrower than their margins; the check below then skips the title.
    const QRectF titleBox(lead, 0, std::max<qreal>(width() - lead - kTrailing, 0), height());
    if (tabTitle.isEmpty() || titleBox.width() <= 0)
        return;
    qreal lineHeight = 0;
    const qreal top = centredTop(titleBox, titleFont, &lineHeight);
    // Elided in the middle, so both the start and the end of a long name stay visible.
    const QString shown = QFontMetricsF(titleFont).elidedText(tabTitle, Qt::ElideMiddle, titleBox.width());
    painter.setClipRect(titleBox);
    painter.setFont(titleFont);
    painter.setPen(titleColor);
    painter.drawText(
        QRectF(titleBox.x(), top, titleBox.width(), lineHeight), Qt::AlignLeft | Qt::AlignTop, shown);
}

void EditorTabView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Only a left press arms click and drag; the move and release handlers do nothing without it.
    pressPoint = event->position();
    didStartDrag = false;
}

void EditorTabView::mouseMoveEvent(QMouseEvent* event)
{
    // At most one dragStarted per press, and none without a left press.
    if (didStartDrag || !pressPoint)
        return;
    const QPointF moved = event->position() - *pressPoint;
    // Euclidean distance: a move of (3, 3) is about 4.24 and starts a drag, while (3, 2) does not.
    if (std::hypot(moved.x(), moved.y()) < kDragDistance)
        return;
    didStartDrag = true;
    emit dragStarted(index);
}

void EditorTabView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const bool wasPressed = pressPoint.has_value();
    const bool dragged = didStartDrag;
    // Cleared before anything is emitted, so the next press starts fresh even if the strip is
    // rebuilt.
    pressPoint.reset();
    didStartDrag = false;
    // A release ending a drag, or one with no left press before it, neither selects nor closes.
    if (!wasPressed || dragged)
        return;
    // Selecting or closing may rebuild the strip; the view then goes later.
    if (closeButton && closeBox().contains(event->position()))
        emit closeClicked(index);
    else
        emit clicked(index);
}

// --- EditorTabStrip ----------------------------------------------------------------

EditorTabStrip::EditorTabStrip(QWidget* parent)
    : QScrollArea(parent)
    , row(new QWidget)
    , layout(new QHBoxLayout(row))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without visible bars the horizontal scroll bar still drives scrolling, through the wheel
    // handler and ensureWidgetVisible.
    setWidgetResizable(true);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setSpacing(4);
    layout->setAlignment(Qt::AlignVCenter);
    // The trailing stretch keeps tabs packed left; views and the gap are inserted before it.
    layout->addStretch(1);
    setWidget(row);
    // Applies the default member colours, so the strip is filled before any setColors call from
    // outside.
    setColors(gutterColor, panelColor);
}

void EditorTabStrip::setColors(const QColor& gutter, const QColor& panelBackground)
{
    gutterColor = gutter;
    panelColor = panelBackground;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, panelBackground);
    setPalette(palette);
    setAutoFillBackground(true);
    // The viewport and the row paint their own backgrounds, so each needs the palette and autofill
    // as well.
    viewport()->setAutoFillBackground(true);
    viewport()->setPalette(palette);
    row->setAutoFillBackground(true);
    row->setPalette(palette);
}

void EditorTabStrip::setTabs(const QList<Entry>& entries, int activeIndex)
{
    // The view that was clicked or dragged may be on the call stack: let it
    // go on a later turn.
    removePlaceholder();
    for (EditorTabView* view : views) {
        // Taken out of the layout and hidden at once, so the new row is laid out and painted
        // without them.
        layout->removeWidget(view);
        view->hide();
        view->deleteLater();
    }
    views.clear();
    currentTitles.clear();
    activeTab = activeIndex;

    // The active tab's colours are fixed; only inactive tabs follow setColors.
    const QColor activeText = QColor::fromRgbF(0.12f, 0.12f, 0.12f);
    const QColor activeBackground = QColor::fromRgbF(0.72f, 0.72f, 0.72f);
    QColor otherBorder = gutterColor;
    otherBorder.setAlphaF(0.22f);
    for (int i = 0; i < entries.size(); ++i) {
        currentTitles.append(entries[i].title);
        // The title is still recorded above, so titles() keeps one entry per tab. The view's
        // tabIndex stays i, so view positions and tab indexes can differ.
        if (entries[i].title.isEmpty())
            continue;
        const bool active = i == activeIndex;
        auto* view = new EditorTabView(entries[i].title, i, active, true, row);
        view->titleColor = view->closeColor = active ? activeText : gutterColor;
        view->backgroundColor = active ? activeBackground : panelColor;
        view->borderColor = active ? activeBackground : otherBorder;
        view->setToolTip(entries[i].toolTip);
        view->setFocusPolicy(Qt::NoFocus);
        connect(view, &EditorTabView::clicked, this, &EditorTabStrip::tabClicked);
        connect(view, &EditorTabView::closeClicked, this, &EditorTabStrip::tabCloseClicked);
        connect(view, &EditorTabView::dragStarted, this,
            [this, view](int index) { emit tabDragStarted(index, view); });
        // Index views.size() is just after the previous views and before the stretch, since the
        // gap was removed above.
        layout->insertWidget(int(views.size()), view);
        view->show();
        views.append(view);
    }
    scrollActiveTabIntoView();
}

QStringList EditorTabStrip::titles() const
{
    return currentTitles;
}

EditorTabView* EditorTabStrip::tabViewForTab(int index) const
{
    // Looked up by tabIndex, not by position, because tabs without a view leave gaps. Null for
    // such a tab.
    for (EditorTabView* view : views)
        if (view->tabIndex() == index)
            return view;
    return nullptr;
}

void EditorTabStrip::scrollActiveTabIntoView()
{
    // The strip is the timer's context, so the call is dropped if the strip is gone. activeTab is
    // read when it fires, so the latest setTabs wins.
    QTimer::singleShot(0, this, [this] {
        // Forces the layout first, so the view's geometry is current when it is made visible.
        layout->activate();
        if (EditorTabView* view = tabViewForTab(activeTab))
            ensureWidgetVisible(view, 0, 0);
    });
}

void EditorTabStrip::wheelEvent(QWheelEvent* event)
{
    const bool precise = !event->pixelDelta().isNull();
    // Example: angleDelta y = -240 (two notches down) gives -32, which the subtraction below turns
    // into +32, scrolling right.
    const QPointF delta
        = precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 120.0 * kWheelLineStep;
    // The larger axis wins and a tie goes to x, so a plain vertical wheel scrolls the strip
    // sideways.
    const qreal step = std::abs(delta.y()) <= std::abs(delta.x()) ? delta.x() : delta.y();
    QScrollBar* bar = horizontalScrollBar();
    bar->setValue(std::clamp(int(std::lround(bar->value() - step)), bar->minimum(), bar->maximum()));
    event->accept();
}

QList<QWidget*> EditorTabStrip::rowWidgets() const
{
    QList<QWidget*> widgets;
    // The stretch item has no widget and is skipped; the gap, when placed, is included.
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* widget = layout->itemAt(i)->widget())
            widgets.append(widget);
    return widgets;
}

int EditorTabStrip::insertionIndex(QPoint stripPoint, int tabCount) const
{
    // Mapped into the row's coordinates, which include the current scroll offset, to compare with
    // view geometries.
    const qreal x = row->mapFrom(this, stripPoint).x();
    int index = 0;
    for (QWidget* widget : rowWidgets()) {
        auto* view = qobject_cast<EditorTabView*>(widget);
        // The last view whose centre lies left of x decides. Example: centres at 40, 120 and 200
        // for tabs 0, 1 and 2 with x at 150 give 2.
        if (view && QRectF(view->geometry()).center().x() < x)
            index = view->tabIndex() + 1;
    }
    return std::clamp(index, 0, std::max(tabCount, 0));
}

bool EditorTabStrip::showPlaceholder(int insertion, qreal width)
{
    if (!gap) {
        gap = new QWidget(row);
        // The width is fixed only when the gap is first made, at least 40; later calls ignore
        // `width`.
        gap->setFixedSize(int(std::max<qreal>(width, 40)), kTabHeight);
        gap->hide();
    }
    QList<QWidget*> others = rowWidgets();
    // Counted without the gap, so the gap's current place does not shift the position it is
    // compared against.
    others.removeAll(gap.data());
    int position = int(others.size());
    for (int i = 0; i < others.size(); ++i) {
        auto* view = qobject_cast<EditorTabView*>(others[i]);
        // When no visible view qualifies, the position is the widget count, the end of the views
        // but still before the stretch.
        if (view && !view->isHidden() && view->tabIndex() >= insertion) {
            position = i;
            break;
        }
    }
    const bool placed = layout->indexOf(gap) >= 0;
    // An unchanged position returns early, avoiding a needless relayout.
    if (placed && position == gapPosition)
        return false;
    gapPosition = position;
    layout->removeWidget(gap);
    layout->insertWidget(std::min(position, int(others.size())), gap);
    gap->show();
    // Laid out now, so the row shows the gap before the next event.
    layout->activate();
    return true;
}

void EditorTabStrip::removePlaceholder()
{
    if (!gap)
        return;
    QWidget* former = gap;
    // Cleared before deletion is queued, so placeholder() is null at once and a later
    // showPlaceholder makes a new gap.
    gap = nullptr;
    gapPosition = -1;
    layout->removeWidget(former);
    former->hide();
    former->deleteLater();
    layout->activate();
}
