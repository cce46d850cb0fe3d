// The editor pane's Language Mode menu action: a per-document choice of the
// mode that colours the text, followed by every tab of the document.
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/CodeEditorView_p.h"

#include "settings/PreferencesStore.h"

void CodeEditorView::setActiveDocumentLanguageMode(const std::optional<QString>& modeID)
{
    if (isPristineUntitledTab(activeTab()))
        return;
    const std::shared_ptr<EditorDocument> document = activeTab().document();
    // Every pane showing the document, this one too, takes its new language
    // when the document tells of it.
    const EditorDocument::ChangeBatch batch(*document);
    document->setLanguageOverrideID(modeID);
    document->setLanguage(languageModeForDocument(*document, d->preferences));
}
