// The terminal's key commands and shell-line word editing (see
// TerminalKeyCommands.h).
#include "terminal/TerminalKeyCommands.h"

#include "commands/EditingCommands.h"
#include "commands/WordScanning.h"
#include "settings/KeyBindingValues.h"
#include "terminal/TerminalCharacters.h"
#include "terminal/TerminalEmulator.h"
#include "terminal/TerminalGridKeys.h"
#include "text/GraphemeClusters.h"

#include <algorithm>
#include <string>

namespace
{

// Joins the characters of cells [from, to) into a string, skipping any cell marked as the right
// half of a wide character so that each wide character appears once.
QString cellText(const TerminalRow& cells, qsizetype from, qsizetype to)
{
    std::u32string scalars;
    for (qsizetype i = from; i < to; ++i) {
        if (!cells[size_t(i)].isWideRight())
            appendTerminalCharacter(scalars, cells[size_t(i)].character);
    }
    return QString::fromUcs4(scalars.data(), qsizetype(scalars.size()));
}

// A Type keystroke of `count` delete bytes followed by `text`; the forward flag is unused for this
// kind.
ShellLineKeystrokes typing(int count, const QString& text = {})
{
    return {ShellLineKeystrokes::Kind::Type, count, text, true};
}

// Types nothing and deletes one time for each grapheme cluster in the range's text, so a letter
// followed by a combining accent counts 1, not 2.
ShellLineKeystrokes deletingRange(TextRange range, const QString& prefix)
{
    return typing(graphemeCount(QStringView(prefix).mid(range.location, range.length)));
}

} // namespace

bool isTerminalWordCommand(const QString& name)
{
    // Built once, on the first call.
    static const QStringList kNames {QStringLiteral("eraseWord"), QStringLiteral("eraseFullWord"),
        QStringLiteral("strip"), QStringLiteral("camelCase"), QStringLiteral("typeCase"),
        QStringLiteral("titleCase"), QStringLiteral("skipWord")};
    return kNames.contains(name);
}

bool isTerminalCommand(const QString& name)
{
    static const QStringList kNames {QStringLiteral("nextView"), QStringLiteral("previousView"),
        QStringLiteral("newTerminalTab"), QStringLiteral("closeFile"), QStringLiteral("editor1"),
        QStringLiteral("editor2"), QStringLiteral("editor3"), QStringLiteral("editor4")};
    // The word commands count as terminal commands too, so a word-command binding also keeps its
    // key from the shell.
    return kNames.contains(name) || isTerminalWordCommand(name);
}

std::optional<EditorCommand> terminalCommandForKey(const KeyPress& press, const QVariantMap& keymap)
{
    const std::optional<QString> chord = KeyTranslator::translate(press);
    // An untranslatable key or an empty keymap leaves the key to the shell.
    if (!chord || keymap.isEmpty())
        return std::nullopt;
    QStringList candidates {*chord};
    if (press.modifiers & Qt::ControlModifier) {
        // Control alone sends control characters to the shell; the
        // terminal's "cmd" commands are reached with Control and Shift. A key
        // of the control table sends its control character with Shift too
        // (Control-@ is Control+Shift+2), so only a binding of that exact
        // chord takes it from the program.
        if (!(press.modifiers & Qt::ShiftModifier))
            return std::nullopt;
        if (!isControlTableKey(press.key))
            candidates << QString(*chord).replace(QStringLiteral("cmd+shift+"), QStringLiteral("cmd+"));
    }
    // The exact chord is tried first: with "cmd+shift+t" bound only to commands the terminal does
    // not know, "cmd+t" is tried next. Within one binding, the first command the terminal knows
    // wins and the rest are skipped.
    for (const QString& candidate : candidates) {
        const auto binding = keymap.constFind(candidate);
        if (binding == keymap.cend())
            continue;
        for (const EditorCommand& command : parseKeymapValue(*binding)) {
            if (isTerminalCommand(command.name))
                return command;
        }
    }
    return std::nullopt;
}

ShellInputLine shellInputLine(const TerminalEmulator& emulator)
{
    // Outside the alternate screen, lineCells counts the scrollback rows first, so the shown
    // cursor row is offset by scrollbackCount.
    const int base = emulator.usingAlternateScreen() ? 0 : emulator.scrollbackCount();
    const TerminalRow& cells = emulator.lineCells(base + emulator.cursorY());
    const qsizetype count = qsizetype(cells.size());
    // A cursor past the row's end, e.g. column 90 on an 80-cell row, gives all 80 cells as prefix
    // and an empty suffix.
    const qsizetype column = std::clamp<qsizetype>(emulator.cursorX(), 0, count);
    return {cellText(cells, 0, column), cellText(cells, column, count)};
}

