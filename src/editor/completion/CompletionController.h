// Puts the completion list on a text view: shows it under the partial word,
// gives it the navigation keys while it shows (an event filter on the view,
// so bound chords never run meanwhile), narrows it as the user types on,
// inserts the chosen word through the view's ordinary insertion (recorded
// for undo like typing) and keeps the view's isShowingCompletions current.
#pragma once

#include "editor/completion/CompletionPopup.h"
#include "highlighting/TextRange.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class TollveraTextView;

class CompletionController : public QObject
{
    Q_OBJECT
public:
    // The words for a partial word, best first.
    using CandidatesProvider = std::function<QStringList(TextRange partialWord)>;

    CompletionController(TollveraTextView* textView, CandidatesProvider candidates);

    // Opens the list for `partialWord`; false (and nothing shown) when no
    // word completes it.
    bool showCompletions(TextRange partialWord);
    void dismiss();
    CompletionPopup* popup() const { return list.data(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshAfterKey();
    void insertCompletion(const QString& word, TextRange range);
    QPoint popupPosition(TextRange range) const;

    TollveraTextView* view;
    // The popup lives in the view's viewport, which may go first when the
    // view is destroyed.
    QPointer<CompletionPopup> list;
    CandidatesProvider candidates;
};
