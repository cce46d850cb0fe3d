// Replacing matches: the selected match, every match of a text (whole or a
// run of lines at a time), and the replacement templates (see
// FindOperations.h).
#include "editor/find/FindOperations.h"

#include "editor/find/LineRanges.h"
#include "editor/find/ReplacementTemplate.h"
#include "editor/find/SearchSubject.h"
#include "settings/LineBreaks.h"

namespace findreplace
{

// Returns the text to put in place of the selection only when the query's match anchored at the
// selection's start covers exactly the selection. It returns nothing when the query does not
// compile, the selection is empty or out of the text, or the match differs. A regex query expands
// the template with that match; a literal query gives the replacement unchanged.
std::optional<QString> replacementForSelection(
    QStringView text, TextRange selection, const FindQuery& query, const QString& replacement)
{
    const CompiledQuery compiled = compileQuery(query);
    if (compiled.status != FindResult::found)
        return std::nullopt;
    if (selection.length < 1 || selection.location < 0 || selection.end() > text.size())
        return std::nullopt;
    // Matched in the whole text at the selection, so that what find-next
    // selected is always found again, context and all.
    const auto matchAtSelection = [&](QStringView subject) {
        return compiled.expression.match(subject, selection.location, QRegularExpression::NormalMatch,
            QRegularExpression::AnchorAtOffsetMatchOption);
    };
    QRegularExpressionMatch match = matchAtSelection(text);
    QString repaired; // outlives `match`, which refers to its subject
    // The repaired copy is tried only after the plain match fails. U+FFFD takes each lone half one
    // unit for one, so the selection's offsets hold in the copy too.
    if (!match.hasMatch() && hasLoneSurrogate(text)) {
        repaired = withoutLoneSurrogates(text);
        match = matchAtSelection(repaired);
    }
    // A match of another length is refused: a selection {4, 3} with a match {4, 5} gives nothing.
    if (!match.hasMatch() || match.capturedStart(0) != selection.location
        || match.capturedLength(0) != selection.length)
        return std::nullopt;
    return query.isRegex ? expandReplacementTemplate(replacement, match) : replacement;
}

// Collects one edit per non-empty match, in text order, with offsets valid in `text` because the
// repaired subject keeps every position.
ReplaceAllOutcome replaceAll(QStringView text, const FindQuery& query, const QString& replacement)
{
    const CompiledQuery compiled = compileQuery(query);
    if (compiled.status != FindResult::found)
        return {compiled.status, {}};
    QString storage;
    const QStringView subject = matchableSubject(text, storage);
    ReplaceAllOutcome outcome;
    QRegularExpressionMatchIterator it = compiled.expression.globalMatch(subject);
    std::optional<TextRange> last;
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        last = TextRange {match.capturedStart(0), match.capturedLength(0)};
        // Empty matches give no edit but stay in `last`, so an empty match at the very end can be
        // told from an engine failure.
        if (last->length == 0)
            continue;
        outcome.edits.append(
            {*last, query.isRegex ? expandReplacementTemplate(replacement, match) : replacement});
    }
    // On failure every edit is dropped, so no part of the text is replaced.
    if (endedByEngineFailure(it, last, subject.size()))
        return {FindResult::tooComplex, {}};
    outcome.result = outcome.edits.isEmpty() ? FindResult::noMatch : FindResult::found;
    return outcome;
}

// Gives nothing when a match could cross a line break (a literal holding a break, or a regex
// `staysWithinLines` rejects), leaving the caller to search the whole text. Otherwise it hands
// each window of whole lines to `take` with that window's edits, shifted to whole-text offsets.
std::optional<FindResult> replaceAllInLineWindows(const TextBlocks& text, const FindQuery& query,
    const QString& replacement, qsizetype windowLength, const ReplacedLineWindow& take)
{
    const bool withinLines = query.isRegex
        ? staysWithinLines(query.query)
        : std::none_of(query.query.cbegin(), query.query.cend(), [](QChar c) { return isLineBreak(c); });
    if (!withinLines)
        return std::nullopt;
    const CompiledQuery compiled = compileQuery(query);
    if (compiled.status != FindResult::found)
        return compiled.status;
    // Every window starts at a line start and ends past a line break, so the
    // matches (and what their look-arounds see) are those of the whole text.
    bool found = false;
    QString scratch;
    QList<FindReplaceEdit> edits;
    for (qsizetype windowStart = 0; windowStart < text.size();) {
        // A length below 1 counts as 1. With `windowStart` 0 and `windowLength` 100, the window
        // ends just past the first break at or after unit 99, or at the text's end.
        const qsizetype windowEnd
            = pastLineBreakFrom(text, windowStart + std::max<qsizetype>(windowLength, 1) - 1);
        const QStringView window = text.view(windowStart, windowEnd - windowStart, scratch);
        QString repaired;
        const QStringView subject = matchableSubject(window, repaired);
        QRegularExpressionMatchIterator it = compiled.expression.globalMatch(subject);
        std::optional<TextRange> last;
        // Cleared per window, so `take` gets only this window's edits, and it is called even when
        // there are none.
        edits.clear();
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            last = TextRange {match.capturedStart(0), match.capturedLength(0)};
            if (last->length == 0)
                continue;
            edits.append({{windowStart + last->location, last->length},
                query.isRegex ? expandReplacementTemplate(replacement, match) : replacement});
        }
        // Windows already handed to `take` stay handed when a later one fails.
        if (endedByEngineFailure(it, last, subject.size()))
            return FindResult::tooComplex;
        found = found || !edits.isEmpty();
        take(windowStart, window, edits);
        windowStart = windowEnd;
    }
    return found ? FindResult::found : FindResult::noMatch;
}

// Edits are read in list order, each clamped to the text; one starting before the previous edit's
// end is skipped. For "abcdef" with {1, 2, "X"} then {2, 2, "Y"}, the result is "aXdef".
QString applyEdits(QStringView text, const QList<FindReplaceEdit>& edits)
{
    QString result;
    qsizetype reserve = text.size();
    for (const FindReplaceEdit& edit : edits)
        reserve += edit.text.size() - edit.range.length;
    // Edits that shrink the text can make the estimate negative, hence the floor at 0.
    result.reserve(std::max<qsizetype>(reserve, 0));
    qsizetype position = 0;
    for (const FindReplaceEdit& edit : edits) {
        const TextRange range = edit.range.clamped(text.size());
        if (range.location < position)
            continue; // overlapping edits are not ours to merge
        result.append(text.mid(position, range.location - position));
        result.append(edit.text);
        position = range.end();
    }
    result.append(text.mid(position));
    return result;
}

QString expandReplacementTemplate(QStringView replacementTemplate, const QRegularExpressionMatch& match)
{
    QString result;
    readReplacementTemplate(
        replacementTemplate, match.regularExpression().captureCount(),
        [&](QStringView name) {
            // A missing name gives -1, which the template reader takes as no group, so "${name}"
            // stays literal.
            return int(match.regularExpression().namedCaptureGroups().indexOf(name.toString()));
        },
        [&](QChar c) { result.append(c); }, [&](int group) { result.append(match.capturedView(group)); });
    return result;
}

} // namespace findreplace
