// The search engines of find-next: one search of a whole text, slices of a
// long one on several threads, runs of whole lines, and a literal read a
// window at a time (see FindOperations.h).
#include "editor/find/FindOperations.h"

#include "editor/find/LineRanges.h"
#include "editor/find/SearchSubject.h"
#include "editor/find/SliceRegex.h"
#include "editor/find/SlicedSearch.h"

namespace findreplace
{
namespace
{

struct MatchSearch {
    std::optional<TextRange> match;
    bool failed = false;
};

// One search of the whole subject from its start, up to its first non-empty
// match that starts at or after `caret`.
struct WholeTextSearch {
    std::optional<TextRange> atCaret; // that match
    std::optional<TextRange> first; // the search's first non-empty match
    bool failed = false; // the engine gave up before `atCaret` was found
};
WholeTextSearch searchWholeText(const QRegularExpression& expression, QStringView subject, qsizetype caret)
{
    QRegularExpressionMatchIterator it = expression.globalMatch(subject);
    WholeTextSearch search;
    std::optional<TextRange> last;
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        last = TextRange {match.capturedStart(0), match.capturedLength(0)};
        if (last->length == 0)
            continue;
        if (!search.first)
            search.first = last;
        if (last->location >= caret) {
            search.atCaret = last;
            return search;
        }
    }
    search.failed = endedByEngineFailure(it, last, subject.size());
    return search;
}

// findNext's answer from a search of the whole text: a failure before the
// caret's match is never turned into a wrap to the top, which would skip
// the matches it hides without a word.
FindOutcome outcomeOf(
    const std::optional<TextRange>& atCaret, bool failed, const std::optional<TextRange>& first)
{
    if (atCaret)
        return {FindResult::found, *atCaret};
    if (failed)
        return {FindResult::tooComplex, {}};
    if (first)
        return {FindResult::found, *first};
    return {FindResult::noMatch, {}};
}

// A text at least this long is searched in slices on several threads: a
// find that misses in 100 MiB would otherwise hold the window for a tenth
// of a second.
constexpr qsizetype kSlicedSearchLength = 4 << 20;
constexpr qsizetype kSearchSliceLength = 1 << 20;

bool hasLoneSurrogateInSlices(QStringView text, const std::vector<qsizetype>& bounds)
{
    return slicedsearch::firstSliceWithHit(bounds, [&](size_t, qsizetype start, qsizetype end) {
        // Slices never start inside a pair; a pair may end past the slice.
        const qsizetype stop = end < text.size() && text[end - 1].isHighSurrogate() ? end + 1 : end;
        return hasLoneSurrogate(text.sliced(start, stop - start));
    }).has_value();
}

// The first non-empty match starting in [from, to), the subject searched in
// slices. Each slice is matched in the whole subject from its start, so
// look-behinds and matches running past the slice's end see what a search
// from `from` would; positions are visited as that search would visit them
// (slices never start inside a pair or a CR LF), so the first slice's hit
// is its hit.
MatchSearch firstNonEmptyMatchInSlices(const std::optional<SliceRegex>& regex, const FindQuery& query,
    QStringView subject, qsizetype from, qsizetype to, qsizetype sliceLength)
{
    const std::vector<qsizetype> bounds = slicedsearch::sliceBounds(subject, from, to, sliceLength);
    std::vector<MatchSearch> found(bounds.size());
    const auto hit
        = slicedsearch::firstSliceWithHit(bounds, [&](size_t slice, qsizetype start, qsizetype end) {
              MatchSearch& result = found[slice];
              if (!regex) {
                  // Exactly the query's units: no engine needed.
                  const qsizetype reach = std::min(subject.size(), end + query.query.size() - 1);
                  const qsizetype at = subject.first(reach).indexOf(query.query, start);
                  if (at >= 0)
                      result.match = TextRange {at, query.query.size()};
              } else {
                  const SliceRegex::Hit regexHit = regex->firstNonEmptyMatch(subject, start, end);
                  result = {regexHit.match, regexHit.failed};
              }
              return result.match || result.failed;
          });
    return hit ? found[*hit] : MatchSearch {};
}

// The first non-empty match of the whole subject's search that starts in
// [caret, to): that search is followed up to the caret on this thread (it
// cannot be known where a match straddling the caret began without it),
// and from there on in slices. `first` gets the search's first non-empty
// match when it lies before the caret.
MatchSearch firstInSlicesFrom(const std::optional<SliceRegex>& regex, const FindQuery& query,
    QStringView subject, qsizetype caret, qsizetype to, qsizetype sliceLength,
    std::optional<TextRange>& first)
{
    const SliceRegex::Lead lead = regex->leadUpTo(subject, caret);
    first = lead.firstNonEmpty;
    if (lead.failed)
        return {std::nullopt, true};
    if (lead.atCaret)
        return lead.atCaret->location < to ? MatchSearch {lead.atCaret, false} : MatchSearch {};
    return firstNonEmptyMatchInSlices(regex, query, subject, lead.resume, to, sliceLength);
}

// Whether an occurrence of `needle` starts before `caret` and ends after it.
// When none does, the whole text's search of a literal goes on from the
// caret as a search started there.
bool literalRunsAcross(QStringView text, QStringView needle, qsizetype caret)
{
    const qsizetype from = std::max<qsizetype>(0, caret - needle.size() + 1);
    if (from >= caret)
        return false;
    const qsizetype reach = std::min(text.size(), caret + needle.size() - 1);
    const qsizetype at = text.first(reach).indexOf(needle, from);
    return at >= 0 && at < caret;
}

FindOutcome findNextFrontToBack(QStringView text, TextRange selection, const FindQuery& query);

} // namespace

