// The editor pane's Language Mode menu action: a per-document choice of the
// mode that colours the text, followed by every tab of the document.
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/CodeEditorView_p.h"

#include "highlighting/LexicalHighlighter.h"
#include "settings/PreferencesStore.h"

void CodeEditorView::setActiveDocumentLanguageMode(const std::optional<QString>& modeID)
{
    if (isPristineUntitledTab(activeTab()))
        return;
    const std::shared_ptr<EditorDocument> document = activeTab().document;
    document->languageOverrideID = modeID;
    for (const auto& tab : d->tabs) {
        if (tab->document == document)
            tab->language = languageModeForDocument(*document, d->preferences);
    }
    applyColouringToActiveDocument();
    refreshHighlighting();
    rebuildTabStrip();
    updateStatusText();
    // Other panes showing the document recompute their tabs' modes.
    postDocumentDidChange(document.get(), false);
}
