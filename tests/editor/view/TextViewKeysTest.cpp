// The keys the text view takes for itself come from one table, which the
// view's own handling, its claim before window shortcuts and the queue of
// keys typed while a text is read all read: for each key, what each of them
// does is written down here.
#include "editor/view/TextViewKeys.h"
#include "editor/pane/WaitingInputQueue.h"
#include "editor/view/TollveraTextView.h"
#include "text/TextStorage.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>

#include <vector>

namespace
{

struct KeyCase {
    QString name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    bool taken; // the view edits or moves with it when nothing is bound
    bool claimed; // the view claims it before window shortcuts
    bool queued; // a pane keeps it while the text is still being read
};

// What the view does with a key: edits or moves with it when nothing is
// bound, claims it before window shortcuts, keeps it while a text is read.
struct Expect {
    bool taken;
    bool claimed;
    bool queued;
};
constexpr Expect kEverything {true, true, true};
constexpr Expect kUnclaimed {true, false, true};
constexpr Expect kAtOnce {true, true, false}; // undo and redo act on what is there
constexpr Expect kNothing {false, false, false};

KeyCase keyCase(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text, Expect expect)
{
    const QString name = QKeySequence(QKeyCombination(modifiers, key)).toString();
    return {name, key, modifiers, text, expect.taken, expect.claimed, expect.queued};
}

// The standard editing keys, by their usual chords.
std::vector<KeyCase> standardKeyCases()
{
    return {
        keyCase(Qt::Key_C, Qt::ControlModifier, {}, kEverything), // copy
        keyCase(Qt::Key_X, Qt::ControlModifier, {}, kEverything), // cut
        keyCase(Qt::Key_V, Qt::ControlModifier, {}, kEverything), // paste
        keyCase(Qt::Key_A, Qt::ControlModifier, {}, kEverything), // select all
        keyCase(Qt::Key_Z, Qt::ControlModifier, {}, kAtOnce), // undo
        keyCase(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, {}, kAtOnce), // redo
    };
}

// The named keys the view moves or edits with: plain, with Control, with Alt.
std::vector<KeyCase> namedKeyCases()
{
    struct Named {
        Qt::Key key;
        Expect plain;
        Expect withControl;
        Expect withAlt;
    };
    const Named named[] = {
        {Qt::Key_Left, kEverything, kEverything, kUnclaimed},
        {Qt::Key_Right, kEverything, kEverything, kUnclaimed},
        {Qt::Key_Up, kEverything, kUnclaimed, kUnclaimed},
        {Qt::Key_Down, kEverything, kUnclaimed, kUnclaimed},
        {Qt::Key_PageUp, kEverything, kUnclaimed, kUnclaimed},
        {Qt::Key_PageDown, kEverything, kUnclaimed, kUnclaimed},
        {Qt::Key_Home, kEverything, kEverything, kUnclaimed},
        {Qt::Key_End, kEverything, kEverything, kUnclaimed},
        {Qt::Key_Backspace, kEverything, kEverything, kUnclaimed},
        {Qt::Key_Delete, kEverything, kEverything, kUnclaimed},
        {Qt::Key_Return, kEverything, kUnclaimed, kUnclaimed},
        {Qt::Key_Enter, kEverything, kUnclaimed, kUnclaimed},
        // A chord with Tab switches tabs or moves focus; plain Tab indents.
        {Qt::Key_Tab, kEverything, kNothing, kNothing},
    };
    // Alt+Backspace is undo on some desktops: a standard key there.
    const bool altBackspaceUndoes = QKeySequence::keyBindings(QKeySequence::Undo)
                                        .contains(QKeySequence(Qt::AltModifier | Qt::Key_Backspace));
    std::vector<KeyCase> cases;
    for (const Named& each : named) {
        const QString text = each.key == Qt::Key_Tab ? QStringLiteral("\t") : QString();
        cases.push_back(keyCase(each.key, Qt::NoModifier, text, each.plain));
        cases.push_back(keyCase(each.key, Qt::ControlModifier, {}, each.withControl));
        if (each.key != Qt::Key_Backspace || !altBackspaceUndoes)
            cases.push_back(keyCase(each.key, Qt::AltModifier, {}, each.withAlt));
    }
    return cases;
}

// Keys outside the table: typed text is taken, everything else is left.
std::vector<KeyCase> casesOutsideTheTable()
{
    return {
        {QStringLiteral("a"), Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), true, true, true},
        {QStringLiteral("Shift+A"), Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"), true, true, true},
        {QStringLiteral("Alt+E"), Qt::Key_E, Qt::AltModifier, QStringLiteral("e"), false, false, false},
        {QStringLiteral("Ctrl+K"), Qt::Key_K, Qt::ControlModifier, QStringLiteral("\x0b"), false, false,
            false},
        {QStringLiteral("Escape"), Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"), false, false,
            false},
        {QStringLiteral("Shift+Tab"), Qt::Key_Backtab, Qt::ShiftModifier, QStringLiteral("\t"), false, true,
            false},
        {QStringLiteral("F5"), Qt::Key_F5, Qt::NoModifier, {}, false, true, false},
    };
}

class TextViewKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        storage.setText(QStringLiteral("one two\nthree four\n"));
        view.setTextStorage(&storage);
        view.resize(400, 200);
        view.show();
        view.setFocus();
    }

    void expectReadersAgree(const KeyCase& key)
    {
        SCOPED_TRACE(key.name.toStdString());
        view.setSelectedRange({4, 0});

        QKeyEvent press(QEvent::KeyPress, key.key, key.modifiers, key.text);
        QCoreApplication::sendEvent(&view, &press);
        EXPECT_EQ(press.isAccepted(), key.taken) << "the view's own handling";

        QKeyEvent shortcut(QEvent::ShortcutOverride, key.key, key.modifiers, key.text);
        shortcut.ignore();
        QCoreApplication::sendEvent(&view, &shortcut);
        EXPECT_EQ(shortcut.isAccepted(), key.claimed) << "the claim before window shortcuts";

        WaitingInputQueue queue;
        EXPECT_EQ(queue.keepKey(press, std::nullopt), key.queued) << "the queue of a tab still being read";
    }

    TextStorage storage;
    TollveraTextView view;
};

TEST_F(TextViewKeysTest, EveryKeyOfTheTableIsTakenByEachReader)
{
    for (const std::vector<KeyCase>& cases : {standardKeyCases(), namedKeyCases()})
        for (const KeyCase& key : cases)
            expectReadersAgree(key);
}

TEST_F(TextViewKeysTest, KeysOutsideTheTableAreTakenOnlyAsTypedText)
{
    for (const KeyCase& key : casesOutsideTheTable())
        expectReadersAgree(key);
    for (const Qt::Key key : textviewkeys::keysLeftAlone()) {
        const QKeyEvent press(QEvent::KeyPress, key, Qt::ShiftModifier, QStringLiteral("\t"));
        EXPECT_FALSE(textviewkeys::takes(press)) << QKeySequence(key).toString().toStdString();
    }
}

} // namespace