namespace detail
{

FindOutcome findNextInSlices(
    QStringView text, TextRange selection, const FindQuery& query, qsizetype sliceLength)
{
    const CompiledQuery compiled = compileQuery(query);
    if (compiled.status != FindResult::found)
        return {compiled.status, {}};
    if (!searchableInPieces(query))
        return findNextFrontToBack(text, selection, query);
    // A literal is matched by its units alone unless case is ignored or it
    // holds U+FFFD, which also matches a lone surrogate (see
    // matchableSubject).
    std::optional<SliceRegex> regex;
    if (query.isRegex || !query.caseSensitive || query.query.contains(QChar::ReplacementCharacter)) {
        regex = SliceRegex::compile(compiled.expression.pattern(), compiled.expression.patternOptions());
        if (!regex)
            return findNextFrontToBack(text, selection, query);
    }
    QString repaired;
    QStringView subject = text;
    if (regex) {
        // The engine refuses a subject with a lone surrogate; it is told
        // not to check, so the text is checked (in slices) first.
        if (hasLoneSurrogateInSlices(text, slicedsearch::sliceBounds(text, 0, text.size(), sliceLength))) {
            repaired = withoutLoneSurrogates(text);
            subject = repaired;
        }
    }
    const qsizetype start = std::clamp<qsizetype>(selection.end(), 0, subject.size());
    if (!regex && !literalRunsAcross(subject, query.query, start)) {
        MatchSearch found
            = firstNonEmptyMatchInSlices(regex, query, subject, start, subject.size(), sliceLength);
        if (!found.match && start > 0)
            found = firstNonEmptyMatchInSlices(regex, query, subject, 0, start, sliceLength);
        return found.match ? FindOutcome {FindResult::found, *found.match} : FindOutcome {};
    }
    if (!regex) {
        regex = SliceRegex::compile(compiled.expression.pattern(), compiled.expression.patternOptions());
        if (!regex)
            return findNextFrontToBack(text, selection, query);
    }
    std::optional<TextRange> first;
    const MatchSearch found
        = firstInSlicesFrom(regex, query, subject, start, subject.size(), sliceLength, first);
    return outcomeOf(found.match, found.failed, first);
}

} // namespace detail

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

namespace
{

// findNext as one search from the selection on, then one from the top.
FindOutcome findNextFrontToBack(QStringView text, TextRange selection, const FindQuery& query)
{
    const CompiledQuery compiled = compileQuery(query);
    if (compiled.status != FindResult::found)
        return {compiled.status, {}};
    const qsizetype start = std::clamp<qsizetype>(selection.end(), 0, text.size());
    // A match PCRE reports is sound even beside a lone surrogate, so the text
    // is only checked (and repaired) when the caret's match was not found.
    WholeTextSearch found = searchWholeText(compiled.expression, text, start);
    if (!found.atCaret && hasLoneSurrogate(text))
        found = searchWholeText(compiled.expression, withoutLoneSurrogates(text), start);
    return outcomeOf(found.atCaret, found.failed, found.first);
}

} // namespace

