// The completion list on a text view (see CompletionController.h).
#include "editor/completion/CompletionController.h"

#include "editor/completion/Completion.h"
#include "editor/completion/CompletionPopup.h"
#include "editor/view/TollveraTextView.h"
#include "text/TextStorage.h"

#include <QKeyEvent>
#include <QScrollBar>

namespace
{

// The keys the open list answers; every other key goes on to the text.
bool isListKey(int key)
{
    // The shortcut override below claims exactly these keys for the view while the list shows.
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

} // namespace

CompletionController::CompletionController(TollveraTextView* textView, CandidatesProvider provider)
    : QObject(textView)
    , view(textView)
    , list(new CompletionPopup(textView->viewport()))
    , candidates(std::move(provider))
{
    // Keys arrive at the view; the viewport gets its own filter so that its mouse presses and
    // resizes also close the list.
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    connect(list, &CompletionPopup::completionChosen, this, &CompletionController::insertCompletion);
    connect(list, &CompletionPopup::dismissed, this, [this] { view->setShowingCompletions(false); });
}

bool CompletionController::showCompletions(TextRange partialWord)
{
    // The popup may already be gone with the viewport, in which case the guarded pointer is null.
    if (!list)
        return false;
    // Without a provider there are no words, which closes any open list.
    const QStringList words = candidates ? candidates(partialWord) : QStringList();
    if (words.isEmpty()) {
        dismiss();
        return false;
    }
    list->setFont(view->editorFont());
    QPalette palette = list->palette();
    palette.setColor(QPalette::Base, view->backgroundColor());
    palette.setColor(QPalette::Text, view->textColor());
    list->setPalette(palette);
    list->showCompletions(words, partialWord, {});
    list->move(popupPosition(partialWord)); // placed once its size is known
    view->setShowingCompletions(true);
    return true;
}

void CompletionController::dismiss()
{
    if (list)
        list->dismiss();
    view->setShowingCompletions(false);
}

bool CompletionController::eventFilter(QObject* watched, QEvent* event)
{
    // While no list shows, every event passes through untouched.
    if (!list || !list->isShowing())
        return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // Claim the list's keys before any window shortcut takes them.
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == view && isListKey(key->key())) {
            key->accept();
            return true;
        }
        return false;
    }
    case QEvent::KeyPress:
        if (watched != view)
            return false;
        if (list->handleKey(static_cast<QKeyEvent*>(event)))
            return true;
        // Typing goes on in the text; the list follows once the key is done.
        QMetaObject::invokeMethod(this, &CompletionController::refreshAfterKey, Qt::QueuedConnection);
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::FocusOut:
    case QEvent::Resize:
        // Returning false lets the click, focus change or resize still reach its target after the
        // list closes.
        dismiss();
        return false;
    default:
        return false;
    }
}

void CompletionController::refreshAfterKey()
{
    if (!list || !list->isShowing())
        return;
    const TextRange selection = view->selectedRange();
    // Any selection closes the list; only a bare caret, at selection.location, is completed.
    if (!selection.isEmpty()) {
        dismiss();
        return;
    }
    const TextRange partialWord
        = completion::partialWordRange(view->textStorage()->text(), selection.location);
    // A non-word unit such as a space leaves an empty partial word and closes the list. Otherwise
    // the list is rebuilt, and it closes if no word qualifies.
    if (partialWord.isEmpty()) {
        dismiss();
        return;
    }
    showCompletions(partialWord);
}

void CompletionController::insertCompletion(const QString& word, TextRange range)
{
    view->setShowingCompletions(false);
    // The range is clamped to the view's current length before the word is inserted.
    view->insertText(word, range.clamped(view->length()));
}

QPoint CompletionController::popupPosition(TextRange range) const
{
    const std::optional<QRectF> caret = view->cursorRect(range.location);
    if (!caret)
        return {};
    const QSize area = view->viewport()->size();
    const QSize size = list->size();
    int x = int(caret->left());
    // Subtracting scrollY puts the caret rect in viewport coordinates; the list sits 2 pixels
    // below the caret.
    int y = int(caret->bottom() - view->scrollY()) + 2;
    // Flips above the caret only when the list would overrun the bottom and fits above. With a
    // viewport 300 high, a caret from 264 to 280 and a list 100 high, 282 + 100 > 300, so y = 264
    // - 100 - 2 = 162.
    if (y + list->height() > area.height() && caret->top() - view->scrollY() > list->height())
        y = int(caret->top() - view->scrollY()) - list->height() - 2;
    // Keeps the right edge inside the viewport; a list wider than the viewport is pinned at 0.
    x = std::clamp(x, 0, std::max(0, area.width() - size.width()));
    return {x, std::max(0, y)};
}
