// Which input waits for a tab's text and how it is replayed: the keys that
// act at once instead, what an input-method event leaves behind, the
// clipboard a paste takes, and the order and end of a replay.
#include "editor/pane/WaitingInputQueue.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>

#include <gtest/gtest.h>

namespace
{

// What a replay carried out, one entry per input: "key:<text or key code>",
// "commit:<commit string>/<preedit string>" or "paste:<clipboard text>".
QStringList replayed(WaitingInputQueue& queue, int inputsBeforeStop = -1)
{
    // Each replayed input adds one entry here, so the log's size is also the count the stop
    // predicate compares against; a negative inputsBeforeStop never stops the replay.
    QStringList log;
    // The replay takes three callbacks: a predicate that ends the replay once it returns false, a
    // handler for each kept key or input-method event, and a handler for the clipboard contents a
    // kept paste captured.
    queue.replay({
        [&] { return inputsBeforeStop < 0 || log.size() < inputsBeforeStop; },
        [&](QEvent& event) {
            // Emptied before anything runs: input kept now waits afresh.
            EXPECT_TRUE(queue.isEmpty());
            // Keys with text are logged by that text. Keys without text, such as arrows, are
            // logged by key code, which is why the arrow case expects "key:" plus the number of
            // Qt::Key_Left.
            if (event.type() == QEvent::KeyPress) {
                const auto& key = static_cast<QKeyEvent&>(event);
                log << QStringLiteral("key:")
                        + (key.text().isEmpty() ? QString::number(key.key()) : key.text());
            } else if (event.type() == QEvent::InputMethod) {
                // The preedit string is logged as well, so a case can show that a kept commit
                // carries no composition: its entry ends in a bare "/".
                const auto& input = static_cast<QInputMethodEvent&>(event);
                log << QStringLiteral("commit:") + input.commitString() + u'/' + input.preeditString();
            }
        },
        [&](const QMimeData& clipboard) { log << QStringLiteral("paste:") + clipboard.text(); },
    });
    return log;
}

// The text defaults to empty, as for arrows, function keys and bare modifiers, so those log by key
// code.
QKeyEvent press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    return QKeyEvent(QEvent::KeyPress, key, modifiers, text);
}

TEST(WaitingInputQueue, KeepsOnlyKeysThatEditOrMoveAndTakesAPasteKeyAsAPaste)
{
    // The clipboard is set before any case, so each case that becomes a paste shows "paste:clip"
    // as the text that paste captured.
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    // A nullopt binding means the key has no binding at all. An empty list, as in "sequence
    // begun", is a different case and is still kept.
    const std::optional<QStringList> unbound;
    struct Case {
        const char* name;
        QKeyEvent event;
        std::optional<QStringList> boundCommands;
        QStringList expected; // what the replay does; empty when not kept
    };
    // A key is kept when it edits or moves. A lone "paste" binding turns the key into a paste, but
    // "paste" among other commands keeps it as a plain key. Tab switching, escape, function keys,
    // bare modifiers, undo, redo, unbound chords and bindings to close or undo are not kept.
    const Case cases[] = {
        {"letter", press(Qt::Key_A, Qt::NoModifier, "a"), unbound, {"key:a"}},
        {"return", press(Qt::Key_Return, Qt::NoModifier, "\r"), unbound, {"key:\r"}},
        {"arrow", press(Qt::Key_Left), unbound, {"key:" + QString::number(Qt::Key_Left)}},
        {"tab", press(Qt::Key_Tab, Qt::NoModifier, "\t"), unbound, {"key:\t"}},
        {"select all", press(Qt::Key_A, Qt::ControlModifier, "\x01"), unbound, {"key:\x01"}},
        {"paste key", press(Qt::Key_V, Qt::ControlModifier, "\x16"), unbound, {"paste:clip"}},
        {"control tab", press(Qt::Key_Tab, Qt::ControlModifier, "\t"), unbound, {}},
        {"back tab", press(Qt::Key_Backtab, Qt::ShiftModifier), unbound, {}},
        {"escape", press(Qt::Key_Escape, Qt::NoModifier, "\x1b"), unbound, {}},
        {"function key", press(Qt::Key_F5), unbound, {}},
        {"bare modifier", press(Qt::Key_Shift, Qt::ShiftModifier), unbound, {}},
        {"chord", press(Qt::Key_Q, Qt::ControlModifier, "\x11"), unbound, {}},
        {"undo", press(Qt::Key_Z, Qt::ControlModifier, "\x1a"), unbound, {}},
        {"redo", press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, "\x1a"), unbound, {}},
        {"bound edit", press(Qt::Key_J, Qt::ControlModifier, "\x0a"), QStringList {"joinLines"},
            {"key:\x0a"}},
        {"sequence begun", press(Qt::Key_K, Qt::ControlModifier, "\x0b"), QStringList {}, {"key:\x0b"}},
        {"bound paste", press(Qt::Key_Y, Qt::ControlModifier, "\x19"), QStringList {"paste"}, {"paste:clip"}},
        {"paste among others", press(Qt::Key_Y, Qt::ControlModifier, "\x19"),
            QStringList {"paste", "newLine"}, {"key:\x19"}},
        {"bound close", press(Qt::Key_W, Qt::ControlModifier, "\x17"), QStringList {"closeFile"}, {}},
        {"bound undo among others", press(Qt::Key_U, Qt::ControlModifier, "\x15"),
            QStringList {"selectLine", "undo"}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        WaitingInputQueue queue;
        // The result of keepKey, the queue's emptiness and the replay must agree: a refused key
        // leaves the queue empty and replays nothing.
        EXPECT_EQ(queue.keepKey(test.event, test.boundCommands), !test.expected.isEmpty());
        EXPECT_EQ(queue.isEmpty(), test.expected.isEmpty());
        EXPECT_EQ(replayed(queue), test.expected);
    }
}

