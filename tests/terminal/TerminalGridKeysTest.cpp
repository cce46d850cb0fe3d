// Key encoding, pastes and shell-escaped dropped paths.
#include "terminal/TerminalGridKeys.h"

#include <gtest/gtest.h>

namespace
{

// Builds the key event from key, text and modifiers in that order. nullopt in a result means the
// key sends nothing.
std::optional<QByteArray> bytesFor(int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = {},
    bool applicationCursorKeys = false)
{
    return terminalBytesForKey({key, text, modifiers}, applicationCursorKeys);
}

} // namespace

TEST(TerminalGridKeys, CursorEditingAndFunctionKeysAsXtermSendsThem)
{
    const Qt::KeyboardModifiers none;
    // Example: Control is 1 + 4 = 5, so Control+Left is ESC [1;5D. Control, Shift and Alt together
    // give 1 + 1 + 2 + 4 = 8.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        // The bytes for normal cursor mode. F5 to F12 follow xterm's numbering, which skips 16 and
        // 22: F6 is 17~ and F11 is 23~.
        QByteArray normal;
        // The bytes expected with application cursor keys on. Only the unmodified arrows, Home and
        // End differ from `normal`.
        QByteArray application; // with application cursor keys on
    } cases[] = {
        {Qt::Key_Up, none, "\x1b[A", "\x1bOA"},
        {Qt::Key_Down, none, "\x1b[B", "\x1bOB"},
        {Qt::Key_Right, none, "\x1b[C", "\x1bOC"},
        {Qt::Key_Left, none, "\x1b[D", "\x1bOD"},
        {Qt::Key_Home, none, "\x1b[H", "\x1bOH"},
        {Qt::Key_End, none, "\x1b[F", "\x1bOF"},
        {Qt::Key_Insert, none, "\x1b[2~", "\x1b[2~"},
        {Qt::Key_Delete, none, "\x1b[3~", "\x1b[3~"},
        {Qt::Key_PageUp, none, "\x1b[5~", "\x1b[5~"},
        {Qt::Key_PageDown, none, "\x1b[6~", "\x1b[6~"},
        {Qt::Key_F1, none, "\x1bOP", "\x1bOP"},
        {Qt::Key_F4, none, "\x1bOS", "\x1bOS"},
        {Qt::Key_F5, none, "\x1b[15~", "\x1b[15~"},
        {Qt::Key_F6, none, "\x1b[17~", "\x1b[17~"},
        {Qt::Key_F10, none, "\x1b[21~", "\x1b[21~"},
        {Qt::Key_F11, none, "\x1b[23~", "\x1b[23~"},
        {Qt::Key_F12, none, "\x1b[24~", "\x1b[24~"},
        // Modifiers travel as the parameter 1 + Shift 1 + Alt 2 + Control 4,
        // always in the CSI form.
        {Qt::Key_Left, Qt::ControlModifier, "\x1b[1;5D", "\x1b[1;5D"},
        {Qt::Key_Right, Qt::AltModifier, "\x1b[1;3C", "\x1b[1;3C"},
        {Qt::Key_Up, Qt::ShiftModifier, "\x1b[1;2A", "\x1b[1;2A"},
        {Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, "\x1b[1;8B", "\x1b[1;8B"},
        {Qt::Key_Home, Qt::ControlModifier, "\x1b[1;5H", "\x1b[1;5H"},
        {Qt::Key_Delete, Qt::ControlModifier, "\x1b[3;5~", "\x1b[3;5~"},
        {Qt::Key_PageDown, Qt::AltModifier, "\x1b[6;3~", "\x1b[6;3~"},
        {Qt::Key_F1, Qt::ShiftModifier, "\x1b[1;2P", "\x1b[1;2P"},
        {Qt::Key_F12, Qt::ControlModifier, "\x1b[24;5~", "\x1b[24;5~"},
        // The keypad flag is not a modifier.
        {Qt::Key_Left, Qt::KeypadModifier, "\x1b[D", "\x1bOD"},
        // Keys that send control characters.
        {Qt::Key_Return, none, "\r", "\r"},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", "\r"},
        {Qt::Key_Tab, none, "\t", "\t"},
        {Qt::Key_Backtab, Qt::ShiftModifier, "\x1b[Z", "\x1b[Z"},
        {Qt::Key_Tab, Qt::ShiftModifier, "\x1b[Z", "\x1b[Z"},
        {Qt::Key_Backspace, none, "\x7f", "\x7f"},
        {Qt::Key_Backspace, Qt::ControlModifier, "\x08", "\x08"},
        {Qt::Key_Escape, none, "\x1b", "\x1b"},
        // Alt puts an ESC before them.
        {Qt::Key_Backspace, Qt::AltModifier, "\x1b\x7f", "\x1b\x7f"},
        {Qt::Key_Return, Qt::AltModifier, "\x1b\r", "\x1b\r"},
    };
    // Each key is checked in both cursor-key modes; the streamed values name the failing case.
    for (const auto& c : cases) {
        EXPECT_EQ(bytesFor(c.key, {}, c.modifiers), c.normal) << c.key << " " << c.modifiers.toInt();
        EXPECT_EQ(bytesFor(c.key, {}, c.modifiers, true), c.application)
            << c.key << " " << c.modifiers.toInt();
    }
}

