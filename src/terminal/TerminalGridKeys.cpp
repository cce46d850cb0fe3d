// Key, paste and path encoding for the terminal.
#include "terminal/TerminalGridKeys.h"

#include <QList>
#include <QStringView>

namespace
{

// xterm's modifier parameter: 1 plus 1 for Shift, 2 for Alt, 4 for Control;
// 1 (no modifier) means the short form is sent.
int modifierParameter(Qt::KeyboardModifiers modifiers)
{
    int parameter = 1;
    if (modifiers.testFlag(Qt::ShiftModifier))
        parameter += 1;
    if (modifiers.testFlag(Qt::AltModifier))
        parameter += 2;
    if (modifiers.testFlag(Qt::ControlModifier))
        parameter += 4;
    return parameter;
}

// Keys xterm sends as ESC [ number ~, with ESC [ number ; modifier ~ when a
// modifier is held.
int tildeKeyNumber(int key)
{
    switch (key) {
    case Qt::Key_Insert:
        return 2;
    case Qt::Key_Delete:
        return 3;
    case Qt::Key_PageUp:
        return 5;
    case Qt::Key_PageDown:
        return 6;
    case Qt::Key_F5:
        return 15;
    case Qt::Key_F6:
        return 17;
    case Qt::Key_F7:
        return 18;
    case Qt::Key_F8:
        return 19;
    case Qt::Key_F9:
        return 20;
    case Qt::Key_F10:
        return 21;
    case Qt::Key_F11:
        return 23;
    case Qt::Key_F12:
        return 24;
    default:
        return 0;
    }
}

// Keys xterm sends as one final letter: ESC [ letter (or ESC O letter), and
// ESC [ 1 ; modifier letter when a modifier is held.
char letterKeyFinal(int key)
{
    switch (key) {
    case Qt::Key_Up:
        return 'A';
    case Qt::Key_Down:
        return 'B';
    case Qt::Key_Right:
        return 'C';
    case Qt::Key_Left:
        return 'D';
    case Qt::Key_Home:
        return 'H';
    case Qt::Key_End:
        return 'F';
    case Qt::Key_F1:
        return 'P';
    case Qt::Key_F2:
        return 'Q';
    case Qt::Key_F3:
        return 'R';
    case Qt::Key_F4:
        return 'S';
    default:
        return 0;
    }
}

// Cursor, editing and function keys with the modifier parameter.
QByteArray functionKeyBytes(int key, Qt::KeyboardModifiers modifiers, bool applicationCursorKeys)
{
    const int modifier = modifierParameter(modifiers);
    if (const int number = tildeKeyNumber(key)) {
        QByteArray bytes = "\x1b[" + QByteArray::number(number);
        if (modifier > 1)
            bytes += ';' + QByteArray::number(modifier);
        return bytes + '~';
    }
    const char final = letterKeyFinal(key);
    if (final == 0)
        return {};
    if (modifier > 1)
        return "\x1b[1;" + QByteArray::number(modifier) + final;
    // F1-F4 always use SS3; the cursor keys, Home and End do in application
    // cursor mode.
    const bool ss3 = (final >= 'P' && final <= 'S') || applicationCursorKeys;
    return QByteArray(ss3 ? "\x1bO" : "\x1b[") + final;
}

// Keys that send one control character whatever Shift and Control do.
QByteArray plainControlKeyBytes(int key, Qt::KeyboardModifiers modifiers)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QByteArrayLiteral("\r");
    case Qt::Key_Tab:
        return modifiers.testFlag(Qt::ShiftModifier) ? QByteArrayLiteral("\x1b[Z") : QByteArrayLiteral("\t");
    case Qt::Key_Backtab:
        return QByteArrayLiteral("\x1b[Z");
    case Qt::Key_Backspace:
        // Control-Backspace sends BS, as in xterm.
        return modifiers.testFlag(Qt::ControlModifier) ? QByteArrayLiteral("\x08")
                                                       : QByteArrayLiteral("\x7f");
    case Qt::Key_Escape:
        return QByteArrayLiteral("\x1b");
    default:
        return {};
    }
}

// The control byte for Control plus the key's unmodified character.
std::optional<char> controlByte(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return char((key - Qt::Key_A + 'a') & 0x1F);
    switch (key) {
    case Qt::Key_At:
    case Qt::Key_Space:
        return '\x00';
    case Qt::Key_BracketLeft:
        return '\x1b';
    case Qt::Key_Backslash:
        return '\x1c';
    case Qt::Key_BracketRight:
        return '\x1d';
    case Qt::Key_AsciiCircum:
        return '\x1e';
    case Qt::Key_Underscore:
        return '\x1f';
    default:
        return std::nullopt;
    }
}

