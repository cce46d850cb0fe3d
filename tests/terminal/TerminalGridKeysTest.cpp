// Key encoding, pastes and shell-escaped dropped paths.
#include "terminal/TerminalGridKeys.h"

#include <gtest/gtest.h>

namespace
{

std::optional<QByteArray> bytesFor(int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = {},
    bool applicationCursorKeys = false)
{
    return terminalBytesForKey({key, text, modifiers}, applicationCursorKeys);
}

} // namespace

TEST(TerminalGridKeys, NamedKeysIgnoreModifiers)
{
    const struct {
        int key;
        QByteArray normal;
        QByteArray application;
    } cases[] = {
        {Qt::Key_Return, "\r", "\r"},
        {Qt::Key_Enter, "\r", "\r"},
        {Qt::Key_Tab, "\t", "\t"},
        {Qt::Key_Backtab, "\t", "\t"},
        {Qt::Key_Backspace, "\x7f", "\x7f"},
        {Qt::Key_Escape, "\x1b", "\x1b"},
        {Qt::Key_Home, "\x1b[H", "\x1b[H"},
        {Qt::Key_End, "\x1b[F", "\x1b[F"},
        {Qt::Key_PageUp, "\x1b[5~", "\x1b[5~"},
        {Qt::Key_PageDown, "\x1b[6~", "\x1b[6~"},
        {Qt::Key_Delete, "\x1b[3~", "\x1b[3~"},
        {Qt::Key_Up, "\x1b[A", "\x1bOA"},
        {Qt::Key_Down, "\x1b[B", "\x1bOB"},
        {Qt::Key_Right, "\x1b[C", "\x1bOC"},
        {Qt::Key_Left, "\x1b[D", "\x1bOD"},
    };
    for (const auto& c : cases) {
        for (const Qt::KeyboardModifiers modifiers :
            {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::AltModifier),
                Qt::KeyboardModifiers(Qt::ControlModifier)}) {
            EXPECT_EQ(bytesFor(c.key, {}, modifiers), c.normal) << c.key;
            EXPECT_EQ(bytesFor(c.key, {}, modifiers, true), c.application) << c.key;
        }
    }
}

TEST(TerminalGridKeys, ControlCharactersAndTypedText)
{
    const struct {
        int key;
        QString text;
        Qt::KeyboardModifiers modifiers;
        std::optional<QByteArray> bytes;
    } cases[] = {
        {Qt::Key_C, "\x03", Qt::ControlModifier, QByteArray("\x03")},
        {Qt::Key_A, "", Qt::ControlModifier, QByteArray("\x01")},
        {Qt::Key_Z, "\x1a", Qt::ControlModifier, QByteArray("\x1a")},
        {Qt::Key_BracketLeft, "\x1b", Qt::ControlModifier, QByteArray("\x1b")},
        {Qt::Key_Backslash, "", Qt::ControlModifier, QByteArray("\x1c")},
        {Qt::Key_BracketRight, "", Qt::ControlModifier, QByteArray("\x1d")},
        {Qt::Key_Space, " ", Qt::ControlModifier, QByteArray(1, '\0')},
        {Qt::Key_At, "@", Qt::ControlModifier, QByteArray(1, '\0')},
        // Control with a digit sends the digit, also when the event has no text.
        {Qt::Key_1, "1", Qt::ControlModifier, QByteArray("1")},
        {Qt::Key_1, "", Qt::ControlModifier, QByteArray("1")},
        {Qt::Key_A, "a", {}, QByteArray("a")},
        {Qt::Key_A, "A", Qt::ShiftModifier, QByteArray("A")},
        // Alt sends the composed character, with no meta prefix.
        {Qt::Key_E, QString::fromUtf8("é"), Qt::AltModifier, QByteArray("\xc3\xa9")},
        {Qt::Key_F1, "", {}, std::nullopt},
        {Qt::Key_Shift, "", Qt::ShiftModifier, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bytesFor(c.key, c.text, c.modifiers), c.bytes) << c.key;
}

TEST(TerminalGridKeys, CommandChordIsControlWithShift)
{
    EXPECT_TRUE(isTerminalCommandChord(Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(isTerminalCommandChord(Qt::ControlModifier));
    EXPECT_FALSE(isTerminalCommandChord(Qt::ShiftModifier | Qt::AltModifier));
}

TEST(TerminalGridKeys, PasteConvertsLineEndsAndBrackets)
{
    EXPECT_EQ(terminalPasteBytes("one\r\ntwo", false), QByteArray("one\rtwo"));
    EXPECT_EQ(terminalPasteBytes("a\nb\n", false), QByteArray("a\rb\r"));
    EXPECT_EQ(terminalPasteBytes("a\rb", false), QByteArray("a\rb"));
    EXPECT_EQ(terminalPasteBytes(QString::fromUtf8("ü\n"), true), QByteArray("\x1b[200~\xc3\xbc\r\x1b[201~"));
    // Pasted text cannot close the bracket early, not even when the removal
    // of one marker would join another.
    EXPECT_EQ(terminalPasteBytes("x\x1b[201~rm -rf ~\n", true), QByteArray("\x1b[200~xrm -rf ~\r\x1b[201~"));
    EXPECT_EQ(terminalPasteBytes("\x1b[20\x1b[201~1~y", true), QByteArray("\x1b[200~y\x1b[201~"));
    // Without bracketed paste the text is the user's to send as it is.
    EXPECT_EQ(terminalPasteBytes("\x1b[201~", false), QByteArray("\x1b[201~"));
}

TEST(TerminalGridKeys, ShellEscapedPaths)
{
    const struct {
        QString path;
        QString escaped;
    } cases[] = {
        {"/tmp/My File.txt", "/tmp/My\\ File.txt"},
        {"/tmp/b(1)", "/tmp/b\\(1\\)"},
        {"/a/x-y_z.+:@%,", "/a/x-y_z.+:@%,"},
        {"$HOME;`id`'\"&|*?~!", "\\$HOME\\;\\`id\\`\\'\\\"\\&\\|\\*\\?\\~\\!"},
        {QString::fromUtf8("/tmp/é"), QString::fromUtf8("/tmp/\\é")},
        {QString::fromUtf8("/tmp/😀"), QString::fromUtf8("/tmp/\\😀")},
        {"", ""},
        // Control characters never reach the shell's line editor raw.
        {"/tmp/a\nb\x1b", "/tmp/a$'\\x0a'b$'\\x1b'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shellEscapedPath(c.path), c.escaped) << c.path.toStdString();
}