TEST(TerminalGridKeys, ControlCharactersAndTypedText)
{
    const struct {
        int key;
        // The event's own text, which may be empty or already a control character. Control+A with
        // empty text still gives 0x01, taken from the key code.
        QString text;
        // Alt sends ESC and then the key's character, taken from the key code when text is empty
        // (Alt+F gives ESC f). AltGr's GroupSwitchModifier does not count as Alt.
        Qt::KeyboardModifiers modifiers;
        // nullopt for keys that send nothing: F13 and lone modifier keys.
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
        // Alt is Meta: ESC and the key's characters.
        {Qt::Key_B, "b", Qt::AltModifier,
            QByteArray("\x1b"
                       "b")},
        {Qt::Key_F, "", Qt::AltModifier,
            QByteArray("\x1b"
                       "f")},
        {Qt::Key_F, "F", Qt::AltModifier | Qt::ShiftModifier,
            QByteArray("\x1b"
                       "F")},
        {Qt::Key_Period, ".", Qt::AltModifier, QByteArray("\x1b.")},
        {Qt::Key_W, "\x17", Qt::AltModifier | Qt::ControlModifier, QByteArray("\x1b\x17")},
        // AltGr is not Alt: what it composes is sent as it is.
        {Qt::Key_E, QString::fromUtf8("€"), Qt::GroupSwitchModifier, QByteArray("\xe2\x82\xac")},
        {Qt::Key_F13, "", {}, std::nullopt},
        {Qt::Key_Shift, "", Qt::ShiftModifier, std::nullopt},
        {Qt::Key_Alt, "", Qt::AltModifier, std::nullopt},
    };
    // QByteArray(1, '\0') is needed because a "\0" literal reads as empty. Split literals like
    // "\x1b" "b" keep the b from joining the hex escape.
    for (const auto& c : cases)
        EXPECT_EQ(bytesFor(c.key, c.text, c.modifiers), c.bytes) << c.key;
}

TEST(TerminalGridKeys, CommandChordIsControlWithShift)
{
    // Only the exact pair Control and Shift counts; Control alone, or Shift with Alt, does not.
    EXPECT_TRUE(isTerminalCommandChord(Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(isTerminalCommandChord(Qt::ControlModifier));
    EXPECT_FALSE(isTerminalCommandChord(Qt::ShiftModifier | Qt::AltModifier));
}

TEST(TerminalGridKeys, PasteConvertsLineEndsAndBrackets)
{
    // Each CR LF and each lone LF becomes CR, while a lone CR stays as it is.
    EXPECT_EQ(terminalPasteBytes("one\r\ntwo", false), QByteArray("one\rtwo"));
    EXPECT_EQ(terminalPasteBytes("a\nb\n", false), QByteArray("a\rb\r"));
    EXPECT_EQ(terminalPasteBytes("a\rb", false), QByteArray("a\rb"));
    // Bracketed paste wraps the UTF-8 text in ESC [200~ and ESC [201~, with ü becoming C3 BC.
    EXPECT_EQ(terminalPasteBytes(QString::fromUtf8("ü\n"), true), QByteArray("\x1b[200~\xc3\xbc\r\x1b[201~"));
    // Pasted text cannot close the bracket early, not even when the removal
    // of one marker would join another.
    EXPECT_EQ(terminalPasteBytes("x\x1b[201~rm -rf ~\n", true), QByteArray("\x1b[200~xrm -rf ~\r\x1b[201~"));
    // Removing the inner ESC [201~ from "ESC [20 ESC [201~ 1~y" leaves "ESC [201~y", which is
    // removed in turn, so only y stays.
    EXPECT_EQ(terminalPasteBytes("\x1b[20\x1b[201~1~y", true), QByteArray("\x1b[200~y\x1b[201~"));
    // Without bracketed paste no control but TAB and CR is typed: not ESC,
    // not ^D, not a DEL that would erase the character before it, not C1.
    const struct {
        // ESC, ^D, DEL, ^C, ^Z and the C1 characters U+0085 and U+009B are removed. Tab is kept
        // and LF is turned into CR.
        QString text;
        QByteArray bytes;
    } unbracketed[] = {
        {"\x1b[201~\x04\tx", "[201~\tx"},
        {"x\x7fy\n", "xy\r"},
        {QString::fromUtf8("a\u0085\u009bb\x7f"), "ab"},
        {"\x03\x1a\x7f\x7f", ""},
    };
    for (const auto& c : unbracketed)
        EXPECT_EQ(terminalPasteBytes(c.text, false), c.bytes) << c.text.toStdString();
}

// Characters outside a plain set get a backslash, non-ASCII ones too. An empty path stays empty.
TEST(TerminalGridKeys, ShellEscapedPaths)
{
    const struct {
        QString path;
        // Control characters become $'\xNN' per UTF-8 byte: U+009B is C2 9B, and DEL is 7F.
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
        {QString::fromUtf8("/tmp/\u009b\x7f"), "/tmp/$'\\xc2\\x9b'$'\\x7f'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shellEscapedPath(c.path), c.escaped) << c.path.toStdString();
}
