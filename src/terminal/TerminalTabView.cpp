// Terminal tab views (see TerminalTabView.h).
#include "terminal/TerminalTabView.h"

#include "settings/FontSizes.h"
#include "settings/PreferencesStore.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

TerminalTabCloseButton::TerminalTabCloseButton(std::function<void()> onClose, QWidget* parent)
    : QToolButton(parent)
    , onClose(std::move(onClose))
{
    setText(QStringLiteral("x"));
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    // The glyph is 10-point demibold. It is tinted with the theme's terminal foreground at 70%
    // alpha, which the style sheet keeps by taking the colour as an ARGB hex name.
    QFont buttonFont = fontOfSize(font(), 10);
    buttonFont.setWeight(QFont::DemiBold);
    setFont(buttonFont);
    QColor tint = PreferencesStore::shared().theme.terminalForeground;
    tint.setAlphaF(0.7f);
    setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; color: %1; }")
                      .arg(tint.name(QColor::HexArgb)));
    // Clicks go through closePressed, which does nothing while the callback is empty.
    connect(this, &QToolButton::clicked, this, &TerminalTabCloseButton::closePressed);
}

void TerminalTabCloseButton::closePressed()
{
    if (onClose)
        onClose();
}

// The close callback is handed to the button and is not kept on the view. An empty name shows the
// tab's number instead.
TerminalTabView::TerminalTabView(int number, const QString& name, bool active, std::function<void()> onSelect,
    std::function<void()> onClose, std::function<void()> onRename, QWidget* parent)
    : QWidget(parent)
    , onSelect(std::move(onSelect))
    , onRename(std::move(onRename))
    , button(new TerminalTabCloseButton(std::move(onClose), this))
    , label(new QLabel(name.isEmpty() ? QString::number(number) : name, this))
    , active(active)
{
    QFont labelFont = fontOfSize(label->font(), 11);
    labelFont.setWeight(QFont::Medium);
    label->setFont(labelFont);
    QPalette labelPalette = label->palette();
    labelPalette.setColor(QPalette::WindowText, PreferencesStore::shared().theme.terminalForeground);
    label->setPalette(labelPalette);
    // Clicks on the label belong to the tab.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(3);
    layout->setContentsMargins(6, 2, 8, 2);
    // The close button sits before the label.
    layout->addWidget(button);
    layout->addWidget(label);
}

QString TerminalTabView::title() const
{
    return label->text();
}

void TerminalTabView::paintEvent(QPaintEvent*)
{
    // Only the active tab paints anything of its own: a rounded rectangle with 4-point corners in
    // the theme's selection colour.
    if (!active)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(path, PreferencesStore::shared().theme.selection);
}

void TerminalTabView::setDragAppearance(bool isDragging)
{
    if (!isDragging) {
        setGraphicsEffect(nullptr);
        return;
    }
    // setGraphicsEffect deletes any effect set before. A new one on each drag start therefore
    // never piles up, and nullptr above removes the dimming.
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(0.6);
    setGraphicsEffect(effect);
}

void TerminalTabView::mousePressEvent(QMouseEvent* event)
{
    // A right click renames at once and records no press point, so it can neither start a drag nor
    // select the tab.
    if (event->button() == Qt::RightButton) {
        if (onRename)
            onRename();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // The point is global, so the drag distance stays right even while the pane moves this view
    // during a reorder.
    pressPoint = event->globalPosition();
    dragging = false;
}

void TerminalTabView::mouseMoveEvent(QMouseEvent* event)
{
    // Moves count only after a left press recorded here, and only while the left button is still
    // down.
    if (!pressPoint || !(event->buttons() & Qt::LeftButton))
        return;
    if (!dragging) {
        const QPointF delta = event->globalPosition() - *pressPoint;
        // A move of (2, 2) is about 2.83 points and stays a click. A move of (3, 1) is about 3.16
        // and starts the drag. After that, every move is reported.
        if (std::hypot(delta.x(), delta.y()) <= kDragThreshold)
            return;
        dragging = true;
        setDragAppearance(true);
    }
    if (parentWidget() && onDragMoved)
        onDragMoved(this, mapToParent(event->position()).toPoint().x());
}

void TerminalTabView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressPoint)
        return;
    // Clearing the press point ends the gesture whether it was a drag or a click.
    pressPoint.reset();
    setDragAppearance(false);
    if (dragging) {
        dragging = false;
        if (onDragEnded)
            onDragEnded();
        return;
    }
    // A click selects only if the release lands inside the view's own rect.
    if (rect().contains(event->position().toPoint()) && onSelect)
        onSelect();
}
