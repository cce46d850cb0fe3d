// Which keys run terminal commands, and the keystrokes with which the word
// commands edit the shell's input line.
#include "terminal/TerminalKeyCommands.h"

#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

namespace
{

// Builds a command map that carries its name under the "#" key next to any arguments.
QVariantMap command(const char* name, QVariantMap arguments = {})
{
    arguments.insert(QStringLiteral("#"), QString::fromLatin1(name));
    return arguments;
}

QVariantMap sampleKeymap()
{
    // Values take every accepted shape: a plain name, a command map, or a list of either. The f5
    // list holds only names the terminal does not run, and the ctrl+shift+a list puts an unknown
    // command before a known one with arguments.
    return {
        {"cmd+t", "newTerminalTab"},
        {"cmd+shift+]", command("nextView")},
        {"cmd+1", command("editor1")},
        {"cmd+c", command("copy")},
        {"opt+backspace", command("eraseWord")},
        {"f5", QVariantList {"setMarker", "deselect"}},
        {"ctrl+shift+a", QVariantList {command("deselect"), command("camelCase", {{"words", 3}})}},
    };
}

KeyPress press(int key, Qt::KeyboardModifiers modifiers, const QString& text = {})
{
    // Fills a KeyPress with 0 first, then the key code, text and modifiers.
    return {0, key, text, modifiers};
}

ShellLineKeystrokes typed(int deletes, const QString& text = {})
{
    // A Type keystroke erases `deletes` characters and then types `text`.
    return {ShellLineKeystrokes::Kind::Type, deletes, text, true};
}

ShellLineKeystrokes moved(int count, bool forward)
{
    return {ShellLineKeystrokes::Kind::MoveCursor, count, {}, forward};
}

} // namespace

TEST(TerminalKeyCommands, KeysRunOnlyCommandsTheTerminalKnows)
{
    const Qt::KeyboardModifiers controlShift = Qt::ControlModifier | Qt::ShiftModifier;
    struct Case {
        const char* what;
        KeyPress key;
        std::optional<EditorCommand> expected;
    };
    // Control with Shift is looked up as cmd, so '!' matches cmd+1 as a shifted digit and 'C'
    // matches cmd+c, whose copy command the terminal does not run. Meta with Shift is matched
    // against the ctrl+shift binding.
    const Case cases[] = {
        {"control with shift reaches a cmd binding", press('T', controlShift),
            EditorCommand {"newTerminalTab", {}}},
        {"control alone belongs to the shell", press('T', Qt::ControlModifier), std::nullopt},
        {"a binding with shift wins", press(']', controlShift), EditorCommand {"nextView", {}}},
        {"shifted digit keys keep their name", press('!', controlShift), EditorCommand {"editor1", {}}},
        {"option bindings apply as written", press(Qt::Key_Backspace, Qt::AltModifier),
            EditorCommand {"eraseWord", {}}},
        {"a command the terminal does not know", press('C', controlShift), std::nullopt},
        {"a list of unknown commands", press(Qt::Key_F5, Qt::NoModifier), std::nullopt},
        {"the first known command of a list", press('A', Qt::MetaModifier | Qt::ShiftModifier),
            EditorCommand {"camelCase", {{"words", 3}}}},
        {"an unbound key", press('x', Qt::NoModifier, "x"), std::nullopt},
    };
    const QVariantMap keymap = sampleKeymap();
    for (const Case& c : cases)
        EXPECT_EQ(terminalCommandForKey(c.key, keymap), c.expected) << c.what;
    // With an empty keymap no key runs a command.
    EXPECT_EQ(terminalCommandForKey(press('T', controlShift), {}), std::nullopt);
}

