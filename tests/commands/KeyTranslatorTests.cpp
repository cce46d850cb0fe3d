// Chord names of key presses and the canonical forms of written chords.
#include "commands/KeyTranslator.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

namespace
{

std::string chordOf(quint32 scanCode, int key, Qt::KeyboardModifiers modifiers, const char* text = "")
{
    return KeyTranslator::translate(KeyPress {scanCode, key, QString::fromUtf8(text), modifiers})
        .value_or(QStringLiteral("<none>"))
        .toStdString();
}

TEST(KeyTranslator, NamesKeysByPositionModifiersAndKeyCode)
{
    // A default-constructed flags value, meaning no modifiers.
    const Qt::KeyboardModifiers none;
    // Digits and punctuation follow the physical key, whatever shift types.
    EXPECT_EQ(chordOf(15, Qt::Key_AsciiCircum, Qt::ShiftModifier, "^"), "shift+6");
    EXPECT_EQ(chordOf(21, Qt::Key_Plus, Qt::ShiftModifier, "+"), "shift+=");
    EXPECT_EQ(chordOf(35, Qt::Key_BraceRight, Qt::ControlModifier | Qt::ShiftModifier), "cmd+shift+]");
    // Without modifiers no prefix appears, and the name comes from the scan code, not from the
    // typed ü.
    EXPECT_EQ(chordOf(34, Qt::Key_Udiaeresis, none, "ü"), "[");
    // Synthetic events carry no scan code: the US layout stands in.
    EXPECT_EQ(chordOf(0, Qt::Key_Plus, Qt::ShiftModifier), "shift+=");
    EXPECT_EQ(chordOf(0, Qt::Key_Comma, Qt::ControlModifier), "cmd+,");
    // With no scan code, a shifted symbol is named by its unshifted key: ! gives shift+1.
    EXPECT_EQ(chordOf(0, Qt::Key_Exclam, Qt::ShiftModifier), "shift+1");
    // Named keys.
    EXPECT_EQ(chordOf(67, Qt::Key_F1, none), "f1");
    EXPECT_EQ(chordOf(0, Qt::Key_F13, none), "f13");
    // Modifiers always come out as ctrl, opt, cmd, shift, with Meta read as ctrl, Alt as opt and
    // Control as cmd.
    EXPECT_EQ(
        chordOf(0, Qt::Key_F12, Qt::MetaModifier | Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier),
        "ctrl+opt+cmd+shift+f12");
    // Qt's Backtab with shift is named shift+tab.
    EXPECT_EQ(chordOf(23, Qt::Key_Backtab, Qt::ShiftModifier), "shift+tab");
    EXPECT_EQ(chordOf(113, Qt::Key_Left, Qt::AltModifier), "opt+left");
    EXPECT_EQ(chordOf(22, Qt::Key_Backspace, none), "backspace");
    EXPECT_EQ(chordOf(0, Qt::Key_Return, none, "\r"), "return");
    EXPECT_EQ(chordOf(0, Qt::Key_Space, Qt::ShiftModifier, " "), "shift+space");
    // Letters follow the layout and ignore caps lock.
    EXPECT_EQ(chordOf(38, Qt::Key_A, Qt::ShiftModifier, "A"), "shift+a");
    EXPECT_EQ(chordOf(38, Qt::Key_A, none, "A"), "a");
    // A non-Latin letter is named by its lowercased text.
    EXPECT_EQ(chordOf(41, 0x0424, none, "Ф"), "ф");
    // With neither scan code nor key code, the typed text alone names the chord.
    EXPECT_EQ(chordOf(0, 0, none, "é"), "é");
    // Nothing to name.
    EXPECT_EQ(chordOf(0, Qt::Key_Dead_Acute, none), "<none>");
    // A modifier pressed on its own has no name.
    EXPECT_EQ(chordOf(50, Qt::Key_Shift, Qt::ShiftModifier), "<none>");
    EXPECT_EQ(chordOf(119, Qt::Key_Delete, none, "\x7f"), "<none>");
}

TEST(KeyTranslator, ReadsQtKeyEvents)
{
    // The name comes from the key and the modifiers, not from the event's text.
    const QKeyEvent event(
        QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, 39, 0x73, 0, QStringLiteral("\x13"));
    EXPECT_EQ(KeyTranslator::translate(event), QStringLiteral("cmd+s"));
}

TEST(KeyTranslator, NormalisesWrittenChords)
{
    // Normalising lowercases, drops repeated modifiers and puts ctrl, opt, cmd and shift in that
    // order with hyper after cmd; a trailing + after a modifier is the key itself, and a text with
    // a leading space comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"Shift+Ctrl+F6", "ctrl+shift+f6"},
        {"ctrl+ctrl+x", "ctrl+x"},
        {"hyper+cmd+k", "cmd+hyper+k"},
        {"CMD+Shift+K", "cmd+shift+k"},
        {"k", "k"},
        {"+", "+"},
        {"ctrl++", "ctrl++"},
        {"cmd+", "cmd+"},
        {" cmd+k", " cmd+k"},
        {"shift+opt+cmd+ctrl+a", "ctrl+opt+cmd+shift+a"},
    };
    for (const auto& [written, canonical] : cases)
        EXPECT_EQ(KeyTranslator::normalizeChord(QString::fromUtf8(written)), QString::fromUtf8(canonical))
            << written;
}

