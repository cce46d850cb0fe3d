// Chord names from key presses, and the canonical text forms of chords.
#include "commands/KeyTranslator.h"

#include <QKeyEvent>

namespace
{

// Keys named by their position on the keyboard (xkb keycodes of a US
// layout), so a chord keeps its name whatever shift, Alt or the active
// layout make the key type: shift with the "=" key is "shift+=".
QString nameForScanCode(quint32 scanCode)
{
    // Scan codes not listed give an empty name, and translate then falls back to the named keys
    // and then to the key's character.
    switch (scanCode) {
    case 10:
        return QStringLiteral("1");
    case 11:
        return QStringLiteral("2");
    case 12:
        return QStringLiteral("3");
    case 13:
        return QStringLiteral("4");
    case 14:
        return QStringLiteral("5");
    case 15:
        return QStringLiteral("6");
    case 16:
        return QStringLiteral("7");
    case 17:
        return QStringLiteral("8");
    case 18:
        return QStringLiteral("9");
    case 19:
        return QStringLiteral("0");
    case 20:
        return QStringLiteral("-");
    case 21:
        return QStringLiteral("=");
    case 34:
        return QStringLiteral("[");
    case 35:
        return QStringLiteral("]");
    case 47:
        return QStringLiteral(";");
    case 48:
        return QStringLiteral("'");
    case 49:
        return QStringLiteral("`");
    case 51:
        return QStringLiteral("\\");
    case 59:
        return QStringLiteral(",");
    case 60:
        return QStringLiteral(".");
    case 61:
        return QStringLiteral("/");
    default:
        return {};
    }
}

// Synthetic events carry no scan code: the Qt::Key of either character of a
// US-layout digit or punctuation key stands for that key's position.
QString nameForUsLayoutKey(int key)
{
    // Each pair is named by its unshifted character, so a key code of either '!' or '1' gives "1".
    static constexpr struct {
        char unshifted;
        char shifted;
    } kPairs[] = {{'1', '!'}, {'2', '@'}, {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '^'}, {'7', '&'},
        {'8', '*'}, {'9', '('}, {'0', ')'}, {'-', '_'}, {'=', '+'}, {'[', '{'}, {']', '}'}, {';', ':'},
        {'\'', '"'}, {'`', '~'}, {'\\', '|'}, {',', '<'}, {'.', '>'}, {'/', '?'}};
    for (const auto& pair : kPairs) {
        if (key == pair.unshifted || key == pair.shifted)
            return QString(QChar::fromLatin1(pair.unshifted));
    }
    return {};
}

QString nameForNamedKey(int key)
{
    // Return and Enter share a name, as do Tab and Backtab, since Qt reports shift+tab as Backtab.
    // Bindings then need not tell them apart.
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QStringLiteral("return");
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return QStringLiteral("tab");
    case Qt::Key_Space:
        return QStringLiteral("space");
    case Qt::Key_Backspace:
        return QStringLiteral("backspace");
    case Qt::Key_Escape:
        return QStringLiteral("escape");
    case Qt::Key_Home:
        return QStringLiteral("home");
    case Qt::Key_End:
        return QStringLiteral("end");
    case Qt::Key_PageUp:
        return QStringLiteral("pageup");
    case Qt::Key_PageDown:
        return QStringLiteral("pagedown");
    case Qt::Key_Left:
        return QStringLiteral("left");
    case Qt::Key_Right:
        return QStringLiteral("right");
    case Qt::Key_Up:
        return QStringLiteral("up");
    case Qt::Key_Down:
        return QStringLiteral("down");
    default:
        break;
    }
    // Qt's F1 ... F19 codes are consecutive, so Key_F5 gives "f5".
    if (key >= Qt::Key_F1 && key <= Qt::Key_F19)
        return QStringLiteral("f") + QString::number(key - Qt::Key_F1 + 1);
    return {};
}

// Empty text is rejected, as is text holding any control or private-use code point, since neither
// gives a visible character to name a chord by.
bool isPrintable(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const char32_t c : text.toUcs4()) {
        if (QChar::category(c) == QChar::Other_Control || QChar::category(c) == QChar::Other_PrivateUse)
            return false;
    }
    return true;
}

// The key's own character with modifiers ignored (letters follow the active
// layout); falls back to the produced text when Qt knows no key code.
QString characterName(const KeyPress& press)
{
    // In Qt, codes in this range are the key's character (letters in upper case), lowered here.
    // Named keys such as the arrows start at 0x01000000, and space falls below the range but is
    // named earlier.
    if (press.key >= 0x21 && press.key < 0x01000000) {
        const char32_t scalar = char32_t(press.key);
        return QString::fromUcs4(&scalar, 1).toLower();
    }
    // Codes outside the range, such as Qt's unknown key, fall back to the typed text.
    if (isPrintable(press.text))
        return press.text.toLower();
    return {};
}

// These are the chord words for the modifiers; translate and normalizeChord both emit them in this
// order.
const QString kCtrl = QStringLiteral("ctrl");
const QString kOpt = QStringLiteral("opt");
const QString kCmd = QStringLiteral("cmd");
const QString kShift = QStringLiteral("shift");

} // namespace

KeyPress KeyPress::fromEvent(const QKeyEvent& event)
{
    return {event.nativeScanCode(), event.key(), event.text(), event.modifiers()};
}

std::optional<QString> KeyTranslator::translate(const QKeyEvent& event)
{
    return translate(KeyPress::fromEvent(event));
}

