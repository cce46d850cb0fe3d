// The text view's vertical scroll bar, which can keep the changes of its
// range and value off the screen for a while. Laying out pieces to draw
// them, or ahead between events, the view finds the heights of pieces it
// had estimated, and each one found changes the bar's range (and, above
// what is shown, its value): in a long text the handle moves by a pixel
// at most, mostly not at all. Told at once, the scroll area would lay out
// its bars again at the next turn of the event loop and repaint them,
// with what lies under them, in a frame of their own after the one the
// user saw. Changes made while the bar is held are drawn by the bar's
// next repaint: in the same frame when it is drawn after the viewport,
// else at the next input (see showHeldChanges).
#pragma once

#include <QScrollBar>

#include <utility>

class HeldScrollBar : public QScrollBar
{
public:
    explicit HeldScrollBar(QWidget* parent = nullptr);

    // Keeps changes made in its scope from the screen.
    class Hold
    {
    public:
        explicit Hold(HeldScrollBar& bar)
            : bar(bar)
            , wasHeld(std::exchange(bar.held, true))
        {
        }
        ~Hold() { bar.held = wasHeld; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        HeldScrollBar& bar;
        bool wasHeld;
    };

    // Sets the range from 0 to `maximum`; a new maximum that neither shows
    // nor hides the bar nor moves its value tells nobody (it only repaints
    // the bar).
    void setRangeUpTo(int maximum);
    // Repaints the bar when changes wait to be shown.
    void showHeldChanges();

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool held = false;
    bool changesHeld = false;
};
