// The pane's editor session for the project file: a snapshot of its tabs
// (files, selections, scroll positions, unsaved text) and their rebuilding.
#include "editor/CodeEditorView.h"

#include "editor/CodeEditorViewDelegate.h"
#include "editor/DocumentFile.h"
#include "editor/FileReading.h"
#include "editor/Utf8SequenceCarry.h"
#include "settings/PreferencesStore.h"

#include <chrono>
#include <map>

namespace
{

qint64 nanosecondsSinceEpoch(FileDate date)
{
    return qint64(date.time_since_epoch().count());
}

// The file's date and size as the editor last read or wrote it.
void recordDiskState(ProjectSessionTab& stored, const EditorDocument& document)
{
    if (!document.diskFileStamp)
        return;
    stored.diskDate = nanosecondsSinceEpoch(document.diskFileStamp->modificationDate);
    stored.diskSize = document.diskFileStamp->size;
}

// Whether the file differs from the one the unsaved text was written
// against: another date, or (when known) another size. A tab stored without
// them (an older file) counts as unchanged.
bool fileChangedSinceStored(const ProjectSessionTab& stored, const FileStamp& current)
{
    if (!stored.diskDate)
        return false;
    const FileDate known {std::chrono::nanoseconds(*stored.diskDate)};
    if (differsBeyondTolerance(current.modificationDate, known))
        return true;
    return stored.diskSize && current.size != *stored.diskSize;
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

        // The file as it is now: the text of an unmodified tab, and for a
        // modified one what its save must respect (a byte-order mark, the
        // bytes behind replacement characters of a file that is not UTF-8).
        FileReadResult read;
        if (!url.isEmpty())
            read = readDocumentText(url.toLocalFile());
        if (stored.unsavedText) {
            QString text = *stored.unsavedText;
            if (read.hasByteOrderMark && text.startsWith(QChar(0xFEFF)))
                text.remove(0, 1); // remembered by a build that kept the mark in the text
            document = std::make_shared<EditorDocument>(url, text);
            if (read.contents) {
                document->setInvalidUtf8Sequences(carryInvalidUtf8Sequences(
                    read.contents->text, read.contents->invalidSequences, document->text()));
                document->hasByteOrderMark = read.hasByteOrderMark;
            }
            document->setModified(true);
            // The file was deleted while the session was closed: as with a
            // file deleted while open, the text stays, and only an explicit
            // save brings the file back (autosave neither recreates it nor
            // writes over a file made later under its name).
            if (!url.isEmpty() && !read.stamp)
                document->markFileVanished();
        } else if (read.contents) {
            document = std::make_shared<EditorDocument>(url, std::move(*read.contents));
            document->hasByteOrderMark = read.hasByteOrderMark;
        } else {
            continue;
        }
        if (!url.isEmpty()) {
            document->diskFileStamp = read.stamp;
            // The file changed while the session was closed: the editor's
            // copy is older than the file, so autosave leaves the file alone
            // and the next disk-change check asks which version to keep.
            if (stored.unsavedText && document->diskFileStamp
                && fileChangedSinceStored(stored, *document->diskFileStamp))
                document->diskFileStamp->modificationDate -= std::chrono::seconds(1);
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