std::optional<ShellLineKeystrokes> shellLineKeystrokes(
    const QString& name, const QVariantMap& arguments, const ShellInputLine& line)
{
    const QString& prefix = line.prefix;
    // The scanners read a block text; this one shares the prefix's buffer.
    const TextBlocks prefixText(prefix);
    // The cursor sits at the prefix's end, measured in UTF-16 units as the scanners expect.
    const qsizetype cursor = prefix.size();

    if (name == QLatin1String("eraseWord"))
        return deletingRange(subwordRangeBeforeLocation(cursor, prefixText), prefix);
    if (name == QLatin1String("eraseFullWord"))
        return deletingRange(wordsRangeBeforeLocation(1, cursor, prefixText), prefix);

    if (name == QLatin1String("camelCase") || name == QLatin1String("typeCase")
        || name == QLatin1String("titleCase")) {
        // The number of words to recase defaults to 2 when the argument is missing.
        const qint64 words = integerArgument(QStringLiteral("words"), arguments).value_or(2);
        const TextRange range = wordsRangeBeforeLocation(words, cursor, prefixText);
        // No words before the cursor gives a count of 0 with no text, which sends nothing.
        if (range.isEmpty())
            return typing(0);
        const QString text = prefix.mid(range.location, range.length);
        // Deletes the words' grapheme clusters and types the recased text; the flag is true for
        // typeCase and titleCase.
        return typing(graphemeCount(text), editing::camelCasedText(text, name != QLatin1String("camelCase")));
    }

    if (name == QLatin1String("strip")) {
        const CursorEdit edit = editing::stripEdit(cursor, prefixText);
        if (edit.range.isEmpty())
            return typing(0);
        // Everything from the range to the cursor is deleted and typed again.
        const QStringView retyped = QStringView(prefix).mid(edit.range.location);
        // The text after the range is typed again after the replacement because the delete bytes
        // also remove it.
        return typing(graphemeCount(retyped), edit.replacement + prefix.mid(edit.range.end()));
    }

    if (name == QLatin1String("skipWord")) {
        const bool forward = boolArgument(QStringLiteral("forward"), arguments).value_or(true);
        if (forward) {
            QString suffix = line.suffix;
            // The suffix runs to the row's end, so its trailing blank cells are trimmed before
            // scanning for the next word.
            while (suffix.endsWith(QLatin1Char(' ')))
                suffix.chop(1);
            const QString text = prefix + suffix;
            const qsizetype target = locationAfterSkippingWord(cursor, true, TextBlocks(text));
            const int moves
                = graphemeCount(QStringView(text).mid(cursor, std::max<qsizetype>(target - cursor, 0)));
            return ShellLineKeystrokes {ShellLineKeystrokes::Kind::MoveCursor, moves, {}, true};
        }
        // Clamped to the cursor, so the move count is never negative; the count is the grapheme
        // clusters from the target to the prefix's end.
        const qsizetype target = std::min(locationAfterSkippingWord(cursor, false, prefixText), cursor);
        return ShellLineKeystrokes {
            ShellLineKeystrokes::Kind::MoveCursor, graphemeCount(QStringView(prefix).mid(target)), {}, false};
    }
    return std::nullopt;
}

QByteArray backspacesAndTextBytes(int count, const QString& text)
{
    // Only a count below 1 with empty text sends nothing. A negative count with text sends just
    // the text, e.g. count 2 and "Ab" give 7F 7F 41 62.
    if (count < 1 && text.isEmpty())
        return {};
    return QByteArray(std::max(count, 0), '\x7f') + text.toUtf8();
}

QByteArray cursorMoveBytes(int count, bool forward, bool applicationCursorKeys)
{
    if (count < 1)
        return {};
    // Normal mode uses ESC [ and application cursor-key mode uses ESC O; with 'C' or 'D' that is
    // three bytes per move. For example, 3 moves backward in normal mode give ESC [ D three times.
    QByteArray sequence(applicationCursorKeys ? "\x1bO" : "\x1b[");
    sequence += forward ? 'C' : 'D';
    return sequence.repeated(count);
}

int graphemeCount(QStringView text)
{
    int count = 0;
    // Steps from one cluster boundary to the next, counting each step, so an empty text gives 0.
    for (qsizetype at = 0; at < text.size(); at = graphemes::nextBoundary(text, at))
        ++count;
    return count;
}
