// The pane's tab operations: the tab strip's entries, selecting by offset,
// closing (asking first when unsaved text would be lost), closing all,
// resetting, detaching a tab for a move, receiving and reordering tabs, the
// follow-ups when a file was deleted or renamed, and dragging tabs within a
// pane's strip and between panes (PaneTabDrag.cpp). The tab list itself is
// the pane's; these operations keep it never empty with a valid active tab.
#pragma once

#include "editor/pane/PaneHost.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class EditorTabList;
class EditorTabStrip;
class EditorTabView;
class PaneDialogs;
class PreferencesStore;
class QEvent;
class QMimeData;
class TollveraTextView;
class EditorDocument;
struct EditorTab;

class PaneTabOperations
{
public:
    // What the tab operations need of their pane.
    class Host : public PaneHost
    {
    public:
        virtual PaneDialogs& dialogs() = 0;
        // None in a field editor.
        virtual EditorTabStrip* tabStrip() const = 0;
        virtual QString statusText() const = 0;
        virtual bool hasOnlyPristineUntitledTab() const = 0;
        virtual bool applyColouringToActiveDocument() = 0;
        virtual void refreshHighlighting() = 0;
        virtual void scheduleGitDiffRefresh(double delaySeconds) = 0;

    protected:
        ~Host() = default;
    };

    PaneTabOperations(
        Host& pane, TollveraTextView& textView, EditorTabList& tabs, PreferencesStore& preferences);

    void rebuildTabStrip();
    void closeTab(int index);
    void selectTabByOffset(int offset);
    void closeAllTabs();
    void resetToUntitledTab();
    // Takes the tab out for a move to another pane; none for an index out of
    // range or a pristine untitled tab.
    std::shared_ptr<EditorTab> detachTab(int index);
    // Closes the tabs of a deleted file; a tab whose document has unsaved
    // changes stays open, modified, so that its text can be saved elsewhere.
    void closeTabsForDeletedFile(const QUrl& url);
    void updateTabsForMovedFile(const QUrl& oldURL, const QUrl& newURL);
    // Moves the tab at `source` to insertion index `insertion` of this strip.
    void reorderTab(int source, int insertion);
    // Shows a tab moved in from another pane, at `index` (the end when none).
    void insertMovedTab(std::shared_ptr<EditorTab> tab, std::optional<int> index = std::nullopt);
    // Takes the tab at `index` out of the list, leaving a fresh untitled
    // tab when it was the last; the caller shows the active tab again.
    void removeTabAt(int index);

    // --- Tab dragging (PaneTabDrag.cpp) ---
    // Starts the process's drag record for the tab; none for an index out of
    // range or a pristine untitled tab.
    std::optional<QString> makeDragToken(int tabIndex);
    void beginTabDrag(int tabIndex, EditorTabView* view);
    // Hides the dragged tab's view until the drag ends (shown again when no
    // drop took the tab).
    void hideDragSourceTabView(QWidget* view);
    // What the drag session reports when it ends (`moved`: a drop took it).
    void tabDragSessionEnded(bool moved);
    // A drag event over the pane at `panePoint` (in the pane's coordinates);
    // true when it was a tab drag, taken here.
    bool handleTabDragEvent(QEvent* event, QPoint panePoint);
    void removeTabDragPlaceholder();

private:
    bool confirmCloseTab(const EditorTab& tab);
    bool updateTabDragPlaceholder(const QMimeData* mimeData, QPoint panePoint);
    bool performTabDrop(const QMimeData* mimeData, QPoint panePoint);
    void restoreHiddenDragSourceTabView();

    Host& pane;
    TollveraTextView& textView;
    EditorTabList& tabs;
    PreferencesStore& preferences;
    // The tab view hidden while its tab is dragged.
    QPointer<QWidget> hiddenDragSourceTabView;
};
