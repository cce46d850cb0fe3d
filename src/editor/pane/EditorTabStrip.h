// The row of tabs above an editor pane's text. Each tab is an EditorTabView
// that draws its title and close glyph; a click on release selects the tab
// (or closes it, inside the close box), and pressing and moving 4 points
// starts a drag. The strip scrolls sideways (a vertical wheel scrolls it
// too) and shows a gap where a dragged tab would land. The pristine "No
// File" tab has no view, so view indexes may skip it.
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QStringList>

#include <optional>

class QHBoxLayout;

class EditorTabView : public QWidget
{
    Q_OBJECT

public:
    EditorTabView(const QString& title, int tabIndex, bool active, bool showsCloseButton, QWidget* parent);

    QString title() const { return tabTitle; }
    int tabIndex() const { return index; }
    bool isActive() const { return active; }
    bool showsCloseButton() const { return closeButton; }
    // The close box in the view's coordinates.
    QRectF closeBox() const;

    QFont titleFont;
    QFont closeFont;
    QColor titleColor;
    QColor closeColor;
    QColor backgroundColor;
    QColor borderColor;

signals:
    void clicked(int tabIndex);
    void closeClicked(int tabIndex);
    void dragStarted(int tabIndex);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString tabTitle;
    int index;
    bool active;
    bool closeButton;
    std::optional<QPointF> pressPoint;
    bool didStartDrag = false;
};

// A tab's width: its title's width in `font`, plus room for the close glyph
// (or a margin without one) and a trailing margin, rounded up.
qreal editorTabWidth(const QString& title, const QFont& font, bool showsCloseButton);

class EditorTabStrip : public QScrollArea
{
    Q_OBJECT

public:
    struct Entry {
        QString title; // empty: the tab gets no view
        QString toolTip;
    };

    explicit EditorTabStrip(QWidget* parent = nullptr);

    // One entry per tab, in order.
    void setTabs(const QList<Entry>& entries, int activeIndex);
    // One title per tab, empty where the tab has no view.
    QStringList titles() const;
    EditorTabView* tabViewForTab(int index) const;
    QWidget* buttonForTab(int index) const { return tabViewForTab(index); }
    QList<EditorTabView*> tabViews() const { return views; }
    void setColors(const QColor& gutter, const QColor& panelBackground);

    // The insertion index (0 ... tabCount) for a drag at `stripPoint` (in the
    // strip's coordinates): after every tab view, hidden ones included,
    // whose centre lies left of it.
    int insertionIndex(QPoint stripPoint, int tabCount) const;
    // Shows the drop gap before the first visible tab view at or after
    // `insertion`; `width` is used when the gap is first made. False when
    // the gap was already there.
    bool showPlaceholder(int insertion, qreal width);
    void removePlaceholder();
    QWidget* placeholder() const { return gap; }
    // Position of the gap among the row's views; -1 without a gap.
    int placeholderPosition() const { return gapPosition; }

    // Scrolls so that the active tab's view is visible, on a later turn of
    // the event loop (after the row was laid out).
    void scrollActiveTabIntoView();

signals:
    void tabClicked(int index);
    void tabCloseClicked(int index);
    void tabDragStarted(int index, EditorTabView* view);

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    QList<QWidget*> rowWidgets() const;

    QWidget* row;
    QHBoxLayout* layout;
    QList<EditorTabView*> views;
    QStringList currentTitles;
    int activeTab = 0;
    QColor gutterColor {0x80, 0x80, 0x80};
    QColor panelColor {0xF0, 0xF0, 0xF0};
    QPointer<QWidget> gap;
    int gapPosition = -1;
};
