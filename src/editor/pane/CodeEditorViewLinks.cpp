// The editor pane's links and colour literals: the link under an index in
// plain-text tabs, opening it, the context menu's link items, and editing a
// "#RRGGBB" literal through the shared colour dialog.
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/CodeEditorView_p.h"

#include "editor/pane/SharedColorPanel.h"
#include "editor/view/TollveraTextView.h"
#include "highlighting/LexicalHighlighter.h"
#include "highlighting/LinkDetection.h"
#include "highlighting/LinkMenuActions.h"
#include "settings/EditorTheme.h"
#include "text/TextStorage.h"

#include <QAction>
#include <QColorDialog>
#include <QDesktopServices>
#include <QMenu>

// Links are looked for only in plain-text tabs that are not search-result listings, and only when
// the index falls inside the stored text; otherwise there is no link.
std::optional<QUrl> CodeEditorView::linkURLAtIndex(qsizetype index) const
{
    if (language().id != LanguageMode::plainText().id || activeTab().isSearchResults)
        return std::nullopt;
    const TextStorage* storage = d->textView->textStorage();
    if (!storage || index < 0 || index >= storage->length())
        return std::nullopt;
    // Only the line under the index is searched, never the whole text.
    const TextRange line = storage->lineRange(storage->lineForPosition(index));
    QString scratch;
    // The index is made relative to its line: index 105 on a line starting at 100 is looked up at
    // offset 5 of that line's text.
    return linkURLInString(index - line.location, storage->text().view(line.location, line.length, scratch));
}

// False when no link lies under the index, so the caller can handle the click some other way.
bool CodeEditorView::openLinkAtIndex(qsizetype index)
{
    const std::optional<QUrl> url = linkURLAtIndex(index);
    if (!url)
        return false;
    QDesktopServices::openUrl(*url);
    return true;
}

void CodeEditorView::insertLinkMenuItems(QMenu& menu, qsizetype index)
{
    const std::optional<QUrl> url = linkURLAtIndex(index);
    if (!url)
        return;
    // The menu's own "Open URL" item is dropped so that it does not stand beside the link items
    // added below.
    for (QAction* action : menu.actions()) {
        if (action->text() == QStringLiteral("Open URL"))
            menu.removeAction(action);
    }
    // The new items go before the first action, at the top of the menu; in an empty menu `first`
    // is null and they are appended.
    QAction* const first = menu.actions().isEmpty() ? nullptr : menu.actions().front();
    auto* separator = new QAction(&menu);
    separator->setSeparator(true);
    menu.insertActions(first, linkMenuItems(*url, &menu) << separator);
}

std::optional<ColorLiteral> CodeEditorView::colorLiteralAtIndex(qsizetype index) const
{
    return ::colorLiteralAtIndex(index, shownText());
}

// The range and the document are kept so that later colour changes from the dialog write back to
// this literal, and only while this document is active.
bool CodeEditorView::editColorLiteralAtIndex(qsizetype index)
{
    const std::optional<ColorLiteral> literal = colorLiteralAtIndex(index);
    if (!literal)
        return false;
    clearSecondaryCursors();
    activeTab().selectedWordOccurrences.reset();
    d->colorPanelReplacementRange = literal->range;
    d->colorPanelDocument = activeTab().document();
    d->textView->setSelectedRange(literal->range);
    d->textView->scrollRangeToVisible(literal->range);
    d->textView->setFocus(Qt::OtherFocusReason);

    SharedColorPanel& panel = SharedColorPanel::instance();
    // Untargeted first, so the literal's own colour is sent to no one.
    panel.clearTarget();
    panel.dialog()->setCurrentColor(literal->color);
    panel.setTarget(this, [this](const QColor& color) { colorPanelColorDidChange(color); });
    // Disconnecting first keeps one connection even when literals are edited again and again, so
    // willClose runs colorPanelWillClose once.
    disconnect(&panel, &SharedColorPanel::willClose, this, &CodeEditorView::colorPanelWillClose);
    connect(&panel, &SharedColorPanel::willClose, this, &CodeEditorView::colorPanelWillClose);
    panel.showPanel();
    return true;
}

void CodeEditorView::colorPanelColorDidChange(const QColor& color)
{
    if (!d->colorPanelReplacementRange)
        return;
    // When another document is now active, the dialog stops writing to this pane for good.
    if (d->colorPanelDocument.lock() != activeTab().document()) {
        d->colorPanelReplacementRange.reset();
        return;
    }
    // The text may have shrunk since, so the range is clamped and must still hold a seven-unit hex
    // colour such as "#1A2B3C".
    const TextRange range = d->colorPanelReplacementRange->clamped(d->textView->length());
    const QString current = shownText().mid(range.location, range.length);
    if (range.length != 7 || !EditorTheme::colorFromHex(current)) {
        // The literal was edited away: the dialog stays open but no longer
        // writes here.
        d->colorPanelReplacementRange.reset();
        return;
    }
    const QString replacement = hexColorString(color);
    // The same colour again makes no edit and so no undo step.
    if (replacement == current)
        return;
    // Each write is seven units long, and the stored range follows it, so the next colour replaces
    // what was just written.
    const TextRange written {range.location, 7};
    replaceText(range, replacement, written);
    d->colorPanelReplacementRange = written;
}

void CodeEditorView::colorPanelWillClose()
{
    SharedColorPanel& panel = SharedColorPanel::instance();
    // Only the shared panel's own close notice clears the target.
    if (sender() != &panel)
        return;
    panel.clearTarget();
    d->colorPanelReplacementRange.reset();
    disconnect(&panel, &SharedColorPanel::willClose, this, &CodeEditorView::colorPanelWillClose);
}
