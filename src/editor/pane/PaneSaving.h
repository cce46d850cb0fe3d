// The pane's saving and its following of files changed on disk. Save, Save
// As and autosave take the text at once and write it on the save worker;
// the tab, status and other panes follow when the write ended
// (waitForDocumentSaves waits for that). Tabs whose file changed on disk are
// reloaded, and the user is asked when a modified document's file changed
// too.
#pragma once

#include "editor/pane/PaneHost.h"
#include "editor/pane/TypingPause.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <set>

class EditorDocument;
class EditorTabList;
class PaneDialogs;
class PaneTabOperations;
class QWidget;
struct DocumentSaveResult;

class PaneSaving
{
public:
    // What saving needs of its pane.
    class Host : public PaneHost
    {
    public:
        virtual PaneDialogs& dialogs() = 0;
        virtual PaneTabOperations& tabOperations() = 0;
        virtual void setActiveDocumentURL(const QUrl& url) = 0;
        virtual void scheduleGitDiffRefresh(double delaySeconds) = 0;
        // Where the pane's keys are typed.
        virtual QWidget& textWidget() = 0;

    protected:
        ~Host() = default;
    };

    PaneSaving(Host& pane, EditorTabList& tabs);

    void saveFile();
    void saveFileAs();
    // Whether a write was started.
    bool autosaveActiveDocument();
    void reloadFromDisk(const std::set<QString>& standardizedPaths);
    // A change that needs a question waits while the user types into the
    // pane (see TypingPause), so that the question never opens over keys.
    void checkFilesChangedOnDisk();
    // The keys typed into the pane's text, which questions wait for.
    TypingPause& typingPause() { return typing; }

private:
    // A write of `document` ended (`saving` is none when the pane went away
    // meanwhile): the message on failure, else the tab strip,
    // "saved"/"autosaved" and the git marks refreshed.
    static void finishSave(PaneSaving* saving, const std::shared_ptr<EditorDocument>& document,
        const DocumentSaveResult& result, const QString& savedStatus);
    // The pane's widget, for a reply from the save worker: null once the
    // pane (and so this part) is gone.
    QPointer<QWidget> paneWhileAlive() const;
    // The tab at `index` shows a document whose text was just replaced from
    // its file: selection clamped, no cursors or word occurrences, the view
    // (or, for an inactive tab, the git marks) brought up to date.
    void followReloadedTab(int index);

    Host& pane;
    EditorTabList& tabs;
    TypingPause typing;
};
