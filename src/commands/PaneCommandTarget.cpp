// Commands carried out on a CodeEditorView.
#include "commands/PaneCommandTarget.h"

#include "commands/SystemClipboard.h"
#include "commands/WordScanning.h"
#include "editor/CodeEditorView.h"
#include "editor/CodeEditorViewDelegate.h"
#include "editor/TollveraTextView.h"
#include "highlighting/LexicalHighlighter.h"
#include "settings/PreferencesStore.h"

#include <QApplication>
#include <QKeyEvent>

namespace
{

bool sendingStandardKey = false;

QList<qsizetype> toList(const std::vector<qsizetype>& locations)
{
    return {locations.begin(), locations.end()};
}

} // namespace

PaneCommandTarget::PaneCommandTarget(CodeEditorView& pane)
    : pane(&pane)
{
}

bool PaneCommandTarget::isSendingStandardKey()
{
    return sendingStandardKey;
}

EditorState PaneCommandTarget::editorState() const
{
    if (!pane)
        return {};
    EditorState state;
    state.text = pane->textView->string();
    state.selection = pane->textView->selectedRange();
    state.secondaryCursors = toList(pane->activeTab().secondaryCursorLocations);
    state.marker = pane->activeTab().marker;
    return state;
}

qint64 PaneCommandTarget::tabWidth() const
{
    return PreferencesStore::shared().tabWidth;
}

QString PaneCommandTarget::languageId() const
{
    return pane ? pane->highlighter->language().id : QString();
}

QStringList PaneCommandTarget::lineComments() const
{
    return pane ? pane->highlighter->language().lineComments : QStringList();
}

void PaneCommandTarget::replaceText(
    TextRange range, const QString& text, std::optional<TextRange> selectionAfter)
{
    if (!pane)
        return;
    pane->replaceText(range, text, selectionAfter);
    revealCaret();
}

void PaneCommandTarget::applyCursorEdits(const QList<CursorEdit>& edits, qsizetype primaryLocation)
{
    if (!pane)
        return;
    const std::optional<CursorEditOutcome> outcome
        = ::applyCursorEdits(pane->textView->string(), edits, primaryLocation, 0);
    if (!outcome)
        return;
    const TextRange primary {outcome->primaryLocation, outcome->primaryLength};
    // The batch becomes one replacement of the span it touches: one undo
    // step for the whole change.
    if (outcome->changesText)
        pane->replaceText(outcome->changedRange, outcome->changedReplacement, primary);
    else
        pane->textView->setSelectedRange(primary);
    setSecondaryCursors(outcome->secondaryCursors);
    revealCaret();
}

// A caret that a key moved or typed at stays in sight, as it does with the
// text view's own keys; a selection made by a command scrolls only when asked.
void PaneCommandTarget::revealCaret()
{
    const TextRange selection = pane->textView->selectedRange();
    if (selection.isEmpty())
        pane->textView->scrollRangeToVisible(selection);
}

void PaneCommandTarget::setSecondaryCursors(const QList<qsizetype>& locations)
{
    const std::vector<qsizetype> cursors(locations.begin(), locations.end());
    pane->activeTab().secondaryCursorLocations = cursors;
    pane->textView->setSecondaryCursorLocations(cursors);
}

void PaneCommandTarget::setSelectedRange(TextRange range, bool scrollToVisible)
{
    if (!pane)
        return;
    const TextRange clamped = range.clamped(pane->textView->length());
    pane->textView->setSelectedRange(clamped);
    if (scrollToVisible)
        pane->textView->scrollRangeToVisible(clamped);
    else
        revealCaret();
}

void PaneCommandTarget::clearSecondaryCursors()
{
    if (pane)
        pane->clearSecondaryCursors();
}

// The tab's highlighted word occurrences count only while they are exactly
// what the text view shows selected and still hold the word; a stale value
// is dropped.
bool PaneCommandTarget::hasCurrentOccurrences()
{
    std::optional<SelectedWordOccurrences>& occurrences = pane->activeTab().selectedWordOccurrences;
    if (!occurrences || occurrences->ranges.empty())
        return false;
    const QString text = pane->textView->string();
    QList<TextRange> selected;
    for (const TextRange& range : pane->textView->selectedRanges()) {
        if (!range.isEmpty())
            selected.append(range);
    }
    QList<TextRange> expected(occurrences->ranges.begin(), occurrences->ranges.end());
    const auto byPosition = [](const TextRange& a, const TextRange& b) {
        return a.location != b.location ? a.location < b.location : a.length < b.length;
    };
    std::sort(selected.begin(), selected.end(), byPosition);
    std::sort(expected.begin(), expected.end(), byPosition);
    const bool current
        = selected == expected && std::all_of(expected.begin(), expected.end(), [&](const TextRange& range) {
              return range.end() <= text.size()
                  && text.mid(range.location, range.length) == occurrences->word;
          });
    if (!current)
        occurrences.reset();
    return current;
}

