// The tree widget of the project sidebar: a QTreeView that knows whether a
// drag hovers over it, so that the controller can hold back refreshes until
// the drag is over.
#pragma once

#include <QTreeView>

#include <functional>

class ProjectTreeOutlineView : public QTreeView
{
    Q_OBJECT

public:
    explicit ProjectTreeOutlineView(QWidget* parent = nullptr);

    bool isDragHovering() const { return dragHovering; }
    // Called once each time a hover ends (leave or drop).
    std::function<void()> dragHoverDidEnd;
    // Sees each key press first; true when it took the key.
    std::function<bool(const QKeyEvent&)> keyCommandHandler;

    // Lays the rows out and updates the scroll ranges now rather than on the
    // next event-loop turn, so that a scroll position can be put back.
    void layoutNow();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void endHover();

    bool dragHovering = false;
};
