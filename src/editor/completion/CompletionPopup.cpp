// The completion list widget (see CompletionPopup.h).
#include "editor/completion/CompletionPopup.h"

#include <QKeyEvent>
#include <QScrollBar>

namespace
{
// At most ten rows are shown before the list scrolls; this sets the popup's height, whether it
// needs a scroll bar, and the page step.
constexpr int kMaxVisibleRows = 10;
}

CompletionPopup::CompletionPopup(QWidget* parent)
    : QListWidget(parent)
{
    // Without focus the list leaves keyboard focus in the text view, which offers keys to
    // handleKey.
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(true);
    setFrameShape(QFrame::Box);
    hide();
    // A click chooses a word the same way Return does.
    connect(this, &QListWidget::itemClicked, this, &CompletionPopup::choose);
}

void CompletionPopup::showCompletions(const QStringList& words, TextRange newRange, QPoint position)
{
    if (words.isEmpty()) {
        dismiss();
        return;
    }
    range = newRange;
    clear();
    addItems(words);
    setCurrentRow(0);

    // Example: 25 words give 10 rows and add the scroll bar's width; the width is the widest word
    // plus both frame edges, that bar and 16 pixels.
    const int rows = std::min<int>(int(words.size()), kMaxVisibleRows);
    int width = 0;
    for (const QString& word : words)
        width = std::max(width, fontMetrics().horizontalAdvance(word));
    const int frame = 2 * frameWidth();
    const int scrollBar = words.size() > kMaxVisibleRows ? verticalScrollBar()->sizeHint().width() : 0;
    // A zero row hint is raised to 1, so the height stays positive.
    resize(width + frame + scrollBar + 16, rows * std::max(1, sizeHintForRow(0)) + frame);
    move(position);
    show();
    raise();
}

void CompletionPopup::dismiss()
{
    // Only a visible list emits dismissed, so repeated calls, or a call after a choice has hidden
    // it, emit nothing.
    if (!isVisible())
        return;
    hide();
    emit dismissed();
}

QStringList CompletionPopup::words() const
{
    QStringList result;
    for (int i = 0; i < count(); ++i)
        result.append(item(i)->text());
    return result;
}

QString CompletionPopup::selectedWord() const
{
    const QListWidgetItem* current = currentItem();
    return current ? current->text() : QString();
}

bool CompletionPopup::handleKey(QKeyEvent* event)
{
    if (!isVisible())
        return false;
    switch (event->key()) {
    case Qt::Key_Up:
        moveSelection(-1);
        return true;
    case Qt::Key_Down:
        moveSelection(1);
        return true;
    case Qt::Key_PageUp:
        moveSelection(-visibleRowCount());
        return true;
    case Qt::Key_PageDown:
        moveSelection(visibleRowCount());
        return true;
    case Qt::Key_Home:
        // Moving by the whole count is clamped by moveSelection to the first or last row.
        moveSelection(-count());
        return true;
    case Qt::Key_End:
        moveSelection(count());
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        // A null current item is ignored, yet the key is still taken.
        choose(currentItem());
        return true;
    case Qt::Key_Escape:
        dismiss();
        return true;
    default:
        return false;
    }
}

void CompletionPopup::choose(QListWidgetItem* chosen)
{
    if (!chosen)
        return;
    const QString word = chosen->text();
    // The list is hidden directly rather than through dismiss, so a choice never also emits
    // dismissed. The range is copied first, so the signal does not refer to the member that a
    // receiver could reset by showing new completions.
    const TextRange chosenRange = range;
    hide();
    emit completionChosen(word, chosenRange);
}

void CompletionPopup::moveSelection(int delta)
{
    if (count() == 0)
        return;
    // Example: at row 3, a delta of -10 clamps to row 0.
    const int row = std::clamp(currentRow() + delta, 0, count() - 1);
    setCurrentRow(row);
    scrollToItem(item(row));
}

int CompletionPopup::visibleRowCount() const
{
    // Ten shown rows give a page step of 9; a single row still gives 1.
    return std::max(1, std::min(count(), kMaxVisibleRows) - 1);
}