bool PaneCommandTarget::convertOccurrencesToCursors(int direction)
{
    if (!pane || (direction != 1 && direction != -1))
        return false;
    std::optional<SelectedWordOccurrences>& occurrences = pane->activeTab().selectedWordOccurrences;
    if (!hasCurrentOccurrences())
        return false;
    QList<qsizetype> locations;
    for (const TextRange& range : occurrences->ranges)
        locations.append(direction > 0 ? range.end() : range.location);
    occurrences.reset();
    const qsizetype primary = locations.takeFirst();
    setSelectedRange({primary, 0}, true);
    setSecondaryCursors(normalizedCursorLocations(locations, pane->textView->length(), primary, 0));
    return true;
}

bool PaneCommandTarget::replaceSelectedWordOccurrences(const QString& text)
{
    if (!pane)
        return false;
    std::optional<SelectedWordOccurrences>& occurrences = pane->activeTab().selectedWordOccurrences;
    if (!hasCurrentOccurrences())
        return false;
    const qsizetype primary = pane->textView->selectedRange().location;
    QList<CursorEdit> edits;
    for (const TextRange& range : occurrences->ranges)
        edits.append({range, text, {}, range.location == primary});
    occurrences.reset();
    applyCursorEdits(edits, primary);
    return true;
}

void PaneCommandTarget::setMarker(std::optional<qsizetype> location)
{
    if (pane)
        pane->setMarker(location);
}

void PaneCommandTarget::writeClipboard(const ClipboardWrite& content)
{
    SystemClipboard::writeStringToPasteboard(content.text, content.isLineCopy);
}

std::optional<ClipboardContent> PaneCommandTarget::readClipboard() const
{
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
    const bool wasSending = sendingStandardKey;
    sendingStandardKey = true;
    QCoreApplication::sendEvent(pane->textView, &event);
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
    if (!pane)
        return;
    const QString text = pane->textView->string();
    setSelectedRange(wordRangeAtLocation(pane->textView->selectedRange().location, text), false);
}

void PaneCommandTarget::selectWordAll()
{
    selectWord();
}

void PaneCommandTarget::nextGitChange()
{
    if (pane)
        pane->nextGitChange();
}

bool PaneCommandTarget::showCompletion()
{
    return pane && pane->autocomplete();
}

void PaneCommandTarget::closeActiveTab()
{
}

void PaneCommandTarget::selectTabByOffset(int offset)
{
    if (!pane || pane->tabs.size() < 2)
        return;
    const int count = int(pane->tabs.size());
    pane->selectTab(((pane->activeTabIndex + offset) % count + count) % count);
}

void PaneCommandTarget::showFindBar(bool withReplace)
{
    if (pane && pane->delegate)
        pane->delegate->showFindBar(withReplace ? FindBarMode::findReplace : FindBarMode::find);
}

void PaneCommandTarget::showGotoLine()
{
    if (pane && pane->delegate)
        pane->delegate->showGotoLine();
}

void PaneCommandTarget::findAgain()
{
    if (pane && pane->delegate)
        pane->delegate->findAgain();
}

void PaneCommandTarget::toggleTree()
{
    if (pane && pane->delegate)
        pane->delegate->toggleTree();
}

void PaneCommandTarget::newViewOfFile()
{
    if (pane && pane->delegate)
        pane->delegate->newViewOfFile();
}

void PaneCommandTarget::focusEditor(int columnIndex)
{
    if (pane && pane->delegate)
        pane->delegate->focusEditor(columnIndex);
}

void PaneCommandTarget::moveActiveTabToEditor(int columnIndex)
{
    if (pane && pane->delegate)
        pane->delegate->moveActiveTabToEditor(pane, columnIndex);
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
    QApplication::beep();
}
