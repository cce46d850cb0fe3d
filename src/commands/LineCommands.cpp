// Line editing: new lines with auto-indent, indent, unindent, duplicate,
// comment toggling and line sorting.
#include "commands/EditingCommands.h"
#include "commands/EditingSupport.h"
#include "commands/WordScanning.h"

#include <algorithm>

namespace editing
{

namespace
{

// Upper limit for one indentation step, so a tab-width preference of any size still gives a unit
// of 1 to 256 spaces.
constexpr qsizetype kMaxIndentWidth = 256;

// True for an empty line and for a line of only tabs and Unicode space separators, which include
// the no-break space; other whitespace, such as a form feed, counts as content.
bool isBlankLine(QStringView line)
{
    // A CR left by a CR LF break is part of the break, not of the content.
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return std::all_of(line.begin(), line.end(),
        [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; });
}

// Takes away one indentation step from a line's text: `width` spaces when the line starts with at
// least that many, else one leading tab or space. For example, with width 4, "      x" becomes "
// x", "  x" becomes " x" and "\tx" becomes "x". A line with no leading blank is returned as it is.
QString unindentedLine(const QString& line, qsizetype width)
{
    qsizetype spaces = 0;
    while (spaces < line.size() && line.at(spaces) == QLatin1Char(' '))
        ++spaces;
    if (spaces >= width)
        return line.mid(width);
    if (line.startsWith(QLatin1Char('\t')) || line.startsWith(QLatin1Char(' ')))
        return line.mid(1);
    return line;
}

} // namespace

// Clamps the tab width to 1...256: 0 or a negative value gives 1, and 1000 gives 256.
qsizetype indentWidth(qint64 tabWidth)
{
    return qsizetype(std::clamp<qint64>(tabWidth, 1, kMaxIndentWidth));
}

// Builds the text that a new line inserts at `location`: a line feed, then indentation. The
// location is clamped into the text first, so any value is accepted.
QString newLineText(qsizetype location, const TextBlocks& text, const QString& languageId, qint64 tabWidth)
{
    const qsizetype loc = clampToText(location, text);
    const TextRange line = lineRangeAtLocation(loc, text);
    // Plain text copies the indentation of the nearest non-blank line, so a break made on an empty
    // line keeps the level around it.
    if (languageId == QLatin1String("text"))
        return QLatin1Char('\n') + indentationOfNearestNonBlankLine(line, text);

    // Other languages start from the caret line's own indentation. Only text before the caret is
    // looked at, and the backward scan stops at the line start. For example, with the caret after
    // "  if (x) {" and tab width 4, the result is "\n" followed by six spaces.
    const QString indentation = lineIndentation(line, text);
    // The last non-blank unit before the caret on its line opens a block.
    qsizetype lastContent = loc;
    while (lastContent > line.location && text.at(lastContent - 1).isSpace())
        --lastContent;
    static const QString kOpeners = QStringLiteral("{[(:");
    if (lastContent > line.location && kOpeners.contains(text.at(lastContent - 1)))
        return QLatin1Char('\n') + indentation + QString(indentWidth(tabWidth), QLatin1Char(' '));
    return QLatin1Char('\n') + indentation;
}

// With several cursors, each one gets its own newline text, inserted at that cursor without
// replacing anything. With one selection, the text is computed at the selection start and replaces
// the whole selection.
EditPlan newLine(const EditorState& state, const QString& languageId, qint64 tabWidth)
{
    if (state.usesCursorPath()) {
        return editAtEveryCursor(state, [&](qsizetype location) {
            return CursorEdit {
                {location, 0}, newLineText(location, state.text, languageId, tabWidth), {}, false};
        });
    }
    const TextRange selection = state.clampedSelection();
    return EditPlan::replace(selection, newLineText(selection.location, state.text, languageId, tabWidth));
}

// With a selection, every line of the selected block gets one unit in front, blank lines included.
// With only carets, the unit goes at the start of each caret's line, and each caret moves right by
// the unit's size.
EditPlan indent(const EditorState& state, qint64 tabWidth)
{
    const QString unit(indentWidth(tabWidth), QLatin1Char(' '));
    const TextRange selection = state.clampedSelection();
    if (!selection.isEmpty()) {
        const LineBlock block = lineBlock(state);
        QStringList lines = block.lines;
        for (QString& line : lines)
            line.prepend(unit);
        return replaceBlock(block, lines);
    }
    if (state.usesCursorPath()) {
        // Line starts already indented: a second cursor on the same line keeps its place instead
        // of indenting that line again.
        QSet<qsizetype> handled;
        return editAtEveryCursor(state, [&](qsizetype location) {
            const qsizetype lineStart = lineRangeAtLocation(location, state.text).location;
            if (handled.contains(lineStart))
                return keepCursor(location);
            handled.insert(lineStart);
            return CursorEdit {{lineStart, 0}, unit, location + unit.size(), false};
        });
    }
    const qsizetype caret = selection.location;
    const qsizetype lineStart = lineRangeAtLocation(caret, state.text).location;
    return EditPlan::replace({lineStart, 0}, unit, TextRange {caret + unit.size(), 0});
}

// The span to delete at the start of one line, or none for an empty line, for a start outside the
// text, or for a line that does not begin with a space or tab. A leading run of `width` spaces
// goes whole; a shorter run loses one space. The scan stops at the line end, which is clamped to
// the text. For example, with width 4, "  x" gives a length of 1 and "    x" a length of 4.
std::optional<TextRange> unindentRange(
    qsizetype lineStart, qsizetype lineLength, qsizetype width, const TextBlocks& text)
{
    if (lineLength <= 0 || lineStart < 0 || lineStart >= text.size())
        return std::nullopt;
    const qsizetype lineEnd = lineStart + std::min(lineLength, text.size() - lineStart);
    const QChar first = text.at(lineStart);
    if (first == QLatin1Char(' ')) {
        qsizetype spaces = 0;
        while (
            spaces < width && lineStart + spaces < lineEnd && text.at(lineStart + spaces) == QLatin1Char(' '))
            ++spaces;
        return TextRange {lineStart, spaces == width ? width : 1};
    }
    if (first == QLatin1Char('\t'))
        return TextRange {lineStart, 1};
    return std::nullopt;
}

namespace
{

// Where a cursor stands once `removed` (on its line) is gone.
qsizetype cursorAfterUnindent(qsizetype location, TextRange removed)
{
    // For a removed span {10, 4}, a cursor at 8 or 10 stays put, a cursor at 12 or 14 (inside or
    // at the end) goes to 10, and a cursor at 16 goes to 12.
    if (removed.location >= location)
        return location;
    if (location <= removed.end())
        return removed.location;
    return location - removed.length;
}

} // namespace

// The selection path and the caret path count a step alike, since both take a full width of spaces
// or else one space or tab. Lines with nothing to remove are left alone.
EditPlan unindent(const EditorState& state, qint64 tabWidth)
{
    const qsizetype width = indentWidth(tabWidth);
    const TextRange selection = state.clampedSelection();
    if (!selection.isEmpty()) {
        const LineBlock block = lineBlock(state);
        QStringList lines = block.lines;
        for (QString& line : lines)
            line = unindentedLine(line, width);
        // Nothing to take away: keep the undo history free of empty steps.
        if (lines == block.lines)
            return EditPlan::select({block.range}, state.hasSecondaryCursors());
        return replaceBlock(block, lines);
    }
    if (state.usesCursorPath()) {
        QSet<qsizetype> handled;
        return editAtEveryCursor(state, [&](qsizetype location) {
            const TextRange line = lineRangeAtLocation(location, state.text);
            if (handled.contains(line.location))
                return keepCursor(location);
            handled.insert(line.location);
            const std::optional<TextRange> removed
                = unindentRange(line.location, line.length, width, state.text);
            if (!removed)
                return keepCursor(location);
            return CursorEdit {*removed, {}, cursorAfterUnindent(location, *removed), false};
        });
    }
    // A single caret with nothing to remove on its line gives no edit at all.
    const qsizetype caret = selection.location;
    const TextRange line = lineRangeAtLocation(caret, state.text);
    const std::optional<TextRange> removed = unindentRange(line.location, line.length, width, state.text);
    if (!removed)
        return EditPlan::none();
    return EditPlan::replace(*removed, QString(), TextRange {cursorAfterUnindent(caret, *removed), 0});
}

// Inserts a copy of the cursor's line at that line's start, so the copy lands above the original.
// The cursor moves by the copy's length, which keeps it at the same column in the lower line. A
// line with no line feed, such as the last line, gets one in its copy: "ab" becomes "ab\nab". A
// line already in `handledLineStarts` is left as it is, so several cursors on one line duplicate
// it once.
CursorEdit duplicateLineEdit(qsizetype location, const TextBlocks& text, QSet<qsizetype>& handledLineStarts)
{
    const qsizetype loc = clampToText(location, text);
    const TextRange line = lineRangeAtLocation(loc, text);
    if (handledLineStarts.contains(line.location))
        return keepCursor(loc);
    handledLineStarts.insert(line.location);
    QString lineText = text.mid(line.location, line.length);
    if (!lineText.endsWith(QLatin1Char('\n')))
        lineText.append(QLatin1Char('\n'));
    return CursorEdit {{line.location, 0}, lineText, loc + lineText.size(), false};
}

// A non-empty selection is copied in right after itself, and the copy becomes the selection: a
// selection of {2, 3} inserts at 5 and selects {5, 3}.
EditPlan duplicate(const EditorState& state)
{
    const TextRange selection = state.clampedSelection();
    if (!selection.isEmpty()) {
        const QString copy = state.text.mid(selection.location, selection.length);
        return EditPlan::replace({selection.end(), 0}, copy, TextRange {selection.end(), copy.size()});
    }
    QSet<qsizetype> handled;
    if (state.usesCursorPath()) {
        return editAtEveryCursor(
            state, [&](qsizetype location) { return duplicateLineEdit(location, state.text, handled); });
    }
    // With a fresh, empty set, the caret's line is never skipped here.
    const CursorEdit edit = duplicateLineEdit(selection.location, state.text, handled);
    return EditPlan::replace(
        edit.range, edit.replacement, TextRange {edit.cursorAfterLocation.value_or(0), 0});
}

// Gives the first prefix, in list order, that follows the line's leading indentation. The first
// match wins, not the longest one, so the order of the language's prefixes decides which one is
// taken off.
std::optional<QString> matchingCommentPrefix(QStringView line, const QStringList& prefixes)
{
    const QStringView rest = line.sliced(leadingIndentation(line).size());
    for (const QString& prefix : prefixes) {
        if (!prefix.isEmpty() && rest.startsWith(prefix))
            return prefix;
    }
    return std::nullopt;
}

// Toggles line comments on the selected block. Empty prefixes are dropped, and "//" is used when
// none are left.
EditPlan comment(const EditorState& state, const QStringList& lineComments)
{
    QStringList prefixes;
    for (const QString& prefix : lineComments) {
        if (!prefix.isEmpty())
            prefixes << prefix;
    }
    if (prefixes.isEmpty())
        prefixes << QStringLiteral("//");

    const LineBlock block = lineBlock(state);
    bool allBlank = true;
    bool allCommented = true;
    // Blank lines do not vote. Only the non-blank lines decide whether the block already counts as
    // commented.
    for (const QString& line : block.lines) {
        if (isBlankLine(line))
            continue;
        allBlank = false;
        if (!matchingCommentPrefix(line, prefixes))
            allCommented = false;
    }

    QStringList lines = block.lines;
    // Uncommenting takes place only when at least one line is non-blank and every non-blank line
    // has a prefix. Each such line loses its own prefix plus one following space, and its
    // indentation stays: "  // x" becomes "  x". A block of only blank lines is commented instead.
    if (!allBlank && allCommented) {
        for (QString& line : lines) {
            const std::optional<QString> prefix = matchingCommentPrefix(line, prefixes);
            if (!prefix)
                continue;
            const qsizetype at = leadingIndentation(line).size();
            qsizetype length = prefix->size();
            if (at + length < line.size() && line.at(at + length) == QLatin1Char(' '))
                ++length;
            line.remove(at, length);
        }
    } else {
        // Commenting puts the first prefix and a space at column 0 of every line, before any
        // indentation and on blank lines too. For example, "  x" becomes "//   x".
        for (QString& line : lines)
            line = prefixes.first() + QLatin1Char(' ') + line;
    }
    EditPlan plan = replaceBlock(block, lines);
    // Any secondary cursors are cleared whether the block was commented or uncommented.
    plan.clearsSecondaryCursors = true;
    return plan;
}

// A block of fewer than two lines, or one already in order, gives no replacement. Either way the
// secondary cursors are cleared.
EditPlan sortLines(const EditorState& state)
{
    const LineBlock block = lineBlock(state);
    EditPlan nothing;
    nothing.clearsSecondaryCursors = true;
    if (block.lines.size() < 2)
        return nothing;

    // Plain character order: code points of the canonically composed text.
    // QString's own comparison orders UTF-16 units, which puts characters
    // beyond the Basic Multilingual Plane before U+E000...U+FFFF.
    //
    // The CR of a CR LF break stays at its place in the block: the lines'
    // contents move, their breaks do not. Otherwise sorting the last line of
    // a CR LF file (which has no break) upwards would leave a bare LF above
    // and a stray CR at the end.
    struct Keyed {
        // The line's code points in Normalization Form C, used only for comparing lines.
        std::u32string key;
        // The line as written, without its CR. This is the text that is put back.
        QString content;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(block.lines.size());
    QList<bool> endsWithCr;
    for (const QString& line : block.lines) {
        const bool cr = line.endsWith(QLatin1Char('\r'));
        endsWithCr.append(cr);
        const QString content = cr ? line.chopped(1) : line;
        const QList<uint> scalars = content.normalized(QString::NormalizationForm_C).toUcs4();
        keyed.push_back({std::u32string(scalars.begin(), scalars.end()), content});
    }
    // A stable sort, so lines with equal keys keep their order. Lines that differ only in composed
    // versus decomposed form compare as equal.
    std::stable_sort(
        keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    QStringList lines;
    for (size_t i = 0; i < keyed.size(); ++i)
        lines << (endsWithCr.at(qsizetype(i)) ? keyed[i].content + QLatin1Char('\r') : keyed[i].content);
    if (lines == block.lines)
        return nothing;
    return replaceBlock(block, lines);
}

} // namespace editing
