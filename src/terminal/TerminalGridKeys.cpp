// Key, paste and path encoding for the terminal.
#include "terminal/TerminalGridKeys.h"

#include <QList>
#include <QStringView>

namespace
{

QByteArray namedKeyBytes(int key, bool applicationCursorKeys)
{
    const char* cursorPrefix = applicationCursorKeys ? "\x1bO" : "\x1b[";
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QByteArrayLiteral("\r");
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return QByteArrayLiteral("\t");
    case Qt::Key_Backspace:
        return QByteArrayLiteral("\x7f");
    case Qt::Key_Escape:
        return QByteArrayLiteral("\x1b");
    case Qt::Key_Home:
        return QByteArrayLiteral("\x1b[H");
    case Qt::Key_PageUp:
        return QByteArrayLiteral("\x1b[5~");
    case Qt::Key_Delete:
        return QByteArrayLiteral("\x1b[3~");
    case Qt::Key_End:
        return QByteArrayLiteral("\x1b[F");
    case Qt::Key_PageDown:
        return QByteArrayLiteral("\x1b[6~");
    case Qt::Key_Left:
        return QByteArray(cursorPrefix) + 'D';
    case Qt::Key_Right:
        return QByteArray(cursorPrefix) + 'C';
    case Qt::Key_Down:
        return QByteArray(cursorPrefix) + 'B';
    case Qt::Key_Up:
        return QByteArray(cursorPrefix) + 'A';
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

bool isSafePathCharacter(char32_t c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return c < 0x80 && QStringView(u"/._-+:@%,").contains(QChar(char16_t(c)));
}

} // namespace

bool isTerminalCommandChord(Qt::KeyboardModifiers modifiers)
{
    return modifiers.testFlag(Qt::ControlModifier) && modifiers.testFlag(Qt::ShiftModifier);
}

std::optional<QByteArray> terminalBytesForKey(const TerminalKeyPress& press, bool applicationCursorKeys)
{
    if (QByteArray named = namedKeyBytes(press.key, applicationCursorKeys); !named.isEmpty())
        return named;
    if (press.modifiers.testFlag(Qt::ControlModifier)) {
        if (const auto byte = controlByte(press.key))
            return QByteArray(1, *byte);
    }
    // With Control held the event's text is often the control character
    // itself; the keys that have one were handled above, so send only
    // printable text.
    QString text = press.text;
    if (press.modifiers.testFlag(Qt::ControlModifier) && !text.isEmpty() && text.front().unicode() < 0x20)
        text.clear();
    if (text.isEmpty() && press.modifiers.testFlag(Qt::ControlModifier) && press.key >= Qt::Key_Space
        && press.key <= Qt::Key_AsciiTilde)
        text = QChar(press.key).toLower();
    if (text.isEmpty())
        return std::nullopt;
    return text.toUtf8();
}

QByteArray terminalPasteBytes(const QString& text, bool bracketedPaste)
{
    QString converted = text;
    converted.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    converted.replace(QChar('\n'), QChar('\r'));
    if (!bracketedPaste)
        return converted.toUtf8();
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
        if (c < 0x20 || c == 0x7F) {
            escaped += QStringLiteral("$'\\x%1'").arg(uint(c), 2, 16, QChar('0'));
            continue;
        }
        if (!isSafePathCharacter(c))
            escaped += QChar('\\');
        escaped += QString::fromUcs4(&c, 1);
    }
    return escaped;
}
