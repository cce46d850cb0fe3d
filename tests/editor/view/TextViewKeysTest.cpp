// The keys the text view takes for itself come from one table: for every key
// of it, the view's own handling, its claim before window shortcuts and the
// queue of keys typed while a text is read agree.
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

bool isStandardBinding(QKeyCombination combination)
{
    for (const QKeySequence::StandardKey standard : textviewkeys::standardKeys())
        if (QKeySequence::keyBindings(standard).contains(QKeySequence(combination)))
            return true;
    return false;
}

std::vector<KeyCase> casesFromTheTable()
{
    std::vector<KeyCase> cases;
    for (const QKeySequence::StandardKey standard : textviewkeys::standardKeys()) {
        const QList<QKeySequence> bindings = QKeySequence::keyBindings(standard);
        if (bindings.isEmpty())
            continue;
        const QKeyCombination combination = bindings.first()[0];
        const bool actsAtOnce = standard == QKeySequence::Undo || standard == QKeySequence::Redo;
        cases.push_back({bindings.first().toString(), combination.key(), combination.keyboardModifiers(), {},
            true, true, !actsAtOnce});
    }
    for (const textviewkeys::NamedKey& named : textviewkeys::namedKeys()) {
        const QString name = QKeySequence(named.key).toString();
        const QString text = named.key == Qt::Key_Tab ? QStringLiteral("\t") : QString();
        cases.push_back({name, named.key, Qt::NoModifier, text, true, true, true});
        cases.push_back({QStringLiteral("Ctrl+") + name, named.key, Qt::ControlModifier, {}, named.withChord,
            named.claimedWithControl, named.withChord});
        // Alt+Backspace is undo on some desktops: a standard key, not this one.
        if (!isStandardBinding(QKeyCombination(Qt::AltModifier, named.key)))
            cases.push_back({QStringLiteral("Alt+") + name, named.key, Qt::AltModifier, {}, named.withChord,
                false, named.withChord});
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
    const std::vector<KeyCase> cases = casesFromTheTable();
    ASSERT_GT(cases.size(), textviewkeys::namedKeys().size());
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
