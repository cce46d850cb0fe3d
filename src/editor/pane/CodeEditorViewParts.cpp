// The editor pane's parts (occurrences, git marks, tab operations, session,
// saving): how callers reach them, what the pane answers them through their
// Hosts, and the strip and drag events the pane hands to its tab operations.
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/CodeEditorView_p.h"

#include "editor/pane/EditorTabStrip.h"
#include "editor/pane/PaneDialogs.h"
#include "editor/view/TollveraTextView.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QPointer>
#include <QTimer>

// --- The parts and what they ask of the pane -------------------------------------------

PaneOccurrences& CodeEditorView::occurrences()
{
    return d->occurrences;
}

PaneGitMarks& CodeEditorView::gitMarks()
{
    return d->gitMarks;
}

PaneTabOperations& CodeEditorView::tabOperations()
{
    return d->tabOperations;
}

PaneSession& CodeEditorView::session()
{
    return d->session;
}

PaneSaving& CodeEditorView::saving()
{
    return d->saving;
}

void CodeEditorView::checkFilesChangedOnDisk()
{
    d->saving.checkFilesChangedOnDisk();
}

QWidget& CodeEditorView::paneWidget()
{
    return *this;
}

QWidget& CodeEditorView::textWidget()
{
    return *d->textView;
}

CodeEditorView* CodeEditorView::self()
{
    return this;
}

PaneDialogs& CodeEditorView::dialogs()
{
    return *d->dialogs;
}

// --- The tab strip and tab drags ------------------------------------------------------

void CodeEditorView::connectTabStrip()
{
    connect(d->tabStrip, &EditorTabStrip::tabClicked, this, &CodeEditorView::selectTab);
    connect(d->tabStrip, &EditorTabStrip::tabCloseClicked, this,
        [this](int index) { d->tabOperations.closeTab(index); });
    // The drag runs its own event loop: start it once the pressed tab view
    // has returned from its mouse event, since the drop may rebuild the strip.
    connect(d->tabStrip, &EditorTabStrip::tabDragStarted, this, [this](int index, EditorTabView* view) {
        const QPointer<EditorTabView> guard(view);
        QTimer::singleShot(0, this, [this, index, guard] {
            if (guard)
                d->tabOperations.beginTabDrag(index, guard);
        });
    });
    // Tabs may be dropped anywhere on the pane, the text included.
    setAcceptDrops(true);
    d->textView->viewport()->installEventFilter(this);
    d->textView->installEventFilter(this);
}

void CodeEditorView::rebuildTabStrip()
{
    d->tabOperations.rebuildTabStrip();
}

void CodeEditorView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!d->tabOperations.handleTabDragEvent(event, event->position().toPoint()))
        event->ignore();
}

void CodeEditorView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!d->tabOperations.handleTabDragEvent(event, event->position().toPoint()))
        event->ignore();
}

void CodeEditorView::dragLeaveEvent(QDragLeaveEvent* event)
{
    d->tabOperations.handleTabDragEvent(event, QPoint());
}

void CodeEditorView::dropEvent(QDropEvent* event)
{
    if (!d->tabOperations.handleTabDragEvent(event, event->position().toPoint()))
        event->ignore();
}

bool CodeEditorView::eventFilter(QObject* watched, QEvent* event)
{
    // Keys typed into the text hold back the questions the pane would ask.
    if (watched == d->textView
        && (event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod))
        d->saving.typingPause().noteKey();
    // The text view may take drops of its own (files); a tab drag over it is
    // the pane's.
    if (watched == d->textView->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            const QPoint point = static_cast<QDropEvent*>(event)->position().toPoint();
            return d->tabOperations.handleTabDragEvent(event, d->textView->viewport()->mapTo(this, point));
        }
        case QEvent::DragLeave:
            d->tabOperations.removeTabDragPlaceholder();
            return false;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
