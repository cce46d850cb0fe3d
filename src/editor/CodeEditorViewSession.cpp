// The pane's editor session for the project file: a snapshot of its tabs
// (files, selections, scroll positions, unsaved text) and their rebuilding.
#include "editor/CodeEditorView.h"

#include "editor/CodeEditorViewDelegate.h"
#include "editor/DocumentFile.h"
#include "editor/FileReading.h"
#include "settings/PreferencesStore.h"

#include <QFileInfo>

#include <chrono>
#include <map>

namespace
{

qint64 nanosecondsSinceEpoch(FileDate date)
{
    return qint64(date.time_since_epoch().count());
}

// The file's date and size when the file still is what the editor last read
// or wrote: the date always, the size only while the file's date is the one
// the editor knows (else today's size says nothing about what was read).
void recordDiskState(ProjectSessionTab& stored, const EditorDocument& document)
{
    if (!document.diskModificationDate)
        return;
    stored.diskDate = nanosecondsSinceEpoch(*document.diskModificationDate);
    const std::optional<FileDate> current = fileModificationDate(document.url());
    if (current && !isLaterBeyondTolerance(*current, *document.diskModificationDate)
        && !isLaterBeyondTolerance(*document.diskModificationDate, *current)) {
        const QFileInfo info(document.url().toLocalFile());
        if (info.exists())
            stored.diskSize = info.size();
    }
}

// Whether the file differs from the one the unsaved text was written
// against: another date, or (when known) another size. A tab stored without
// them (an older file) counts as unchanged.
bool fileChangedSinceStored(const ProjectSessionTab& stored, const QUrl& url, FileDate current)
{
    if (!stored.diskDate)
        return false;
    const FileDate known {std::chrono::nanoseconds(*stored.diskDate)};
    if (isLaterBeyondTolerance(current, known) || isLaterBeyondTolerance(known, current))
        return true;
    return stored.diskSize && QFileInfo(url.toLocalFile()).size() != *stored.diskSize;
}

} // namespace

ProjectEditorSession CodeEditorView::editorSession()
{
    captureActiveTabState();
    ProjectEditorSession session;
    for (int i = 0; i < int(tabs.size()); ++i) {
        const EditorTab& tab = *tabs[size_t(i)];
        const EditorDocument& document = *tab.document;
        if (!document.hasUrl() && !document.isModified())
            continue;
        if (tab.isSearchResults)
            continue;
        if (i == activeTabIndex)
            session.activeTabIndex = int(session.tabs.size());
        ProjectSessionTab stored;
        if (document.hasUrl())
            stored.path = document.standardizedPath();
        stored.selectionLocation = tab.selectedRange.location;
        stored.selectionLength = tab.selectedRange.length;
        stored.scrollY = tab.scrollOrigin.y();
        if (document.isModified()) {
            stored.unsavedText = document.text();
            if (document.hasUrl())
                recordDiskState(stored, document);
        }
        session.tabs.push_back(std::move(stored));
    }
    return session;
}

void CodeEditorView::restoreEditorSession(
    int sessionActiveTabIndex, const std::vector<ProjectSessionTab>& sessionTabs)
{
    std::vector<std::shared_ptr<EditorTab>> rebuilt;
    // Documents made by this restore, by standardized path: a session that
    // lists one file twice gets one shared document, as opening it twice
    // would, not two documents fighting over one file.
    std::map<QString, std::shared_ptr<EditorDocument>> made;
    for (const ProjectSessionTab& stored : sessionTabs) {
        const QUrl url = stored.path ? QUrl::fromLocalFile(*stored.path) : QUrl();
        const TextRange selection {stored.selectionLocation, stored.selectionLength};
        const QPointF scrollOrigin(0, stored.scrollY);

        std::shared_ptr<EditorDocument> document;
        if (!url.isEmpty()) {
            if (delegate)
                document = delegate->findOpenDocument(url);
            if (!document) {
                const auto found = made.find(standardizedFilePath(url));
                if (found != made.end())
                    document = found->second;
            }
        }
        if (document) {
            auto tab = makeEditorTab(document, languageModeForDocument(*document, preferences));
            tab->selectedRange = selection;
            tab->scrollOrigin = scrollOrigin;
            rebuilt.push_back(std::move(tab));
            continue;
        }

        if (stored.unsavedText) {
            document = std::make_shared<EditorDocument>(url, *stored.unsavedText);
            document->setModified(true);
        } else if (!url.isEmpty()) {
            FileReadResult read = readDocumentText(url.toLocalFile());
            if (!read.contents)
                continue;
            document = std::make_shared<EditorDocument>(url, std::move(*read.contents));
        } else {
            continue;
        }
        if (!url.isEmpty()) {
            document->diskModificationDate = fileModificationDate(url);
            // The file changed while the session was closed: the editor's
            // copy is older than the file, so autosave leaves the file alone
            // and the next disk-change check asks which version to keep.
            if (stored.unsavedText && document->diskModificationDate
                && fileChangedSinceStored(stored, url, *document->diskModificationDate))
                *document->diskModificationDate -= std::chrono::seconds(1);
            made.emplace(standardizedFilePath(url), document);
        }
        auto tab = makeEditorTab(document,
            url.isEmpty() ? LanguageMode::plainText() : preferences.languageModeForURL(url.toLocalFile()));
        tab->selectedRange = selection;
        tab->scrollOrigin = scrollOrigin;
        rebuilt.push_back(std::move(tab));
    }
    if (rebuilt.empty())
        return;
    tabs = std::move(rebuilt);
    activeTabIndex = std::clamp(sessionActiveTabIndex, 0, int(tabs.size()) - 1);
    applyActiveTabState();
}