FindOutcome findNext(QStringView text, TextRange selection, const FindQuery& query)
{
    if (text.size() >= kSlicedSearchLength)
        return detail::findNextInSlices(text, selection, query, kSearchSliceLength);
    return findNextFrontToBack(text, selection, query);
}

namespace
{

// `position`, or the unit after it when it would split a surrogate pair: a
// window of the text starts or ends only between whole characters, since a
// half cut off would be matched as the U+FFFD it is repaired to.
qsizetype offSurrogatePair(const TextBlocks& text, qsizetype position)
{
    if (position > 0 && position < text.size() && text[position].isLowSurrogate()
        && text[position - 1].isHighSurrogate())
        return position + 1;
    return position;
}

// The first match of a literal query matched by `expression` (ignoring
// case, or holding U+FFFD, which also matches a lone surrogate) that starts
// in [from, to), read a window at a time. A caseless match of a literal has
// at most twice the query's units (each character matches one whose UTF-16
// form is at most two units), so a window reaching that far past its end
// sees every match that starts in it whole.
MatchSearch firstLiteralMatchIn(const TextBlocks& text, const QRegularExpression& expression,
    qsizetype needle, qsizetype from, qsizetype to, const std::atomic<bool>* cancelled)
{
    constexpr qsizetype kWindow = TextBlocks::kTargetBlock;
    QString scratch;
    QString repaired;
    for (qsizetype start = offSurrogatePair(text, std::max<qsizetype>(from, 0)); start < to;) {
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            return {};
        const qsizetype next = offSurrogatePair(text, start + kWindow);
        const qsizetype reach = offSurrogatePair(text, std::min(text.size(), next + 2 * needle));
        const QStringView subject = matchableSubject(text.view(start, reach - start, scratch), repaired);
        const QRegularExpressionMatch match = expression.match(subject);
        if (!match.isValid())
            return {std::nullopt, true};
        const qsizetype at = start + match.capturedStart(0);
        if (match.hasMatch() && match.capturedLength(0) > 0 && at < next && at < to)
            return {TextRange {at, match.capturedLength(0)}, false};
        start = next;
    }
    return {std::nullopt, false};
}

} // namespace

namespace
{

bool isCancelled(const std::atomic<bool>* cancelled)
{
    return cancelled && cancelled->load(std::memory_order_relaxed);
}

// The first start of `needle` lying wholly in [from, to), or -1 (also when
// cancelled); see indexIn.
qsizetype indexInUnlessCancelled(const TextBlocks& text, QStringView needle, qsizetype from, qsizetype to,
    const std::atomic<bool>* cancelled)
{
    constexpr qsizetype kWindow = TextBlocks::kTargetBlock;
    to = std::min(to, text.size());
    const qsizetype length = needle.size();
    QString scratch;
    // A block kept in bytes is searched in place for the needle's Latin-1
    // form (a needle with a unit above U+00FF lies in no such block); only
    // the starts whose match would run into the next block are read as
    // UTF-16.
    const bool needleFitsBytes
        = std::all_of(needle.begin(), needle.end(), [](QChar c) { return c.unicode() <= 0xFF; });
    const QByteArray narrowNeedle = needleFitsBytes ? needle.toLatin1() : QByteArray();
    qsizetype start = std::max<qsizetype>(from, 0);
    while (start + length <= to) {
        if (isCancelled(cancelled))
            return -1;
        qsizetype blockStart = 0;
        const TextPiece block = text.pieceAt(start, blockStart);
        if (block.isNarrow()) {
            const qsizetype blockEnd = std::min(to, blockStart + block.size());
            if (needleFitsBytes) {
                const qsizetype at
                    = QByteArrayView(block.latin1().sliced(start - blockStart, blockEnd - start))
                          .indexOf(narrowNeedle);
                if (at >= 0)
                    return start + at;
            }
            const qsizetype edgeFrom = std::max(start, blockEnd - length + 1);
            const qsizetype edgeTo = std::min(to, blockEnd + length - 1);
            if (edgeFrom + length <= edgeTo) {
                const qsizetype at
                    = text.view(edgeFrom, edgeTo - edgeFrom, scratch).indexOf(needle, 0, Qt::CaseSensitive);
                if (at >= 0)
                    return edgeFrom + at;
            }
            start = blockEnd;
            continue;
        }
        const qsizetype reach = std::min(to, start + kWindow + length - 1);
        const qsizetype at = text.view(start, reach - start, scratch).indexOf(needle, 0, Qt::CaseSensitive);
        if (at >= 0)
            return start + at;
        start += kWindow;
    }
    return -1;
}

// Runs of whole lines of a text matched with an expression that stays within
// lines. A run long enough (one very long line) is searched in slices on
// several threads, as a whole text of that length would be.
class LineWindowSearch
{
public:
    LineWindowSearch(const TextBlocks& text, const FindQuery& query, const CompiledQuery& compiled,
        qsizetype windowLength, const std::atomic<bool>* cancelled)
        : text(text)
        , query(query)
        , compiled(compiled)
        , windowLength(std::max<qsizetype>(windowLength, 1))
        , cancelled(cancelled)
    {
    }

