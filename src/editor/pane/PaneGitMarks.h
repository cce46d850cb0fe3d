// The pane's git line marks: a refresh of the active document's marks, run
// by a debounced timer, computed on the git thread from the text as it is
// and stored in the document (and the gutter, for the active tab); and the
// move to the next marked line. A field editor never refreshes.
#pragma once

#include <QTimer>
#include <QUrl>

#include <memory>

class EditorDocument;
class EditorLineNumberGutterView;
class EditorTabList;
class TextBlocks;
class TollveraTextView;
struct EditorTab;
struct GitLineDiff;

class PaneGitMarks
{
public:
    // What the marks need of their pane.
    class Host
    {
    public:
        virtual EditorTab& activeTab() const = 0;
        virtual const TextBlocks& shownText() const = 0;
        // None in a field editor.
        virtual EditorLineNumberGutterView* lineNumberGutterView() const = 0;
        virtual void clearSecondaryCursors() = 0;

    protected:
        ~Host() = default;
    };

    PaneGitMarks(Host& pane, TollveraTextView& textView, const EditorTabList& tabs, bool isFieldEditor);

    // A refresh `delaySeconds` from now, in place of one already scheduled.
    void scheduleRefresh(double delaySeconds);
    // What the scheduled refresh runs, and the step that stores its result
    // in the document of tab `tabIndex` when that tab still shows `url`.
    void refreshGitLineDiff();
    void applyGitLineDiff(std::shared_ptr<const GitLineDiff> result, int tabIndex, const QUrl& url);
    // Moves the caret to the start of the next marked line, wrapping to the
    // first.
    void nextGitChange();

private:
    Host& pane;
    TollveraTextView& textView;
    const EditorTabList& tabs;
    const bool isFieldEditor;
    // The debounced refresh; also the context of the git thread's answers,
    // which are dropped once the pane (and so this timer) is gone.
    QTimer refreshTimer;
};
