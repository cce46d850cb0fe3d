// Commands carried out on a CodeEditorView.
#include "commands/PaneCommandTarget.h"

#include "commands/SystemClipboard.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/CodeEditorViewDelegate.h"
#include "editor/pane/EditorTab.h"
#include "editor/pane/MultiCursorEditing.h"
#include "editor/view/TollveraTextView.h"
#include "highlighting/LexicalHighlighter.h"
#include "settings/PreferencesStore.h"
#include "text/TextStorage.h"

#include <QApplication>
#include <QKeyEvent>

namespace
{

// Shared by every PaneCommandTarget. It is true only while moveInTextView is sending its key to
// the text view.
bool sendingStandardKey = false;

// Copies the active tab's secondary cursor locations in their order.
QList<qsizetype> toList(const std::vector<qsizetype>& locations)
{
    return {locations.begin(), locations.end()};
}

} // namespace

// A QPointer to the pane: it turns null once the view is destroyed, and each method below checks
// it before use.
PaneCommandTarget::PaneCommandTarget(CodeEditorView& pane)
    : pane(&pane)
{
}

bool PaneCommandTarget::isSendingStandardKey()
{
    return sendingStandardKey;
}

// A pane that is gone gives an empty state. Otherwise the text, selection, secondary cursors and
// marker all come from the pane's active tab.
EditorState PaneCommandTarget::editorState() const
{
    if (!pane)
        return {};
    EditorState state;
    state.text = pane->textView()->textStorage()->text();
    state.selection = pane->textView()->selectedRange();
    state.secondaryCursors = toList(pane->activeTab().secondaryCursorLocations);
    state.marker = pane->activeTab().marker;
    return state;
}

qint64 PaneCommandTarget::tabWidth() const
{
    // The tab width comes from the shared preferences, the same for all panes. It is read even
    // when the pane is gone.
    return PreferencesStore::shared().tabWidth;
}

QString PaneCommandTarget::languageId() const
{
    return pane ? pane->language().id : QString();
}

QStringList PaneCommandTarget::lineComments() const
{
    return pane ? pane->language().lineComments : QStringList();
}

void PaneCommandTarget::replaceText(
    TextRange range, const QString& text, std::optional<TextRange> selectionAfter)
{
    if (!pane)
        return;
    // The pane's replaceText carries out the edit. The caret is then brought into view.
    pane->replaceText(range, text, selectionAfter);
    revealCaret();
}

void PaneCommandTarget::applyCursorEdits(const QList<CursorEdit>& edits, qsizetype primaryLocation)
{
    if (!pane)
        return;
    // Each CursorEdit is copied field by field into the pane's multi-cursor edit type, in the same
    // order, and the batch goes to the pane in one call.
    std::vector<ResolvedMultiCursorEdit> resolved;
    resolved.reserve(size_t(edits.size()));
    for (const CursorEdit& edit : edits)
        resolved.push_back({edit.range, edit.replacement, edit.cursorAfterLocation, edit.isPrimary});
    pane->applyMultiCursorEdits(std::move(resolved), primaryLocation, 0);
    revealCaret();
}

// A caret that a key moved or typed at stays in sight, as it does with the
// text view's own keys; a selection made by a command scrolls only when asked.
void PaneCommandTarget::revealCaret()
{
    // Uses the pane without checking it, so callers must check it first. Only a caret, meaning an
    // empty selection, is scrolled to; a non-empty selection does not move the view.
    const TextRange selection = pane->textView()->selectedRange();
    if (selection.isEmpty())
        pane->textView()->scrollRangeToVisible(selection);
}

void PaneCommandTarget::setSelectedRange(TextRange range, bool scrollToVisible)
{
    if (!pane)
        return;
    // The range is clamped to the text view's length, so a range past the end still selects
    // something valid.
    const TextRange clamped = range.clamped(pane->textView()->length());
    pane->textView()->setSelectedRange(clamped);
    if (scrollToVisible)
        pane->textView()->scrollRangeToVisible(clamped);
    else
        revealCaret();
}

void PaneCommandTarget::clearSecondaryCursors()
{
    if (pane)
        pane->clearSecondaryCursors();
}

bool PaneCommandTarget::convertOccurrencesToCursors(int direction)
{
    // Returns false when the pane is gone, without calling into the occurrence handling.
    return pane && pane->occurrences().convertOccurrencesToCursors(direction);
}