    // The first non-empty match starting in [from, to). Each run starts at a
    // line start, where the whole text's search is searching afresh (no
    // match takes in a line break), and look-behinds see what they would in
    // the whole text; the first run is searched from its start too, so a
    // match running across `from` is not taken for one starting there.
    MatchSearch firstMatch(qsizetype from, qsizetype to)
    {
        QString scratch;
        qsizetype position = from;
        for (qsizetype windowStart = lineStartAt(text, from); position < to;) {
            if (isCancelled(cancelled))
                return {};
            const qsizetype windowEnd
                = pastLineBreakFrom(text, std::max(position, windowStart + windowLength - 1));
            const QStringView window = text.view(windowStart, windowEnd - windowStart, scratch);
            const MatchSearch found = firstMatchIn(window, position - windowStart, to - windowStart);
            if (found.match)
                return {TextRange {windowStart + found.match->location, found.match->length}, false};
            if (found.failed)
                return found;
            windowStart = position = windowEnd;
        }
        return {};
    }

private:
    MatchSearch firstMatchIn(QStringView window, qsizetype from, qsizetype to)
    {
        QString repaired;
        const QStringView subject = matchableSubject(window, repaired);
        to = std::min(to, subject.size());
        if (subject.size() >= kSlicedSearchLength && searchableInPieces(query)) {
            if (!sliceRegexTried) {
                sliceRegexTried = true;
                sliceRegex = SliceRegex::compile(
                    compiled.expression.pattern(), compiled.expression.patternOptions());
            }
            std::optional<TextRange> first;
            if (sliceRegex)
                return firstInSlicesFrom(sliceRegex, query, subject, from, to, kSearchSliceLength, first);
        }
        const WholeTextSearch found = searchWholeText(compiled.expression, subject, from);
        if (found.atCaret)
            return found.atCaret->location < to ? MatchSearch {found.atCaret, false} : MatchSearch {};
        return {std::nullopt, found.failed};
    }

    const TextBlocks& text;
    const FindQuery& query;
    const CompiledQuery& compiled;
    const qsizetype windowLength;
    const std::atomic<bool>* cancelled;
    std::optional<SliceRegex> sliceRegex;
    bool sliceRegexTried = false;
};

// About how many units of whole lines a regular expression is matched in at
// once: large enough that a run costs far more than the call, small enough
// that its copy (when it spans blocks) stays in the cache.
constexpr qsizetype kLineWindowLength = 1 << 18;

} // namespace

namespace detail
{

FindOutcome findNextInLineWindows(const TextBlocks& text, TextRange selection, const FindQuery& query,
    qsizetype windowLength, const std::atomic<bool>* cancelled)
{
    const CompiledQuery compiled = compileQuery(query);
    if (compiled.status != FindResult::found)
        return {compiled.status, {}};
    LineWindowSearch search(text, query, compiled, windowLength, cancelled);
    const qsizetype start = std::clamp<qsizetype>(selection.end(), 0, text.size());
    MatchSearch found = search.firstMatch(start, text.size());
    // A failure after the selection must not turn into a wrap to the top.
    if (!found.match && !found.failed && start > 0)
        found = search.firstMatch(0, start);
    if (isCancelled(cancelled))
        return {};
    if (found.match)
        return {FindResult::found, *found.match};
    return {found.failed ? FindResult::tooComplex : FindResult::noMatch, {}};
}

} // namespace detail

