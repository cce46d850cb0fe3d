// The completion list: a small list of words shown under the caret. While it
// shows it owns the navigation keys (arrows, page keys, Return, Enter, Tab,
// Escape); the text view offers every key to handleKey first and keeps focus,
// so typing goes on in the text and the owner refreshes the list.
#pragma once

#include "highlighting/TextRange.h"

#include <QListWidget>

class CompletionPopup : public QListWidget
{
    Q_OBJECT
public:
    explicit CompletionPopup(QWidget* parent);

    // Shows `words` (first one selected) for the partial word at `range`, with
    // its top-left corner at `position` in the parent's coordinates; an empty
    // list closes the popup instead.
    void showCompletions(const QStringList& words, TextRange range, QPoint position);
    void dismiss();

    bool isShowing() const { return isVisible(); }
    TextRange partialWordRange() const { return range; }
    QStringList words() const;
    QString selectedWord() const;

    // True when the key was used by the list; false leaves it to the text view.
    bool handleKey(QKeyEvent* event);

signals:
    // A final choice: the owner replaces `range` with `word`.
    void completionChosen(const QString& word, TextRange range);
    // The list closed without a choice.
    void dismissed();

private:
    void choose(QListWidgetItem* item);
    void moveSelection(int delta);
    int visibleRowCount() const;

    TextRange range;
};
