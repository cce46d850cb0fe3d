// The pane's editor session for the project file: a snapshot of its tabs
// (files, selections, scroll positions, unsaved text and its journal) and
// their rebuilding, with large files read on a worker while their tabs
// already show.
#pragma once

#include "editor/pane/PaneHost.h"
#include "text/ProjectEditorSession.h"
#include "text/TextBlocks.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class EditorDocument;
class EditorTabList;
class PaneTabOperations;
class PreferencesStore;

class PaneSession
{
public:
    // What the session needs of its pane.
    class Host : public PaneHost
    {
    public:
        virtual PaneTabOperations& tabOperations() = 0;
        virtual void applyInputWaitingForText(EditorDocument* document) = 0;
        virtual void checkFilesChangedOnDisk() = 0;

    protected:
        ~Host() = default;
    };

    PaneSession(Host& pane, EditorTabList& tabs, PreferencesStore& preferences);

    // With `unsavedTexts`, each modified tab's unsavedText is left empty and
    // its index in the session's tabs is listed with a snapshot of its text,
    // for a worker to fill it in (no text is assembled here).
    using UnsavedTexts = std::vector<std::pair<size_t, TextBlocks>>;
    // With `leaveJournalledTextsOut` (an auto-save between saves) a large
    // unsaved text whose journal is on disk is stored by its journal alone.
    ProjectEditorSession editorSession(
        UnsavedTexts* unsavedTexts = nullptr, bool leaveJournalledTextsOut = false);
    // Rebuilds the tabs at once. Files are read here while they add up to
    // synchronousRestoreBytes; larger ones are read on a worker thread, their
    // tabs shown meanwhile (the stored unsaved text, or nothing); what is
    // typed into them waits for the text (see keepKeyUntilTextArrives).
    void restoreEditorSession(int sessionActiveTabIndex, const std::vector<ProjectSessionTab>& sessionTabs);
    static constexpr qint64 synchronousRestoreBytes = 1 << 20;

private:
    void readRestoredFileLater(
        const std::shared_ptr<EditorDocument>& document, const ProjectSessionTab& stored);
    // Closes every tab of `document` without asking (a restored file that
    // could not be read).
    void dropTabsOfDocument(const EditorDocument* document);

    Host& pane;
    EditorTabList& tabs;
    PreferencesStore& preferences;
};