TEST(KeyTranslator, SplitsSequences)
{
    // A comma in key position is the comma key, as in ctrl+shift+, or ,b; a comma after a complete
    // chord splits chords. Each chord is normalised, and an empty text gives no chords.
    const std::pair<const char*, QStringList> cases[] = {
        {"ctrl+x,ctrl+s", {"ctrl+x", "ctrl+s"}},
        {"ctrl+shift+,", {"ctrl+shift+,"}},
        {",", {","}},
        {"ctrl+a,,b", {"ctrl+a", ",", "b"}},
        {"a,b", {"a", "b"}},
        {",b", {",", "b"}},
        {"ctrl+,,x", {"ctrl+,", "x"}},
        {"Shift+Ctrl+X,S", {"ctrl+shift+x", "s"}},
        {"", {}},
    };
    for (const auto& [text, chords] : cases)
        EXPECT_EQ(KeyTranslator::parseKeySequence(QString::fromUtf8(text)), chords) << text;
}

TEST(KeyTranslator, MakesMenuShortcuts)
{
    // Menu shortcuts map names back into Qt terms: cmd becomes ControlModifier and ctrl becomes
    // MetaModifier.
    EXPECT_EQ(KeyTranslator::menuKeyEquivalent(QStringLiteral("cmd+shift+f")),
        QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_F));
    EXPECT_EQ(KeyTranslator::menuKeyEquivalent(QStringLiteral("ctrl+f12")),
        QKeyCombination(Qt::MetaModifier, Qt::Key_F12));
    EXPECT_EQ(KeyTranslator::menuKeyEquivalent(QStringLiteral("shift+opt+escape")),
        QKeyCombination(Qt::AltModifier | Qt::ShiftModifier, Qt::Key_Escape));
    EXPECT_EQ(
        KeyTranslator::menuKeySequence(QStringLiteral("cmd+,")), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // These chords have no menu equivalent and give nullopt; menuKeySequence returns an empty
    // sequence for such a chord, as pageup shows below.
    for (const char* chord : {"cmd+left", "super+s", "", "cmd+f20", "cmd+home", "cmd+backspace"})
        EXPECT_FALSE(KeyTranslator::menuKeyEquivalent(QString::fromLatin1(chord)).has_value()) << chord;
    EXPECT_TRUE(KeyTranslator::menuKeySequence(QStringLiteral("cmd+pageup")).isEmpty());
}

} // namespace
