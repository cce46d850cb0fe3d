// A scroll bar whose changes can wait for the next frame; see HeldScrollBar.h.
#include "editor/view/HeldScrollBar.h"

#include <QPaintEvent>
#include <QSignalBlocker>

#include <utility>

HeldScrollBar::HeldScrollBar(QWidget* parent)
    : QScrollBar(Qt::Vertical, parent)
{
}

void HeldScrollBar::setRangeUpTo(int newMaximum)
{
    // Told of a new range, the scroll area lays out its bars again at the
    // next turn of the event loop, and repaints them in a frame of their
    // own: only worth it when the bar is to show or hide, or its value moves.
    const bool quiet = minimum() == 0 && (maximum() > 0) == (newMaximum > 0) && value() <= newMaximum;
    const QSignalBlocker blocker(quiet ? this : nullptr);
    setRange(0, newMaximum);
}

void HeldScrollBar::showHeldChanges()
{
    if (std::exchange(changesHeld, false))
        update();
}

void HeldScrollBar::sliderChange(SliderChange change)
{
    // The base class repaints the bar (and a transient bar flashes).
    if (held) {
        changesHeld = true;
        return;
    }
    QScrollBar::sliderChange(change);
}

void HeldScrollBar::paintEvent(QPaintEvent* event)
{
    // Drawn whole, from the range and value as they are now.
    if (event->rect().contains(rect()))
        changesHeld = false;
    QScrollBar::paintEvent(event);
}
