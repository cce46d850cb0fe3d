// Find and replace over plain text (see FindOperations.h).
#include "editor/FindOperations.h"

#include "editor/ReplacementTemplate.h"

namespace findreplace
{
namespace
{

// PCRE refuses a subject holding a lone surrogate (every match over it fails),
// so such a text is searched as a copy with each lone half replaced by U+FFFD: one
// unit for one, so every position stays the same.
bool hasLoneSurrogate(QStringView text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (!c.isSurrogate())
            continue;
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

QString withoutLoneSurrogates(QStringView text)
{
    QString copy = text.toString();
    const qsizetype n = copy.size();
    QChar* data = copy.data();
    for (qsizetype i = 0; i < n; ++i) {
        if (!data[i].isSurrogate())
            continue;
        if (data[i].isHighSurrogate() && i + 1 < n && data[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        data[i] = QChar::ReplacementCharacter;
    }
    return copy;
}

// A subject PCRE accepts: the text itself, or a repaired copy kept in
// `storage`. Replace-all checks first: a failure part-way would silently
// replace only the matches before the surrogate.
QStringView matchableSubject(QStringView text, QString& storage)
{
    if (!hasLoneSurrogate(text))
        return text;
    storage = withoutLoneSurrogates(text);
    return storage;
}

// Whether a global match ended because the engine failed (match or recursion
// limit, or a subject PCRE refuses) rather than at the end of the matches.
// Qt marks both a failed attempt and the attempt past an empty match at the
// very end as invalid; only the first is a failure.
bool endedByEngineFailure(
    const QRegularExpressionMatchIterator& it, const std::optional<TextRange>& lastMatch, qsizetype subjectSize)
{
    if (it.isValid())
        return false;
    return !(lastMatch && lastMatch->length == 0 && lastMatch->location == subjectSize);
}

// The first non-empty match that starts at or after `from`.
struct MatchSearch {
    std::optional<TextRange> match;
    bool failed = false;
};
MatchSearch firstNonEmptyMatch(const QRegularExpression& expression, QStringView subject, qsizetype from)
{
    QRegularExpressionMatchIterator it = expression.globalMatch(subject, from);
    std::optional<TextRange> last;
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        last = TextRange {match.capturedStart(0), match.capturedLength(0)};
        if (last->length > 0)
            return {last, false};
    }
    return {std::nullopt, endedByEngineFailure(it, last, subject.size())};
}

} // namespace

CompiledQuery compileQuery(const FindQuery& query)
{
    if (query.query.isEmpty())
        return {};
    const QString body = query.isRegex ? query.query : QRegularExpression::escape(query.query);
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (!query.caseSensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    // (*ANY) makes every Unicode line end a newline for ".", "$" and "^".
    QRegularExpression expression(QStringLiteral("(*ANY)") + body, options);
    if (!expression.isValid())
        return {FindResult::invalidExpression, {}};
    expression.optimize();
    return {FindResult::found, expression};
}

FindOutcome findNext(QStringView text, TextRange selection, const FindQuery& query)
{
    const CompiledQuery compiled = compileQuery(query);
    if (compiled.status != FindResult::found)
        return {compiled.status, {}};
    const auto search = [&](QStringView subject) {
        const qsizetype start = std::clamp<qsizetype>(selection.end(), 0, subject.size());
        const MatchSearch forward = firstNonEmptyMatch(compiled.expression, subject, start);
        // A failure after the selection must not turn into a wrap to the top:
        // the matches it hides would be skipped without a word.
        if (forward.match || forward.failed)
            return forward;
        return firstNonEmptyMatch(compiled.expression, subject, 0);
    };
    // A match PCRE reports is sound even beside a lone surrogate, so the text
    // is only checked (and repaired) when nothing was found.
    MatchSearch found = search(text);
    if (!found.match && hasLoneSurrogate(text))
        found = search(withoutLoneSurrogates(text));
    if (found.match)
        return {FindResult::found, *found.match};
    return {found.failed ? FindResult::tooComplex : FindResult::noMatch, {}};
}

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
    if (!match.hasMatch() && hasLoneSurrogate(text)) {
        repaired = withoutLoneSurrogates(text);
        match = matchAtSelection(repaired);
    }
    if (!match.hasMatch() || match.capturedStart(0) != selection.location
        || match.capturedLength(0) != selection.length)
        return std::nullopt;
    return query.isRegex ? expandReplacementTemplate(replacement, match) : replacement;
}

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
        if (last->length == 0)
            continue;
        outcome.edits.append({*last, query.isRegex ? expandReplacementTemplate(replacement, match) : replacement});
    }
    if (endedByEngineFailure(it, last, subject.size()))
        return {FindResult::tooComplex, {}};
    outcome.result = outcome.edits.isEmpty() ? FindResult::noMatch : FindResult::found;
    return outcome;
}

QString applyEdits(QStringView text, const QList<FindReplaceEdit>& edits)
{
    QString result;
    qsizetype reserve = text.size();
    for (const FindReplaceEdit& edit : edits)
        reserve += edit.text.size() - edit.range.length;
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
            return int(match.regularExpression().namedCaptureGroups().indexOf(name.toString()));
        },
        [&](QChar c) { result.append(c); }, [&](int group) { result.append(match.capturedView(group)); });
    return result;
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

namespace
{

// The end of the line that starts at or holds `position`, after its break.
qsizetype lineEnd(QStringView text, qsizetype position)
{
    const qsizetype n = text.size();
    qsizetype end = position;
    while (end < n && !isLineBreak(text[end]))
        ++end;
    if (end >= n)
        return n;
    if (text[end] == QLatin1Char('\r') && end + 1 < n && text[end + 1] == QLatin1Char('\n'))
        return end + 2;
    return end + 1;
}

} // namespace

TextRange lineRangeAt(QStringView text, qsizetype position)
{
    const qsizetype n = text.size();
    const qsizetype at = std::clamp<qsizetype>(position, 0, n);
    qsizetype start = at;
    // The LF of a CRLF belongs to the line its CR ends.
    if (start < n && start > 0 && text[start] == QLatin1Char('\n') && text[start - 1] == QLatin1Char('\r'))
        --start;
    while (start > 0 && !isLineBreak(text[start - 1]))
        --start;
    return {start, lineEnd(text, at) - start};
}

TextRange rangeOfLine(QStringView text, int number)
{
    const qsizetype n = text.size();
    qsizetype position = 0;
    if (n > 0 && number >= 2) {
        int passed = 0;
        do {
            position = lineEnd(text, position);
            ++passed;
        } while (position < n && passed < number - 1);
    }
    const TextRange line = lineRangeAt(text, std::min(n, position));
    return line;
}

TextRange rangeOfLineWithoutBreak(QStringView text, int number)
{
    TextRange range = rangeOfLine(text, number);
    while (range.length > 0
        && (text[range.end() - 1] == QLatin1Char('\n') || text[range.end() - 1] == QLatin1Char('\r')))
        --range.length;
    return range;
}

int lineNumberAt(QStringView text, qsizetype location)
{
    const qsizetype n = text.size();
    const qsizetype at = std::clamp<qsizetype>(location, 0, n);
    int number = 1;
    qsizetype position = 0;
    while (true) {
        const qsizetype end = lineEnd(text, position);
        if (at < end)
            return number;
        if (end >= n) {
            // The empty line after a final break is a line of its own.
            const bool endsWithBreak = end > position && isLineBreak(text[n - 1]);
            return at == n && endsWithBreak ? number + 1 : number;
        }
        position = end;
        ++number;
    }
}

} // namespace findreplace