namespace
{

// Whether a match of a literal in a long text starts before `caret` and
// ends after it (see literalRunsAcross): `firstMatchIn(from, to)` gives the
// first match starting in [from, to), at most `longest` units long.
template <typename FirstMatchIn>
bool longLiteralRunsAcross(qsizetype caret, qsizetype longest, FirstMatchIn&& firstMatchIn)
{
    for (qsizetype from = std::max<qsizetype>(0, caret - longest + 1); from < caret;) {
        const std::optional<TextRange> match = firstMatchIn(from, caret);
        if (!match)
            return false;
        if (match->end() > caret)
            return true;
        from = match->location + 1;
    }
    return false;
}

} // namespace

bool searchableInPieces(const FindQuery& query)
{
    if (!query.isRegex)
        return true;
    const QString& pattern = query.query;
    return !pattern.contains(QLatin1String("\\G")) && !pattern.contains(QLatin1String("\\K"))
        && !pattern.contains(QLatin1String("(*"));
}

namespace
{

// findNext of the text assembled whole: shared rather than copied while the
// text is the one string it was read as.
FindOutcome findNextInWhole(
    const TextBlocks& text, TextRange selection, const FindQuery& query, const std::atomic<bool>* cancelled)
{
    if (isCancelled(cancelled))
        return {};
    const QString whole = text.toString();
    return findNext(QStringView(whole), selection, query);
}

} // namespace

FindOutcome findNext(
    const TextBlocks& text, TextRange selection, const FindQuery& query, const std::atomic<bool>* cancelled)
{
    if (query.isRegex && staysWithinLines(query.query))
        return detail::findNextInLineWindows(text, selection, query, kLineWindowLength, cancelled);
    if (text.size() < kSlicedSearchLength || query.isRegex || query.query.isEmpty())
        return findNextInWhole(text, selection, query, cancelled);
    // A literal is looked for a window at a time: the text is never
    // assembled. One the expression refuses (a lone surrogate half) is
    // refused as in a search of the whole text, never matched by its units.
    const CompiledQuery compiled = compileQuery(query);
    if (compiled.status != FindResult::found)
        return {compiled.status, {}};
    // Matched by its units alone, unless case is ignored or it holds U+FFFD,
    // which also matches a lone surrogate (see matchableSubject).
    const bool byUnits = query.caseSensitive && !query.query.contains(QChar::ReplacementCharacter);
    const qsizetype needle = query.query.size();
    const auto firstMatchIn = [&](qsizetype from, qsizetype to) {
        if (!byUnits)
            return firstLiteralMatchIn(text, compiled.expression, needle, from, to, cancelled);
        const qsizetype at = indexInUnlessCancelled(
            text, query.query, from, std::min(text.size(), to + needle - 1), cancelled);
        return at >= 0 && at < to ? MatchSearch {TextRange {at, needle}, false} : MatchSearch {};
    };
    // The search goes on from the caret unless one of the literal's matches
    // runs across the caret; then the text is searched whole.
    const qsizetype caret = std::clamp<qsizetype>(selection.end(), 0, text.size());
    if (longLiteralRunsAcross(caret, byUnits ? needle : 2 * needle,
            [&](qsizetype from, qsizetype to) { return firstMatchIn(from, to).match; }))
        return findNextInWhole(text, selection, query, cancelled);
    MatchSearch search = firstMatchIn(caret, text.size());
    // Wrapped: a hit that starts before the selection's end.
    if (!search.match && !search.failed && caret > 0)
        search = firstMatchIn(0, caret);
    if (isCancelled(cancelled))
        return {};
    if (search.failed)
        return {FindResult::tooComplex, {}};
    if (!search.match)
        return {FindResult::noMatch, {}};
    return {FindResult::found, *search.match};
}

qsizetype indexIn(const TextBlocks& text, QStringView needle, qsizetype from, qsizetype to)
{
    return indexInUnlessCancelled(text, needle, from, to, nullptr);
}

} // namespace findreplace