TEST(TerminalKeyCommands, WordCommandsTypeIntoTheShell)
{
    struct Case {
        const char* name;
        QVariantMap arguments;
        ShellInputLine line;
        std::optional<ShellLineKeystrokes> expected;
    };
    // The cursor is at the end of the prefix. eraseWord removes only the last subword, "Bar" (3),
    // while eraseFullWord removes "fooBar" (6). camelCase joins the last two words by default,
    // erasing "user name" (9) and typing "userName"; with words set to 3 it erases 13. strip
    // collapses the blank run before the last word: "    -la x" (9) is retyped as " -la x", and
    // trailing blanks are erased with nothing typed. skipWord moves past "foo" (3) in either
    // direction. copy is not a word command, so it gives nullopt.
    const Case cases[] = {
        {"eraseWord", {}, {"$ ls fooBar", ""}, typed(3)},
        {"eraseWord", {}, {"", "   "}, typed(0)},
        {"eraseFullWord", {}, {"$ ls fooBar", ""}, typed(6)},
        // Characters are grapheme clusters: é written as e and a combining accent.
        {"eraseFullWord", {}, {"$ cafe\u0301", ""}, typed(4)},
        {"eraseFullWord", {}, {"$ ab\U0001F600", ""}, typed(3)},
        {"camelCase", {}, {"$ get user name", ""}, typed(9, "userName")},
        {"camelCase", {{"words", 3}}, {"$ get user name", ""}, typed(13, "getUserName")},
        {"typeCase", {}, {"$ get user name", ""}, typed(9, "UserName")},
        {"titleCase", {}, {"$ x y", ""}, typed(3, "XY")},
        {"camelCase", {}, {"", ""}, typed(0)},
        {"strip", {}, {"ls    -la x", ""}, typed(9, " -la x")},
        {"strip", {}, {"ls -la  ", ""}, typed(2, "")},
        {"strip", {}, {"ls", ""}, typed(0)},
        {"skipWord", {}, {"$ ", "foo bar   "}, moved(3, true)},
        {"skipWord", {}, {"$ ls", "      "}, moved(0, true)},
        {"skipWord", {{"forward", false}}, {"$ ls foo", "bar"}, moved(3, false)},
        {"copy", {}, {"$ ls", ""}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shellLineKeystrokes(c.name, c.arguments, c.line), c.expected)
            << c.name << " on \"" << c.line.prefix.toStdString() << "|" << c.line.suffix.toStdString()
            << "\"";
    }
}

TEST(TerminalKeyCommands, KeystrokeBytes)
{
    // A count of zero or less emits no backspaces. Each delete is a DEL byte (0x7f), and the text
    // that follows is UTF-8.
    EXPECT_EQ(backspacesAndTextBytes(0, {}), QByteArray());
    EXPECT_EQ(backspacesAndTextBytes(-3, {}), QByteArray());
    EXPECT_EQ(backspacesAndTextBytes(2, QString::fromUtf8("xé")), QByteArray("\x7f\x7fx\xc3\xa9"));
    EXPECT_EQ(backspacesAndTextBytes(0, "a"), QByteArray("a"));
    // The third argument switches the arrows from the ESC [ form to the ESC O form.
    EXPECT_EQ(cursorMoveBytes(0, true, false), QByteArray());
    EXPECT_EQ(cursorMoveBytes(2, true, false), QByteArray("\x1b[C\x1b[C"));
    EXPECT_EQ(cursorMoveBytes(1, false, false), QByteArray("\x1b[D"));
    EXPECT_EQ(cursorMoveBytes(2, false, true), QByteArray("\x1bOD\x1bOD"));
    EXPECT_EQ(cursorMoveBytes(1, true, true), QByteArray("\x1bOC"));
}

TEST(TerminalKeyCommands, InputLineIsTheCursorRowSplitAtTheCursor)
{
    TerminalEmulator terminal(12, 3);
    // Five lines on three rows push lines into scroll-back, and the two backspaces leave the
    // cursor before "hi".
    terminaltest::feed(terminal, "1\r\n2\r\n3\r\n4\r\n$ echo hi\b\b");
    ASSERT_GT(terminal.scrollbackCount(), 0);
    ShellInputLine line = shellInputLine(terminal);
    EXPECT_EQ(line.prefix, QStringLiteral("$ echo "));
    // The suffix runs to the end of the 12-column row, so it keeps the padding: 7 prefix columns
    // leave "hi" plus three blanks.
    EXPECT_EQ(line.suffix, QStringLiteral("hi   "));

    // A full-screen program's screen has no scroll-back in front of it.
    terminaltest::feed(terminal, "\x1b[?1049h\x1b[2;3Hab");
    line = shellInputLine(terminal);
    EXPECT_EQ(line.prefix, QStringLiteral("  ab"));
}