TEST(WaitingInputQueue, KeepsAnInputMethodCommitWithoutItsComposition)
{
    const QList<QInputMethodEvent::Attribute> none;
    WaitingInputQueue queue;
    QInputMethodEvent composing(QStringLiteral("ka"), none);
    // An event that only composes, with no commit string, is refused.
    EXPECT_FALSE(queue.keepInputMethodCommit(composing));
    EXPECT_TRUE(queue.isEmpty());

    QInputMethodEvent committed(QStringLiteral("ki"), none); // "ki" still being composed
    committed.setCommitString(QStringLiteral("\u304B"));
    // Only the commit string is kept. The "ki" still being composed is dropped, as the empty
    // preedit in the replay shows.
    EXPECT_TRUE(queue.keepInputMethodCommit(committed));
    // A commit of nothing that replaces the character before the caret.
    QInputMethodEvent erasing;
    erasing.setCommitString(QString(), -1, 1);
    // The commit string is empty, but the event replaces one character starting one before the
    // caret, so it still changes text and is kept.
    EXPECT_TRUE(queue.keepInputMethodCommit(erasing));
    EXPECT_EQ(replayed(queue), (QStringList {QStringLiteral("commit:\u304B/"), QStringLiteral("commit:/")}));
}

TEST(WaitingInputQueue, ReplaysInTheOrderKeptAndDropsTheRestWhenStopped)
{
    // The clipboard changes between the two pastes. The first paste's "then" in the replay shows
    // that a paste captures the clipboard when it is kept, not when it is replayed.
    const auto fill = [](WaitingInputQueue& queue) {
        QGuiApplication::clipboard()->setText(QStringLiteral("then"));
        queue.keepKey(press(Qt::Key_A, Qt::NoModifier, "a"), std::nullopt);
        queue.keepPaste();
        QGuiApplication::clipboard()->setText(QStringLiteral("later")); // the paste took "then"
        // A paste given explicit text replays that text instead of the clipboard.
        queue.keepPaste(QStringLiteral("selection"));
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("\u00E9"));
        queue.keepInputMethodCommit(commit);
        queue.keepKey(press(Qt::Key_B, Qt::NoModifier, "b"), std::nullopt);
    };

    WaitingInputQueue queue;
    fill(queue);
    EXPECT_EQ(replayed(queue),
        (QStringList {"key:a", "paste:then", "paste:selection", QStringLiteral("commit:\u00E9/"), "key:b"}));
    EXPECT_TRUE(queue.isEmpty());
    // Once a replay has emptied the queue, a second replay carries out nothing.
    EXPECT_TRUE(replayed(queue).isEmpty());

    // The tab stopped being shown after two inputs: the rest is not kept.
    fill(queue);
    // With a stop after two inputs, the remaining three are dropped rather than left waiting.
    EXPECT_EQ(replayed(queue, 2), (QStringList {"key:a", "paste:then"}));
    EXPECT_TRUE(queue.isEmpty());
}

} // namespace
