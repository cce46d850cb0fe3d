// The pane's git line marks; see PaneGitMarks.h.
#include "editor/pane/PaneGitMarks.h"

#include "editor/git/GitLineDiff.h"
#include "editor/git/GitLineMarks.h"
#include "editor/pane/EditorTab.h"
#include "editor/pane/EditorTabList.h"
#include "editor/view/EditorLineNumberGutterView.h"
#include "editor/view/TollveraTextView.h"
#include "text/StandardizedPaths.h"
#include "text/TextStorage.h"

#include <QPointer>

#include <algorithm>

PaneGitMarks::PaneGitMarks(
    Host& pane, TollveraTextView& textView, const EditorTabList& tabs, bool isFieldEditor)
    : pane(pane)
    , textView(textView)
    , tabs(tabs)
    , isFieldEditor(isFieldEditor)
{
    refreshTimer.setSingleShot(true);
    QObject::connect(&refreshTimer, &QTimer::timeout, [this] { refreshGitLineDiff(); });
}

void PaneGitMarks::scheduleRefresh(double delaySeconds)
{
    if (isFieldEditor)
        return;
    refreshTimer.start(std::max(0, int(delaySeconds * 1000)));
}

void PaneGitMarks::refreshGitLineDiff()
{
    EditorDocument& document = *pane.activeTab().document();
    // The text is still being read: marks come once it is there.
    if (document.isLoading())
        return;
    if (!document.hasUrl() || pane.activeTab().isSearchResults) {
        // No file to compare, or a results tab: whatever marks it had go.
        document.setGitLineDiff(nullptr);
        if (EditorLineNumberGutterView* gutter = pane.lineNumberGutterView())
            gutter->setLineDiff(nullptr);
        return;
    }
    const int tabIndex = tabs.activeIndex();
    const QUrl url = document.url();
    // The text with what a save adds to it: git compares the bytes the file
    // would hold, so the file's own invalid bytes and its byte-order mark
    // mark no line as changed.
    // Marks of a text edited since are dropped: that edit's own refresh
    // brings the marks of the newer text.
    const QPointer<const TextStorage> storage(&document.textStorage());
    const quint64 editCount = storage->editCount();
    GitLineDiff::computeInBackground(
        url.toLocalFile(), storage->text(), &refreshTimer,
        [this, tabIndex, url, storage, editCount](GitLineDiffResult result) {
            // A git that was killed or failed says nothing about the marks:
            // those shown stay, and the next refresh asks again.
            if (!storage || storage->editCount() != editCount || result.failed)
                return;
            applyGitLineDiff(
                result.marks ? std::make_shared<const GitLineDiff>(std::move(*result.marks)) : nullptr,
                tabIndex, url);
        },
        GitTextEncoding {document.hasByteOrderMark(), document.invalidUtf8Sequences()});
}

void PaneGitMarks::applyGitLineDiff(std::shared_ptr<const GitLineDiff> result, int tabIndex, const QUrl& url)
{
    // The tab may have been closed, moved or pointed at another file while
    // git ran; a result for an older text of the same file is still stored
    // (the refresh scheduled by the later edit replaces it).
    if (tabIndex < 0 || tabIndex >= int(tabs.size()))
        return;
    EditorDocument& document = *tabs[size_t(tabIndex)]->document();
    if (!isSameFileURL(document.url(), url))
        return;
    if (!document.setGitLineDiff(std::move(result)))
        return;
    EditorLineNumberGutterView* gutter = pane.lineNumberGutterView();
    if (tabIndex == tabs.activeIndex() && gutter)
        gutter->setLineDiff(document.gitLineDiff());
}

void PaneGitMarks::nextGitChange()
{
    const std::shared_ptr<const GitLineDiff>& diff = pane.activeTab().document()->gitLineDiff();
    if (!diff)
        return;
    const std::optional<qsizetype> location
        = gitmarks::nextGitChangeLocation(*diff, pane.shownText(), textView.selectedRange().location);
    if (!location)
        return;
    pane.clearSecondaryCursors();
    textView.setSelectedRange({*location, 0});
    textView.scrollRangeToVisible({*location, 0});
}
