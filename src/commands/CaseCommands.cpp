// Letter-case commands: identifiers from words, and upper, lower and
// capitalised forms of a character, a word or the selection.
#include "commands/EditingCommands.h"
#include "commands/EditingSupport.h"
#include "commands/WordScanning.h"
#include "text/GraphemeClusters.h"

#include <QRegularExpression>

namespace editing
{

namespace
{

// The length of the first user-perceived character.
qsizetype firstCharacterLength(const QString& text)
{
    // Measuring from offset 0, the next grapheme boundary equals the length of the first
    // character. A base letter with combining marks, or a surrogate pair, counts as one.
    return graphemes::nextBoundary(QStringView(text), 0);
}

// Uppercases the first user-perceived character whole and lowercases the rest, e.g. "hELLO" gives
// "Hello". Only the first character of the whole text is raised, so "hello WORLD" gives "Hello
// world".
QString capitalised(const QString& text)
{
    const qsizetype first = firstCharacterLength(text);
    return text.first(first).toUpper() + text.sliced(first).toLower();
}

// A range of the text with its case changed as one edit, never splitting a
// character.
struct CaseChange {
    TextRange range;
    QString text;
};

// The range is widened before the text is read, so the replacement covers exactly the widened
// range. Case mapping never sees half a surrogate pair or a mark torn from its base letter.
CaseChange caseChange(TextRange range, const TextBlocks& text, CaseMode mode)
{
    const TextRange whole = widenedToWholeCharacters(range, text);
    return {whole, changedCase(text.mid(whole.location, whole.length), mode)};
}

} // namespace

// Capitalise treats the text as a single piece, so only its very first character is raised. The
// final return is reached only for a mode value outside the three listed.
QString changedCase(const QString& text, CaseMode mode)
{
    switch (mode) {
    case CaseMode::Upper:
        return text.toUpper();
    case CaseMode::Lower:
        return text.toLower();
    case CaseMode::Capitalise:
        return capitalised(text);
    }
    return text;
}

// Splits on runs of Unicode whitespace and drops empty pieces, so leading, trailing or repeated
// blanks add nothing. For example, "foo  bar baz" gives "fooBarBaz", or "FooBarBaz" with
// capitalizeFirst. Text made only of blanks gives an empty string, which callers treat as nothing
// to change.
QString camelCasedText(const QString& text, bool capitalizeFirst)
{
    const QStringList pieces = text.split(
        QRegularExpression(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption),
        Qt::SkipEmptyParts);
    QString result;
    for (qsizetype i = 0; i < pieces.size(); ++i)
        result += (i > 0 || capitalizeFirst) ? capitalised(pieces.at(i)) : pieces.at(i).toLower();
    return result;
}

EditPlan camelCase(const EditorState& state, qint64 words, bool capitalizeFirst)
{
    // The last `words` words before a location, joined into one identifier.
    const auto joinedBefore = [&](qsizetype location) {
        const TextRange range
            = widenedToWholeCharacters(wordsRangeBeforeLocation(words, location, state.text), state.text);
        return CaseChange {
            range, camelCasedText(state.text.mid(range.location, range.length), capitalizeFirst)};
    };
    if (state.usesCursorPath()) {
        // Each cursor joins the words before it and ends up right after the new identifier. The
        // identifier is usually shorter than the text it replaces, because the blanks are removed.
        return editAtEveryCursor(state, [&](qsizetype location) {
            const CaseChange change = joinedBefore(location);
            // Blanks with no word before them stay, as they do at a lone caret.
            if (change.range.isEmpty() || change.text.isEmpty())
                return keepCursor(location);
            return CursorEdit {change.range, change.text, change.range.location + change.text.size(), false};
        });
    }
    // With one caret and nothing to join, the plan changes no text. It still drops any secondary
    // cursors.
    const CaseChange change = joinedBefore(state.primaryLocation());
    if (change.range.isEmpty() || change.text.isEmpty()) {
        EditPlan plan;
        plan.clearsSecondaryCursors = state.hasSecondaryCursors();
        return plan;
    }
    return EditPlan::replace(change.range, change.text);
}

EditPlan changeCharacterCase(const EditorState& state, CaseMode mode)
{
    const auto characterAt = [&](qsizetype location) {
        // A high surrogate followed by its low surrogate is taken as two code units, so the
        // widening in caseChange starts from a whole code point.
        const qsizetype length = location + 1 < state.text.size() && state.text.at(location).isHighSurrogate()
                && state.text.at(location + 1).isLowSurrogate()
            ? 2
            : 1;
        return caseChange({location, length}, state.text, mode);
    };
    if (state.usesCursorPath()) {
        return editAtEveryCursor(state, [&](qsizetype location) {
            // A cursor at the end of the text has no character after it, so it is kept unchanged.
            if (location >= state.text.size())
                return keepCursor(location);
            const CaseChange change = characterAt(location);
            // The cursor stays where it was instead of stepping past the changed character.
            return CursorEdit {change.range, change.text, location, false};
        });
    }
    // Only the character at the start of the selection changes. The selection itself is passed
    // back unchanged, so it is restored after the edit.
    const TextRange selection = state.clampedSelection();
    if (selection.location >= state.text.size()) {
        EditPlan plan;
        plan.clearsSecondaryCursors = state.hasSecondaryCursors();
        return plan;
    }
    const CaseChange change = characterAt(selection.location);
    return EditPlan::replace(change.range, change.text, selection);
}

EditPlan changePreviousWordCase(const EditorState& state, CaseMode mode)
{
    if (state.usesCursorPath()) {
        return editAtEveryCursor(state, [&](qsizetype location) {
            // Takes exactly one word before the cursor. Afterwards the caret goes to the end of
            // the changed word, whose length may differ from the original.
            const CaseChange change
                = caseChange(wordsRangeBeforeLocation(1, location, state.text), state.text, mode);
            if (change.range.isEmpty())
                return keepCursor(location);
            return CursorEdit {change.range, change.text, change.range.location + change.text.size(), false};
        });
    }
    const CaseChange change
        = caseChange(wordsRangeBeforeLocation(1, state.primaryLocation(), state.text), state.text, mode);
    if (change.range.isEmpty()) {
        EditPlan plan;
        plan.clearsSecondaryCursors = state.hasSecondaryCursors();
        return plan;
    }
    return EditPlan::replace(change.range, change.text);
}

EditPlan changeWordCase(const EditorState& state, CaseMode mode)
{
    if (state.usesCursorPath()) {
        return editAtEveryCursor(state, [&](qsizetype location) {
            // Uses the word under each cursor, not the word before it. The cursor keeps its
            // location.
            const CaseChange change = caseChange(wordRangeAtLocation(location, state.text), state.text, mode);
            if (change.range.isEmpty())
                return keepCursor(location);
            return CursorEdit {change.range, change.text, location, false};
        });
    }
    const TextRange selection = state.clampedSelection();
    // A non-empty selection changes as a whole. It stays selected over the new text, using the new
    // text's length because case mapping can change it.
    if (!selection.isEmpty()) {
        const CaseChange change = caseChange(selection, state.text, mode);
        return EditPlan::replace(
            change.range, change.text, TextRange {change.range.location, change.text.size()});
    }
    const CaseChange change
        = caseChange(wordRangeAtLocation(selection.location, state.text), state.text, mode);
    // With no word at the caret, nothing changes at all; unlike the other commands, secondary
    // cursors are not dropped here.
    if (change.range.isEmpty())
        return EditPlan::none();
    return EditPlan::replace(change.range, change.text, TextRange {selection.location, 0});
}

} // namespace editing