// C0 and C1 (U+0080-U+009F) controls.
bool isControlCharacter(char32_t c)
{
    return c < 0x20 || (c >= 0x80 && c <= 0x9F);
}

bool isSafePathCharacter(char32_t c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return c < 0x80 && QStringView(u"/._-+:@%,").contains(QChar(char16_t(c)));
}

} // namespace

bool isTerminalCursorOrFunctionKey(int key)
{
    return tildeKeyNumber(key) != 0 || letterKeyFinal(key) != 0;
}

bool isControlTableKey(int key)
{
    const bool letter = key >= Qt::Key_A && key <= Qt::Key_Z;
    return !letter && controlByte(key).has_value();
}

bool isTerminalCommandChord(Qt::KeyboardModifiers modifiers)
{
    return modifiers.testFlag(Qt::ControlModifier) && modifiers.testFlag(Qt::ShiftModifier);
}

std::optional<QByteArray> terminalBytesForKey(const TerminalKeyPress& press, bool applicationCursorKeys)
{
    if (QByteArray bytes = functionKeyBytes(press.key, press.modifiers, applicationCursorKeys);
        !bytes.isEmpty())
        return bytes;
    // Alt is Meta: the key's own bytes follow an ESC. AltGr is not Alt, so
    // the characters it composes arrive as plain text.
    const bool alt = press.modifiers.testFlag(Qt::AltModifier);
    const QByteArray prefix = alt ? QByteArrayLiteral("\x1b") : QByteArray();
    if (QByteArray control = plainControlKeyBytes(press.key, press.modifiers); !control.isEmpty()) {
        // Alt-Shift-Tab belongs to the window manager; ESC ESC [ Z means nothing.
        return press.key == Qt::Key_Backtab || control == "\x1b[Z" ? control : prefix + control;
    }
    if (press.modifiers.testFlag(Qt::ControlModifier)) {
        if (const auto byte = controlByte(press.key))
            return prefix + QByteArray(1, *byte);
    }
    // With Control held the event's text is often the control character
    // itself; the keys that have one were handled above, so send only
    // printable text.
    QString text = press.text;
    if (!text.isEmpty() && text.front().unicode() < 0x20)
        text.clear();
    if (text.isEmpty() && (press.modifiers & (Qt::ControlModifier | Qt::AltModifier))
        && press.key >= Qt::Key_Space && press.key <= Qt::Key_AsciiTilde) {
        // Some keyboards give no text for a chord: the key's character,
        // upper case only with Shift.
        const QChar character(press.key);
        text = press.modifiers.testFlag(Qt::ShiftModifier) ? character.toUpper() : character.toLower();
    }
    if (text.isEmpty())
        return std::nullopt;
    return prefix + text.toUtf8();
}

QByteArray terminalPasteBytes(const QString& text, bool bracketedPaste)
{
    QString converted = text;
    converted.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    converted.replace(QChar('\n'), QChar('\r'));
    if (!bracketedPaste) {
        // A program that did not ask for bracketed paste reads the text as
        // typed keys: control characters other than TAB and CR would be
        // keys the user never pressed (ESC starting a key sequence, ^C, ^Z,
        // DEL erasing what came before), so they are dropped, C1 controls as
        // well.
        converted.removeIf([](QChar c) {
            return (isControlCharacter(c.unicode()) || c == u'\x7f') && c != u'\t' && c != u'\r';
        });
        return converted.toUtf8();
    }
    // Removing one marker can join the pieces of another, so repeat.
    for (qsizetype before = -1; before != converted.size();) {
        before = converted.size();
        converted.remove(QStringLiteral("\x1b[200~"));
        converted.remove(QStringLiteral("\x1b[201~"));
    }
    return QByteArrayLiteral("\x1b[200~") + converted.toUtf8() + QByteArrayLiteral("\x1b[201~");
}

QString shellEscapedPath(const QString& path)
{
    QString escaped;
    escaped.reserve(path.size() * 2);
    for (const char32_t c : path.toUcs4()) {
        if (isControlCharacter(c) || c == 0x7F) {
            // Byte by byte: a C1 control is two bytes in UTF-8.
            escaped += QStringLiteral("$'");
            for (const char byte : QString::fromUcs4(&c, 1).toUtf8())
                escaped += QStringLiteral("\\x%1").arg(uint(uchar(byte)), 2, 16, QChar('0'));
            escaped += QChar('\'');
            continue;
        }
        if (!isSafePathCharacter(c))
            escaped += QChar('\\');
        escaped += QString::fromUcs4(&c, 1);
    }
    return escaped;
}
