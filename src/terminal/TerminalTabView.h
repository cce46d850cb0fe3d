// The tabs of a terminal pane's strip: a close button and a label with the
// tab's name (or its 1-based number). A click selects the tab, a move of
// more than 3 points drags it (the pane reorders live), a right click
// renames it. The pane rebuilds every tab view after each change, so a view
// only carries its callbacks, never the tab's state.
#pragma once

#include <QPoint>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

class TerminalTabCloseButton : public QToolButton
{
    Q_OBJECT

public:
    explicit TerminalTabCloseButton(std::function<void()> onClose, QWidget* parent = nullptr);

    std::function<void()> onClose;

public slots:
    void closePressed();
};

class TerminalTabView : public QWidget
{
    Q_OBJECT

public:
    // How far the mouse moves before a press becomes a drag, in points.
    static constexpr qreal kDragThreshold = 3;

    TerminalTabView(int number, const QString& name, bool active, std::function<void()> onSelect,
        std::function<void()> onClose, std::function<void()> onRename, QWidget* parent = nullptr);

    std::function<void()> onSelect;
    std::function<void()> onRename;
    // While dragging: this view and the x position in its parent's coordinates.
    std::function<void(TerminalTabView*, int)> onDragMoved;
    std::function<void()> onDragEnded;

    TerminalTabCloseButton* closeButton() const { return button; }
    QString title() const;
    bool isActive() const { return active; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setDragAppearance(bool dragging);

    TerminalTabCloseButton* button;
    QLabel* label;
    bool active;
    std::optional<QPointF> pressPoint;
    bool dragging = false;
};
