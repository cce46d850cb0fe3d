// Tabs; see the header.
#include "editor/pane/EditorTab.h"

std::shared_ptr<EditorTab> makeEditorTab(
    std::shared_ptr<EditorDocument> document, const LanguageMode& language)
{
    // The language is the document's, the same in every tab that shows it.
    document->setLanguage(language);
    auto tab = std::make_shared<EditorTab>(std::move(document));
    tab->language = tab->document()->language();
    return tab;
}

std::shared_ptr<EditorTab> makeUntitledEditorTab(EditorUndoHistory::Clock clock)
{
    return makeEditorTab(
        std::make_shared<EditorDocument>(QUrl(), QString(), std::move(clock)), LanguageMode::plainText());
}

bool isPristineUntitledTab(const EditorTab& tab)
{
    const EditorDocument& document = *tab.document();
    return !document.hasUrl() && document.textStorage().length() == 0 && !document.isModified();
}

QString editorTabTitle(const EditorTab& tab)
{
    if (isPristineUntitledTab(tab))
        return QStringLiteral("No File");
    const EditorDocument& document = *tab.document();
    QString title = document.hasUrl() ? document.fileName() : QStringLiteral("Untitled");
    // Input waiting for the text is an unsaved change too.
    if (document.isModified() || !tab.waitingInput.isEmpty())
        title += QLatin1Char('*');
    return title;
}
