// Find and replace inside one text: the searching, the replacement templates
// and the line ranges behind the pane's find-next, replace, replace-all and
// go-to-line. Plain functions over the text and its selection; the pane
// selects, scrolls and edits with the results.
#pragma once

#include "highlighting/TextRange.h"
#include "text/TextBlocks.h"

#include <QList>
#include <QRegularExpression>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>

// The outcome the find bar reports: its numbers are the ones the workspace
// turns into status messages.
enum class FindResult {
    found = 0, // a match was found (and is to be selected)
    noMatch = 1, // the query is empty or nothing matched
    invalidExpression = 2, // the query is not a valid regular expression
    // The engine gave up on this text (its match or recursion limit): not an
    // answer about the text, so nothing may be concluded or changed from it.
    tooComplex = 3,
};

struct FindQuery {
    QString query;
    bool isRegex = false;
    bool caseSensitive = false;
    bool operator==(const FindQuery&) const = default;
};

// One replacement in a text: `range` of the original text becomes `text`.
struct FindReplaceEdit {
    TextRange range;
    QString text;
    bool operator==(const FindReplaceEdit&) const = default;
};

namespace findreplace
{

// The expression for a query: the query escaped unless it is a regular
// expression, case-insensitive unless asked otherwise, always with Unicode
// properties (so \w, \b and \d know every script), and with "." and "$"
// treating CR, CRLF, NEL, LS and PS as line ends like LF.
struct CompiledQuery {
    FindResult status = FindResult::noMatch; // found means the expression is usable
    QRegularExpression expression;
};
CompiledQuery compileQuery(const FindQuery& query);

// Whether a search of the query started anywhere in a text (a window, a
// slice, a run of lines) finds there what the search of the whole text
// finds. Not so for expressions with \G (which holds where a search starts),
// \K (a match reported past where it began) or a verb such as (*COMMIT) or
// (*SKIP) (which ends or steers the whole search): those are searched whole.
bool searchableInPieces(const FindQuery& query);

// The matches of a text are those of one search of the whole of it, from
// its start (as replace-all and project find see them); find-next takes the
// first non-empty one that starts at or after the end of `selection`, else
// the first in the whole text (the search wraps). result is found with its range,
// or noMatch / invalidExpression / tooComplex with an empty range. An engine
// failure before the end of the text is tooComplex, never a wrap or noMatch.
struct FindOutcome {
    FindResult result = FindResult::noMatch;
    TextRange range;
};
FindOutcome findNext(QStringView text, TextRange selection, const FindQuery& query);

// findNext over a text in blocks, as a worker runs it on a snapshot. Below
// the length searched in slices a literal query is matched in one contiguous
// subject (a view, or a copy of a few MB when it spans blocks); above it, it
// is looked for a window at a time, matching case or not. A regular
// expression that stays within lines (staysWithinLines) is matched a window
// of whole lines at a time, whatever the text's length; one that may span
// lines is matched in the whole text, assembled here (shared, not copied,
// while the text is still the one string it was read as). A set `cancelled`
// makes the search give up between windows; its outcome is then noMatch and
// means nothing.
FindOutcome findNext(const TextBlocks& text, TextRange selection, const FindQuery& query,
    const std::atomic<bool>* cancelled = nullptr);

// Whether no match of the regular expression `pattern`, look-arounds
// included, can take in or look across a line break, and its anchors mean
// the same in a run of whole lines as in the whole text: then a match found
// in such a run is the one the whole text gives. Read from the pattern's
// syntax and cautious: false for anything it does not know to be safe
// (\s, negated classes, "(?s)", "^" and "$" without a leading "(?m)", …).
bool staysWithinLines(QStringView pattern);

// The first start of `needle` lying wholly in [from, to), or -1; read a
// window at a time, so a hit across a block edge is found and no more than
// two windows are copied.
qsizetype indexIn(const TextBlocks& text, QStringView needle, qsizetype from, qsizetype to);

namespace detail
{
// findNext over a text searched in slices of `sliceLength` units on several
// threads (what findNext does for long texts), for tests with short slices.
FindOutcome findNextInSlices(
    QStringView text, TextRange selection, const FindQuery& query, qsizetype sliceLength);
// findNext of a regular expression that stays within lines, matched in
// runs of whole lines of about `windowLength` units, for tests with short
// runs.
FindOutcome findNextInLineWindows(const TextBlocks& text, TextRange selection, const FindQuery& query,
    qsizetype windowLength, const std::atomic<bool>* cancelled = nullptr);
} // namespace detail

// When `selection` is exactly one match of the query, the text that replaces
// it (the template expanded for regular expressions, `replacement` as typed
// otherwise); nothing when it is not, or the query is empty or invalid.
std::optional<QString> replacementForSelection(
    QStringView text, TextRange selection, const FindQuery& query, const QString& replacement);

// Every non-empty match of the query replaced, as edits in text order. The
// pane applies them as one undoable step. When the engine fails anywhere in
// the text the result is tooComplex with no edits: a partial replace-all
// would look like a complete one.
struct ReplaceAllOutcome {
    FindResult result = FindResult::noMatch; // found when at least one match was replaced
    QList<FindReplaceEdit> edits;
};
ReplaceAllOutcome replaceAll(QStringView text, const FindQuery& query, const QString& replacement);

// replaceAll over a text in blocks that is never assembled whole: when every
// match of the query stays within lines (a literal without a line break, or
// a regular expression for which staysWithinLines holds), runs of whole lines
// of about `windowLength` units are matched one at a time, and each is handed
// to `take` with its edits (ranges in the whole text, in text order) as soon
// as it is done. The result is found when any run had a match, tooComplex
// when the engine failed in any (runs before it were handed on all the same),
// nothing (with nothing handed on) when the query's matches may span lines.
using ReplacedLineWindow
    = std::function<void(qsizetype windowStart, QStringView window, const QList<FindReplaceEdit>& edits)>;
std::optional<FindResult> replaceAllInLineWindows(const TextBlocks& text, const FindQuery& query,
    const QString& replacement, qsizetype windowLength, const ReplacedLineWindow& take);

// The text with non-overlapping `edits` (in text order) applied.
QString applyEdits(QStringView text, const QList<FindReplaceEdit>& edits);

// A replacement template expanded for a match: "$n" is capture group n (as
// many digits as the expression's group count has, a group that did not take
// part giving nothing), "${name}" a named group, a backslash takes the next
// character literally; any other "$" is itself.
QString expandReplacementTemplate(QStringView replacementTemplate, const QRegularExpressionMatch& match);

// Lines end at a line break (LineBreaks.h), CR LF being one; a line's range
// includes its break.
// The whole line holding `position` (clamped into the text), with its break.
TextRange lineRangeAt(QStringView text, qsizetype position);
TextRange lineRangeAt(const TextBlocks& text, qsizetype position);
// The range of 1-based line `number` with its break: numbers below 2 give the
// first line, numbers past the end the line at the end of the text (empty at
// the end when the text ends with a line break).
TextRange rangeOfLine(QStringView text, int number);
// rangeOfLine without the line's trailing CR and LF units (empty at the
// line's start for an empty line): what selecting a line by number selects.
TextRange rangeOfLineWithoutBreak(QStringView text, int number);
// The 1-based number of the line holding `location` (clamped into the text).
int lineNumberAt(QStringView text, qsizetype location);

} // namespace findreplace
