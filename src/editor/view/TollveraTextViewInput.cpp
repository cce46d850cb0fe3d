// The text view's pointer and platform input: mouse selection and its
// auto-scroll, the context menu, drag and drop, focus and input methods.
#include "editor/view/TollveraTextView.h"

#include "editor/view/HeldScrollBar.h"
#include "editor/view/TextViewHost.h"
#include "text/TextStorage.h"

#include <QClipboard>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QTimer>

#include <algorithm>

// --- Mouse -------------------------------------------------------------------

void TollveraTextView::mousePressEvent(QMouseEvent* event)
{
    // The scroll-bar changes held back while text was laid out ahead are shown now, with the frame
    // this press brings.
    aheadTimer.stop(); // input first; its frame starts the work again
    heldScrollBar()->showHeldChanges();
    showingCompletions = false;
    lastKeyTyped = false;
    // Buttons other than the left go to the base class; a middle-button paste is handled on
    // release, not here.
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const qsizetype index = characterIndexAtPoint(event->position());
    // A click on a link, a colour literal or a search result, or one that
    // adds a cursor, is the host's.
    if (host && host->takeClick(index, modifiers))
        return;
    // Drags after this press extend the selection character by character from the anchor; setCaret
    // leaves the old anchor in place when Shift is held.
    selectingWithMouse = true;
    selectingWords = false;
    lastMousePoint = event->position();
    setCaret(index, modifiers & Qt::ShiftModifier);
    // An empty origin at the anchor; only word selection reads it in the moves that follow.
    mouseOriginRange = {anchor, 0};
}

void TollveraTextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click with modifiers, or with another button, acts as a plain press, so Shift and a
    // double click extend the selection instead of picking a word.
    if (event->button() != Qt::LeftButton || event->modifiers() != Qt::NoModifier) {
        mousePressEvent(event);
        return;
    }
    const TextRange word = wordRangeAt(characterIndexAtPoint(event->position()));
    selectingWithMouse = true;
    selectingWords = true;
    // The first word stays the origin, so a drag in word mode always keeps all of it selected.
    mouseOriginRange = word;
    anchor = word.location;
    caretPosition = word.end();
    selections = {word};
    goalX.reset();
    selectionDidChange();
}

void TollveraTextView::mouseMoveEvent(QMouseEvent* event)
{
    if (!selectingWithMouse || !(event->buttons() & Qt::LeftButton))
        return;
    lastMousePoint = event->position();
    const qreal y = lastMousePoint.y();
    // Leaving the view above or below starts a 40 ms timer that keeps scrolling from the last
    // stored point even when the pointer stops moving.
    if (y < 0 || y > viewport()->height()) {
        if (!autoScrollTimer.isActive())
            autoScrollTimer.start(40, this);
    } else {
        autoScrollTimer.stop();
    }
    const qsizetype index = characterIndexAtPoint(lastMousePoint);
    if (selectingWords) {
        const TextRange word = wordRangeAt(index);
        const qsizetype start = std::min(mouseOriginRange.location, word.location);
        const qsizetype end = std::max(mouseOriginRange.end(), word.end());
        // Example: origin word [10, 15), pointer over word [2, 6): backwards, so the selection is
        // [2, 15) with the anchor at 15 and the caret at 2.
        const bool backwards = word.location < mouseOriginRange.location;
        anchor = backwards ? mouseOriginRange.end() : mouseOriginRange.location;
        caretPosition = backwards ? start : end;
        selections = {TextRange {start, end - start}};
        selectionDidChange();
    } else {
        setCaret(index, true);
    }
}

void TollveraTextView::mouseReleaseEvent(QMouseEvent* event)
{
    autoScrollTimer.stop();
    selectingWithMouse = false;
    // On platforms with a selection clipboard, a middle click pastes that selection at the click.
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
        // While text is still loading, the host may keep the paste for later; the caret is then
        // left where it was.
        if (host && !text.isEmpty() && isTextLoading() && host->keepPasteUntilTextArrives(text))
            return;
        setCaret(characterIndexAtPoint(event->position()), false);
        if (!text.isEmpty())
            insertText(text);
        return;
    }
}

