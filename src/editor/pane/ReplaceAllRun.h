// Replace All over a text too long to rebuild on the GUI thread: the matches
// are found and the new text assembled on a worker from a snapshot of the
// tab's text, while the window stays responsive and typing goes on. A pass
// whose text changed meanwhile is thrown away and run again on the new text.
// The run reports once: the prepared replacement of the text as it is now,
// for the pane to apply in one step, or nothing when its tab was left or
// closed (or took another document) before the result came. Destroying the
// run cancels it; a result still being made is then let go off the GUI
// thread.
#pragma once

#include "editor/find/FindOperations.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class EditorDocument;
struct EditorTab;

namespace findreplace
{
struct PreparedReplaceAll;
}

class ReplaceAllRun : public QObject
{
public:
    // Whether the tab is the one its pane shows now.
    using IsShown = std::function<bool(const EditorTab& tab)>;
    // The prepared replacement (whose edits may be none), or null when the
    // run was given up. Called once, at the end of the run, from the event
    // loop; the run may be destroyed while it is called.
    using Report = std::function<void(std::shared_ptr<findreplace::PreparedReplaceAll> prepared)>;

    // Starts the first pass at once, on the text of `tab`'s document.
    ReplaceAllRun(const std::shared_ptr<EditorTab>& tab, FindQuery query, QString replacement,
        IsShown isShown, Report report);

private:
    void startPass();
    void finishPass(std::shared_ptr<findreplace::PreparedReplaceAll> prepared);

    std::weak_ptr<EditorTab> tab;
    std::weak_ptr<EditorDocument> document;
    const FindQuery query;
    const QString replacement;
    const IsShown isShown;
    Report report;
    // Set by any change of the text after the running pass took its snapshot.
    bool textChanged = false;
};
