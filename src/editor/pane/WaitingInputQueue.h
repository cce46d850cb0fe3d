// What the user did in a tab whose document's text is still being read (a
// restored session's large file): the key presses, input-method commits and
// pastes that would edit or move in the text, kept in order so that nothing
// typed is lost, and carried out in that order once the text is there. The
// queue belongs to its tab and moves with it between panes; the pane decides
// when a tab is waiting and replays through its ordinary editing paths.
#pragma once

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QEvent;
class QInputMethodEvent;
class QKeyEvent;
class QMimeData;

class WaitingInputQueue
{
public:
    // Keeps a key press unless it acts at once: a bound command that neither
    // edits nor moves (closing, switching, finding; undo and redo, which are
    // refused while there is no text), or an unbound key the text view
    // leaves alone. `boundCommands` is what the key dispatcher would run
    // (none for a key left to the text view). A paste key keeps the
    // clipboard as it is now. False when the key is not kept.
    bool keepKey(const QKeyEvent& event, const std::optional<QStringList>& boundCommands);
    // Keeps the commit of an input-method event (not the composition still
    // being typed); false when it commits nothing.
    bool keepInputMethodCommit(const QInputMethodEvent& event);
    // Keeps a paste of `text`, or of the clipboard as it is now.
    void keepPaste(const std::optional<QString>& text = std::nullopt);

    bool isEmpty() const { return kept.empty(); }
    // Drops what was kept (the window closes without it).
    void clear() { kept.clear(); }

    // How the kept input is carried out.
    struct Replay {
        // Checked before each input: false stops the replay (its tab is no
        // longer shown), and the rest is dropped.
        std::function<bool()> goesOn;
        // A copy of a kept key or input-method event, for the text view.
        std::function<void(QEvent& event)> sendEvent;
        // A paste of the clipboard as it was when the paste was kept.
        std::function<void(const QMimeData& clipboard)> paste;
    };
    // Carries out everything kept, oldest first, and leaves the queue empty.
    // The queue is emptied before the first input runs, so the replay may
    // drop or move the tab that holds it.
    void replay(const Replay& target);

private:
    // A copy of the event, or the clipboard of a paste.
    struct Input {
        std::shared_ptr<const QEvent> event;
        std::shared_ptr<const QMimeData> pastedClipboard;
    };
    std::vector<Input> kept;
};