void TollveraTextView::timerEvent(QTimerEvent* event)
{
    // The three timers are told apart by id; any other goes to the base class.
    if (event->timerId() == estimateTimer.timerId()) {
        estimateSomeHeights();
        return;
    }
    if (event->timerId() == aheadTimer.timerId()) {
        // The heights it finds move the scroll bar's handle by a pixel at
        // most, mostly by none: shown with the next frame input brings,
        // not in a frame of their own after the one the user saw.
        const HeldScrollBar::Hold hold(*heldScrollBar());
        layOutSomeAhead();
        return;
    }
    if (event->timerId() != autoScrollTimer.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    const qreal y = lastMousePoint.y();
    // Example: a pointer 30 px above the view gives -30 and one 50 px below gives 50; each tick
    // scrolls by that much, at most 400.
    const qreal overshoot = y < 0 ? y : y - viewport()->height();
    if (overshoot == 0 || !selectingWithMouse) {
        autoScrollTimer.stop();
        return;
    }
    // Faster the further the pointer is outside the view.
    setScrollY(scrollY() + std::clamp<qreal>(overshoot, -400, 400));
    // The caret follows the pointer after the scroll, so the selection grows into the text just
    // brought into view.
    setCaret(characterIndexAtPoint(lastMousePoint), true);
}

void TollveraTextView::contextMenuEvent(QContextMenuEvent* event)
{
    const qsizetype index = characterIndexAtPoint(QPointF(event->pos()));
    // A right-click on a colour literal edits it instead of showing the menu.
    if (event->reason() == QContextMenuEvent::Mouse && host && host->editColorLiteralAt(index))
        return;
    QMenu menu(this);
    // Undo and redo go through the host; without one they do nothing.
    menu.addAction(tr("Undo"), this, [this] {
        if (host)
            host->runAction(TextViewHost::Action::undo);
    });
    menu.addAction(tr("Redo"), this, [this] {
        if (host)
            host->runAction(TextViewHost::Action::redo);
    });
    menu.addSeparator();
    // Cut and Copy are disabled while the selection is empty; Paste stays enabled.
    menu.addAction(tr("Cut"), this, &TollveraTextView::cut)->setEnabled(!selectedRange().isEmpty());
    menu.addAction(tr("Copy"), this, &TollveraTextView::copy)->setEnabled(!selectedRange().isEmpty());
    menu.addAction(tr("Paste"), this, &TollveraTextView::paste);
    menu.addSeparator();
    menu.addAction(tr("Select All"), this, &TollveraTextView::selectAll);
    // The host may add its own items for the text under the pointer.
    if (host)
        host->addContextMenuItems(menu, index);
    menu.exec(event->globalPos());
}

// --- Drops ---------------------------------------------------------------------

QList<QUrl> TollveraTextView::droppedFileURLs(const QDropEvent* event)
{
    QList<QUrl> files;
    // Drags from a TollveraTextView are refused; only existing local files that are not folders
    // are taken, and an empty list makes the drag events below ignore the drop.
    if (qobject_cast<const TollveraTextView*>(event->source()) || !event->mimeData()
        || !event->mimeData()->hasUrls())
        return files;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (info.exists() && !info.isDir())
            files.append(url);
    }
    return files;
}

void TollveraTextView::dragEnterEvent(QDragEnterEvent* event)
{
    if (droppedFileURLs(event).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TollveraTextView::dragMoveEvent(QDragMoveEvent* event)
{
    if (droppedFileURLs(event).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TollveraTextView::dropEvent(QDropEvent* event)
{
    const QList<QUrl> files = droppedFileURLs(event);
    if (!host || files.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The window and the view take focus before the host opens each file in turn.
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    for (const QUrl& url : files)
        host->openDroppedFile(url);
}

// --- Focus -------------------------------------------------------------------

void TollveraTextView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // Cleared on gaining focus, so the host is told about losing it only when editing began during
    // this focus.
    editingBegan = false;
    if (host)
        host->textViewDidTakeFocus();
    viewport()->update();
}

void TollveraTextView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    showingCompletions = false;
    if (host && editingBegan)
        host->textViewDidLoseFocusAfterEditing();
    editingBegan = false;
    viewport()->update();
}

// --- Input methods -------------------------------------------------------------

void TollveraTextView::inputMethodEvent(QInputMethodEvent* event)
{
    // The caret's line is taken before the commit, which may move the caret elsewhere; that line's
    // layout drawn with the old preedit has to go.
    const int caretLine = lineForPosition(caretPosition);
    const bool kept = host && isTextLoading() && host->keepInputMethodCommitUntilTextArrives(event);
    if (!kept && (!event->commitString().isEmpty() || event->replacementLength() > 0)) {
        TextRange range = selectedRange();
        if (event->replacementLength() > 0)
            range = TextRange {caretPosition + event->replacementStart(), event->replacementLength()};
        preeditText.clear();
        cache.dropLayout(caretLine);
        insertText(event->commitString(), range);
    }
    preeditText = event->preeditString();
    // The preedit cursor stands at the preedit's end unless a Cursor attribute places it, clamped
    // to its length.
    preeditCursor = int(preeditText.size());
    for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            preeditCursor = std::clamp(attribute.start, 0, int(preeditText.size()));
    }
    // The line now holding the caret is laid out again with the new preedit, and the new
    // generation marks older layouts as stale.
    cache.dropLayout(lineForPosition(caretPosition));
    ++layoutGeneration;
    viewport()->update();
    event->accept();
}

TextRange TollveraTextView::surroundingTextRange() const
{
    // The caret's line, or a stretch of a long one around the caret.
    constexpr qsizetype kAround = 1024;
    const TextRange content = storage->lineContentRange(lineForPosition(caretPosition));
    const qsizetype from = std::max(content.location, caretPosition - kAround);
    const qsizetype to = std::min(content.end(), caretPosition + kAround);
    return {from, to - from};
}

QVariant TollveraTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The queries that lay text out go through a non-const pointer.
    auto* self = const_cast<TollveraTextView*>(this);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle: {
        const auto rect = self->cursorRect(caretPosition);
        if (!rect)
            return QRect();
        return self->contentToViewport(*rect).translated(viewport()->pos()).toAlignedRect();
    }
    case Qt::ImFont:
        return renderer.font();
    case Qt::ImCursorPosition:
        // Positions given to the input method count from the start of the surrounding range, not
        // of the text.
        return int(caretPosition - surroundingTextRange().location);
    case Qt::ImAnchorPosition: {
        const TextRange around = surroundingTextRange();
        // The anchor may lie outside the surrounding range; it is clamped to its ends.
        return int(std::clamp(anchor - around.location, qsizetype(0), around.length));
    }
    case Qt::ImSurroundingText:
        return storage->textIn(surroundingTextRange());
    case Qt::ImCurrentSelection:
        return storage->textIn(selectedRange());
    case Qt::ImHints:
        // Text may hold many lines, and predictive text is turned off.
        return int(Qt::ImhMultiLine | Qt::ImhNoPredictiveText);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}
