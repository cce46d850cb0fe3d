// Input given to a tab whose text is still being read (a restored session's
// large file): kept with the tab, in order, and carried out through the
// ordinary key path once the text is there, so that nothing typed is lost.
#include "editor/pane/CodeEditorView.h"

#include "editor/pane/CodeEditorViewDelegate.h"
#include "editor/view/EditorKeyDispatcher.h"
#include "editor/view/TollveraTextView.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>

#include <algorithm>

namespace
{

// Commands that do not edit or move in the text: they act at once, as the
// user expects of closing, switching or finding; undo and redo are refused
// while there is no text to act on.
bool actsAtOnce(const QString& command)
{
    static const QStringList names {QStringLiteral("undo"), QStringLiteral("redo"), QStringLiteral("find"),
        QStringLiteral("replace"), QStringLiteral("goto"), QStringLiteral("nextGitChange"),
        QStringLiteral("refreshTree"), QStringLiteral("newTerminalTab"), QStringLiteral("findAgain"),
        QStringLiteral("toggleTree"), QStringLiteral("closeFile"), QStringLiteral("closeAllFiles"),
        QStringLiteral("newView"), QStringLiteral("closeWindow"), QStringLiteral("nextView"),
        QStringLiteral("previousView"), QStringLiteral("editor1"), QStringLiteral("editor2"),
        QStringLiteral("editor3"), QStringLiteral("editor4"), QStringLiteral("moveToEditor")};
    return names.contains(command);
}

// Whether the text view's own handling would edit or move with an unbound
// key; keys it leaves alone (Escape, function keys, a bare modifier) go on
// at once, so that whoever else wants them still gets them.
bool textViewTakes(const QKeyEvent& event)
{
    if (event.matches(QKeySequence::Undo) || event.matches(QKeySequence::Redo))
        return false;
    if (event.matches(QKeySequence::Copy) || event.matches(QKeySequence::Cut)
        || event.matches(QKeySequence::Paste) || event.matches(QKeySequence::SelectAll))
        return true;
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const bool chord = modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
    switch (event.key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    case Qt::Key_Tab:
        return !chord;
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
        return false;
    default:
        break;
    }
    const QString text = event.text();
    if (text.isEmpty() || chord)
        return false;
    return std::none_of(
        text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control && c != u'\t'; });
}

// The clipboard's formats as they are now.
std::shared_ptr<const QMimeData> clipboardNow()
{
    auto copy = std::make_shared<QMimeData>();
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr) {
        for (const QString& format : data->formats())
            copy->setData(format, data->data(format));
    }
    return copy;
}

} // namespace

bool CodeEditorView::keepKeyUntilTextArrives(const QKeyEvent* event)
{
    if (!activeDocument().isLoading) {
        // Input kept earlier goes first (its text arrived while this pane
        // was not told, say between a tab's move and its showing).
        if (!activeTab().inputWaitingForText.empty())
            applyInputWaitingForText(&activeDocument());
        return false;
    }
    const std::optional<QStringList> commands
        = commandDispatcher ? commandDispatcher->boundCommandNames(event) : std::nullopt;
    bool paste = false;
    if (commands) {
        if (std::any_of(commands->begin(), commands->end(), actsAtOnce))
            return false;
        paste = *commands == QStringList {QStringLiteral("paste")};
    } else {
        if (!textViewTakes(*event))
            return false;
        paste = event->matches(QKeySequence::Paste);
    }
    if (paste)
        return keepPasteUntilTextArrives();
    keepInput({std::shared_ptr<const QEvent>(event->clone()), nullptr});
    return true;
}

bool CodeEditorView::keepInputMethodCommitUntilTextArrives(const QInputMethodEvent* event)
{
    if (!activeDocument().isLoading || (event->commitString().isEmpty() && event->replacementLength() <= 0))
        return false;
    // Only the commit: the composition still being typed is the view's.
    auto commit = std::make_shared<QInputMethodEvent>();
    commit->setCommitString(event->commitString(), event->replacementStart(), event->replacementLength());
    keepInput({std::move(commit), nullptr});
    return true;
}

bool CodeEditorView::keepPasteUntilTextArrives(const std::optional<QString>& text)
{
    if (!activeDocument().isLoading)
        return false;
    if (text) {
        auto data = std::make_shared<QMimeData>();
        data->setText(*text);
        keepInput({nullptr, std::move(data)});
    } else {
        keepInput({nullptr, clipboardNow()});
    }
    return true;
}

void CodeEditorView::keepInput(InputWaitingForText input)
{
    std::vector<InputWaitingForText>& kept = activeTab().inputWaitingForText;
    kept.push_back(std::move(input));
    // The first kept input marks the tab as holding unsaved changes.
    if (kept.size() == 1)
        rebuildTabStrip();
}

bool CodeEditorView::hasInputWaitingForText() const
{
    return std::any_of(
        tabs.begin(), tabs.end(), [](const auto& tab) { return !tab->inputWaitingForText.empty(); });
}

void CodeEditorView::applyInputWaitingForText(EditorDocument* document)
{
    if (!document || document->isLoading)
        return;
    std::vector<std::shared_ptr<EditorTab>> waiting;
    for (const auto& tab : tabs)
        if (tab->document.get() == document && !tab->inputWaitingForText.empty())
            waiting.push_back(tab);
    if (waiting.empty())
        return;

    const std::shared_ptr<EditorTab> shown = tabs[size_t(activeTabIndex)];
    if (document->loadFailure) {
        // The file could not be read: what was typed goes into an empty
        // untitled document in the same tab, where it is plainly unsaved
        // text of its own, never over the file.
        for (const auto& tab : waiting) {
            tab->document = std::make_shared<EditorDocument>(QUrl(), QString());
            tab->language = LanguageMode::plainText();
            tab->marker.reset();
            tab->secondaryCursorLocations.clear();
            tab->selectedWordOccurrences.reset();
            tab->selectedRange = {};
            tab->scrollOrigin = {};
        }
    }

    for (const auto& tab : waiting) {
        const auto index = std::find(tabs.begin(), tabs.end(), tab);
        if (index == tabs.end())
            continue; // a replayed key closed or moved it
        if (tab != tabs[size_t(activeTabIndex)]) {
            captureActiveTabState();
            activeTabIndex = int(index - tabs.begin());
        }
        // Shown afresh: at the tab's own selection, over the text now there.
        applyActiveTabState();
        std::vector<InputWaitingForText> input;
        input.swap(tab->inputWaitingForText);
        const QPointer<CodeEditorView> self(this);
        for (const InputWaitingForText& item : input) {
            if (!self || activeTabIndex >= int(tabs.size()) || tabs[size_t(activeTabIndex)] != tab)
                break;
            if (item.pastedClipboard) {
                clipboardForReplayedPaste = item.pastedClipboard.get();
                paste();
                clipboardForReplayedPaste = nullptr;
            } else if (item.event) {
                const std::unique_ptr<QEvent> event(item.event->clone());
                QCoreApplication::sendEvent(textView, event.get());
            }
        }
        if (!self)
            return;
    }

    // Back to the tab that was shown, when it is still here.
    const auto back = std::find(tabs.begin(), tabs.end(), shown);
    if (back != tabs.end() && int(back - tabs.begin()) != activeTabIndex) {
        captureActiveTabState();
        activeTabIndex = int(back - tabs.begin());
        applyActiveTabState();
    } else {
        rebuildTabStrip();
    }
    if (document->loadFailure && delegate)
        delegate->editorStatusDidChange(this,
            QStringLiteral("Could not open ") + document->fileName() + QStringLiteral(": ")
                + *document->loadFailure);
}