std::optional<QString> KeyTranslator::translate(const KeyPress& press)
{
    // A nonzero scan code decides the position name, and only events without one use the US-layout
    // table. A key with no name and no printable text gives nullopt, so it matches no binding.
    QString name = press.scanCode != 0 ? nameForScanCode(press.scanCode) : nameForUsLayoutKey(press.key);
    if (name.isEmpty())
        name = nameForNamedKey(press.key);
    if (name.isEmpty())
        name = characterName(press);
    if (name.isEmpty())
        return std::nullopt;

    // Meta maps to ctrl and Control to cmd, matching Qt on macOS, where the Control key reports as
    // Meta and Command as Control. Example: Control and Shift on the "=" key give "cmd+shift+=".
    QStringList words;
    if (press.modifiers & Qt::MetaModifier)
        words << kCtrl;
    if (press.modifiers & Qt::AltModifier)
        words << kOpt;
    if (press.modifiers & Qt::ControlModifier)
        words << kCmd;
    if (press.modifiers & Qt::ShiftModifier)
        words << kShift;
    words << name;
    return words.join(QLatin1Char('+')).toLower();
}

// The known modifiers go first in fixed order, then any other leading words in written order, then
// the last piece, which is always kept as the key. Repeats of a known modifier collapse. Example:
// "Shift+Cmd+A" gives "cmd+shift+a"; fewer than two pieces are only lowered.
QString KeyTranslator::normalizeChord(const QString& text)
{
    const QString lower = text.toLower();
    const QStringList pieces = lower.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return lower;

    QStringList result;
    for (const QString& known : {kCtrl, kOpt, kCmd, kShift}) {
        if (pieces.sliced(0, pieces.size() - 1).contains(known))
            result << known;
    }
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QString& word = pieces.at(i);
        if (word != kCtrl && word != kOpt && word != kCmd && word != kShift)
            result << word;
    }
    result << pieces.last();
    return result.join(QLatin1Char('+'));
}

QStringList KeyTranslator::parseKeySequence(const QString& text)
{
    QStringList chords;
    QString current;
    // Commas separate chords, but a comma right after "+" is that chord's key, as in "cmd+,". A
    // comma arriving when nothing is pending starts a lone-comma chord, which is pushed without
    // normalising.
    for (const QChar c : text) {
        // A lone "," is a whole chord: "ctrl+a,,b" is ctrl+a, then ",", then b.
        if (current == QLatin1String(",") && c != QLatin1Char(',')) {
            chords << current;
            current = c;
            continue;
        }
        if (c == QLatin1Char(',') && !current.isEmpty() && !current.endsWith(QLatin1Char('+'))) {
            chords << normalizeChord(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        chords << normalizeChord(current);
    return chords;
}

// This builds a Qt shortcut for menus with the reverse of translate's mapping: cmd becomes
// ControlModifier and ctrl becomes MetaModifier. Any other word before the key makes the chord
// unusable as a menu shortcut.
std::optional<QKeyCombination> KeyTranslator::menuKeyEquivalent(const QString& chord)
{
    const QStringList pieces = chord.toLower().split(QLatin1Char('+'), Qt::SkipEmptyParts);
    if (pieces.isEmpty() || pieces.last().isEmpty())
        return std::nullopt;

    Qt::KeyboardModifiers modifiers;
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        const QString& word = pieces.at(i);
        if (word == kCmd)
            modifiers |= Qt::ControlModifier;
        else if (word == kCtrl)
            modifiers |= Qt::MetaModifier;
        else if (word == kOpt)
            modifiers |= Qt::AltModifier;
        else if (word == kShift)
            modifiers |= Qt::ShiftModifier;
        else
            return std::nullopt;
    }

    const QString& key = pieces.last();
    const QList<uint> scalars = key.toUcs4();
    // A single code point is upper-cased because Qt's letter key codes are the upper-case letters,
    // so "a" gives Key_A.
    if (scalars.size() == 1) {
        const char32_t upper = QChar::toUpper(char32_t(scalars.first()));
        return QKeyCombination(modifiers, Qt::Key(upper));
    }
    if (key.size() >= 2 && key.startsWith(QLatin1Char('f'))) {
        bool ok = false;
        const int number = key.mid(1).toInt(&ok);
        // Only "f1" to "f19", with a digit right after the f, become function keys; other words
        // starting with f fall through.
        if (ok && key.at(1).isDigit() && number >= 1 && number <= 19)
            return QKeyCombination(modifiers, Qt::Key(Qt::Key_F1 + number - 1));
    }
    // Of the named keys, only these four get a menu shortcut; arrows, home and the rest give
    // nullopt.
    if (key == QLatin1String("escape"))
        return QKeyCombination(modifiers, Qt::Key_Escape);
    if (key == QLatin1String("return"))
        return QKeyCombination(modifiers, Qt::Key_Return);
    if (key == QLatin1String("tab"))
        return QKeyCombination(modifiers, Qt::Key_Tab);
    if (key == QLatin1String("space"))
        return QKeyCombination(modifiers, Qt::Key_Space);
    return std::nullopt;
}

QKeySequence KeyTranslator::menuKeySequence(const QString& chord)
{
    const std::optional<QKeyCombination> combination = menuKeyEquivalent(chord);
    // A chord with no menu equivalent gives an empty QKeySequence, which carries no shortcut.
    return combination ? QKeySequence(*combination) : QKeySequence();
}
