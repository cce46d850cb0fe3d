// Input kept while a tab's text is read; see the header.
#include "editor/pane/WaitingInputQueue.h"

#include "editor/view/TextViewKeys.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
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
// at once, so that whoever else wants them still gets them. Undo and redo
// act at once too.
bool textViewTakes(const QKeyEvent& event)
{
    if (event.matches(QKeySequence::Undo) || event.matches(QKeySequence::Redo))
        return false;
    return textviewkeys::takes(event);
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

bool WaitingInputQueue::keepKey(const QKeyEvent& event, const std::optional<QStringList>& boundCommands)
{
    bool paste = false;
    if (boundCommands) {
        if (std::any_of(boundCommands->begin(), boundCommands->end(), actsAtOnce))
            return false;
        paste = *boundCommands == QStringList {QStringLiteral("paste")};
    } else {
        if (!textViewTakes(event))
            return false;
        paste = event.matches(QKeySequence::Paste);
    }
    if (paste)
        keepPaste();
    else
        kept.push_back({std::shared_ptr<const QEvent>(event.clone()), nullptr});
    return true;
}

bool WaitingInputQueue::keepInputMethodCommit(const QInputMethodEvent& event)
{
    if (event.commitString().isEmpty() && event.replacementLength() <= 0)
        return false;
    // Only the commit: the composition still being typed is the view's.
    auto commit = std::make_shared<QInputMethodEvent>();
    commit->setCommitString(event.commitString(), event.replacementStart(), event.replacementLength());
    kept.push_back({std::move(commit), nullptr});
    return true;
}

void WaitingInputQueue::keepPaste(const std::optional<QString>& text)
{
    if (text) {
        auto data = std::make_shared<QMimeData>();
        data->setText(*text);
        kept.push_back({nullptr, std::move(data)});
    } else {
        kept.push_back({nullptr, clipboardNow()});
    }
}

void WaitingInputQueue::replay(const Replay& target)
{
    std::vector<Input> input;
    input.swap(kept);
    for (const Input& item : input) {
        if (!target.goesOn())
            break;
        if (item.pastedClipboard) {
            target.paste(*item.pastedClipboard);
        } else if (item.event) {
            const std::unique_ptr<QEvent> event(item.event->clone());
            target.sendEvent(*event);
        }
    }
}
