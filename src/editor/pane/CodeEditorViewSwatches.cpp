// The pane's background colour from swatches: the active file's swatch wins
// over the pane's own, which wins over the theme background.
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/CodeEditorView_p.h"

#include "editor/pane/BackgroundSwatches.h"
#include "editor/pane/CodeEditorViewDelegate.h"
#include "editor/view/TollveraTextView.h"
#include "settings/PreferencesStore.h"
#include "settings/UserDefaults.h"

#include <QMenu>

// Untitled documents have no file swatch. Otherwise the name is looked up by the document's URL in
// the standard user defaults, so any pane showing the same file reads the same name.
std::optional<QString> CodeEditorView::fileBackgroundSwatchName() const
{
    const EditorDocument& document = activeDocument();
    if (!document.hasUrl())
        return std::nullopt;
    return storedFileBackgroundSwatch(document.url(), UserDefaults::standard());
}

// For an untitled document nothing is stored and nothing repaints. Otherwise the name is stored
// under the file's URL and only this pane repaints at once.
void CodeEditorView::setFileBackgroundSwatch(const std::optional<QString>& name)
{
    const EditorDocument& document = activeDocument();
    if (!document.hasUrl())
        return;
    storeFileBackgroundSwatch(name, document.url(), UserDefaults::standard());
    applyBackgroundSwatch();
}

// Sets the pane's own swatch and repaints. It then reports the unchanged status text as a routine
// change, so the workspace can save the new swatch.
void CodeEditorView::setEditorBackgroundSwatch(const std::optional<QString>& name)
{
    d->backgroundSwatchName = name;
    applyBackgroundSwatch();
    // The workspace keeps the pane's swatch in the project: let it save.
    if (d->delegate)
        d->delegate->editorStatusDidChange(this, d->statusText, EditorStatusKind::routine);
}

// This does the same as setEditorBackgroundSwatch but does not notify the delegate, so the
// workspace is not told to save.
void CodeEditorView::restoreEditorBackgroundSwatch(const std::optional<QString>& name)
{
    d->backgroundSwatchName = name;
    applyBackgroundSwatch();
}

// Field editors keep their default background. The colour goes into both the pane's Window palette
// and the text view, and the viewport is repainted at once.
void CodeEditorView::applyBackgroundSwatch()
{
    if (d->isFieldEditor)
        return;
    const QColor color = backgroundSwatchColor(fileBackgroundSwatchName(), d->backgroundSwatchName,
        d->preferences.colorSwatches, d->preferences.theme.background);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, color);
    setPalette(palette);
    d->textView->setBackgroundColor(color);
    d->textView->viewport()->update();
}

void CodeEditorView::addBackgroundSwatchMenus(QMenu* menu)
{
    menu->addSeparator();
    // The menu's callbacks may run after the pane is gone, so each one checks this guard first and
    // then does nothing.
    const QPointer<CodeEditorView> self(this);
    // The file submenu is offered only when the document has a URL, because file swatches are
    // keyed by URL.
    if (activeDocument().hasUrl()) {
        QMenu* files = makeBackgroundSwatchMenu(
            fileBackgroundSwatchName(), d->preferences.colorSwatches,
            [self](std::optional<QString> name) {
                if (self)
                    self->setFileBackgroundSwatch(name);
            },
            menu);
        files->setTitle(QStringLiteral("File Background"));
        menu->addMenu(files);
    }
    QMenu* editor = makeBackgroundSwatchMenu(
        d->backgroundSwatchName, d->preferences.colorSwatches,
        [self](std::optional<QString> name) {
            if (self)
                self->setEditorBackgroundSwatch(name);
        },
        menu);
    editor->setTitle(QStringLiteral("Editor Background"));
    menu->addMenu(editor);
}