bool PaneCommandTarget::replaceSelectedWordOccurrences(const QString& text)
{
    return pane && pane->occurrences().replaceSelectedWordOccurrences(text);
}

void PaneCommandTarget::setMarker(std::optional<qsizetype> location)
{
    if (pane)
        pane->setMarker(location);
}

void PaneCommandTarget::writeClipboard(const ClipboardWrite& content)
{
    // The clipboard is written even when the pane is gone.
    SystemClipboard::writeStringToPasteboard(content.text, content.isLineCopy);
}

std::optional<ClipboardContent> PaneCommandTarget::readClipboard() const
{
    // A paste given while the text was being read takes the clipboard as it
    // was then.
    if (pane && pane->clipboardForReplayedPaste())
        return SystemClipboard::read(pane->clipboardForReplayedPaste());
    // Without a replayed paste, the current system clipboard is read.
    return SystemClipboard::read();
}

void PaneCommandTarget::moveInTextView(TextViewMotion motion)
{
    if (!pane)
        return;
    // The text view's own vertical motion (visual lines, remembered column),
    // reached with the key that means it; the dispatcher lets it through.
    static constexpr Qt::Key kKeys[] = {Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Up, Qt::Key_Down};
    QKeyEvent event(QEvent::KeyPress, kKeys[int(motion)], Qt::NoModifier);
    // The earlier value is restored instead of writing false, so a nested send does not clear the
    // flag of the send that is still running. sendEvent delivers the key before it returns.
    const bool wasSending = sendingStandardKey;
    sendingStandardKey = true;
    QCoreApplication::sendEvent(pane->textView(), &event);
    sendingStandardKey = wasSending;
}

void PaneCommandTarget::undo()
{
    if (pane)
        pane->undo();
}

void PaneCommandTarget::redo()
{
    if (pane)
        pane->redo();
}

void PaneCommandTarget::selectWord()
{
    if (pane)
        pane->occurrences().selectWord();
}

void PaneCommandTarget::selectWordAll()
{
    if (pane)
        pane->occurrences().selectWordAll();
}

void PaneCommandTarget::nextGitChange()
{
    if (pane)
        pane->gitMarks().nextGitChange();
}

bool PaneCommandTarget::showCompletion()
{
    return pane && pane->autocomplete();
}

void PaneCommandTarget::closeActiveTab()
{
    // Closes the tab at the pane's active index.
    if (pane)
        pane->tabOperations().closeTab(pane->activeTabIndex());
}

void PaneCommandTarget::selectTabByOffset(int offset)
{
    if (pane)
        pane->tabOperations().selectTabByOffset(offset);
}

void PaneCommandTarget::showFindBar(bool withReplace)
{
    // Workspace commands need the pane's delegate and do nothing when it is missing.
    if (pane && pane->delegate())
        pane->delegate()->showFindBar(withReplace ? FindBarMode::findReplace : FindBarMode::find);
}

void PaneCommandTarget::showGotoLine()
{
    if (pane && pane->delegate())
        pane->delegate()->showGotoLine();
}

void PaneCommandTarget::findAgain()
{
    if (pane && pane->delegate())
        pane->delegate()->findAgain();
}

void PaneCommandTarget::toggleTree()
{
    if (pane && pane->delegate())
        pane->delegate()->toggleTree();
}

void PaneCommandTarget::newViewOfFile()
{
    if (pane && pane->delegate())
        pane->delegate()->newViewOfFile();
}

void PaneCommandTarget::focusEditor(int columnIndex)
{
    if (pane && pane->delegate())
        pane->delegate()->focusEditor(columnIndex);
}

void PaneCommandTarget::moveActiveTabToEditor(int columnIndex)
{
    // The pane passes itself, so the delegate knows which pane's active tab it moves.
    if (pane && pane->delegate())
        pane->delegate()->moveActiveTabToEditor(pane, columnIndex);
}

void PaneCommandTarget::refreshTree()
{
    if (pane)
        pane->refreshTree();
}

void PaneCommandTarget::newTerminalTab()
{
    if (pane)
        pane->newTerminalTab();
}

void PaneCommandTarget::closeWindow()
{
    if (pane)
        pane->closeWindow();
}

void PaneCommandTarget::closeAllFiles()
{
    if (pane)
        pane->closeAllFiles();
}

void PaneCommandTarget::beep()
{
    // Beeps even when the pane is gone.
    QApplication::beep();
}
