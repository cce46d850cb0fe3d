// Find and replace over plain text (see FindOperations.h).
#include "editor/find/FindOperations.h"

#include "editor/find/ReplacementTemplate.h"
#include "editor/find/SliceRegex.h"
#include "editor/find/SlicedSearch.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
#ifdef __SSE2__
        // Eight units at a time while none is a surrogate half at all.
        const __m128i mask = _mm_set1_epi16(short(0xF800));
        const __m128i halves = _mm_set1_epi16(short(0xD800));
        while (i + 8 <= n) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.utf16() + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, mask), halves)) != 0)
                break;
            i += 8;
        }
        if (i >= n)
            break;
#endif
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
bool endedByEngineFailure(const QRegularExpressionMatchIterator& it,
    const std::optional<TextRange>& lastMatch, qsizetype subjectSize)
{
    if (it.isValid())
        return false;
    return !(lastMatch && lastMatch->length == 0 && lastMatch->location == subjectSize);
}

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
    std::optional<SliceRegex> regex;
    if (query.isRegex || !query.caseSensitive) {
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

// The first match of a literal query ignoring case that starts in
// [from, to), read a window at a time. A caseless match of a literal has at
// most twice the query's units (each character matches one whose UTF-16
// form is at most two units), so a window reaching that far past its end
// sees every match that starts in it whole.
MatchSearch firstCaselessLiteralIn(const TextBlocks& text, const QRegularExpression& expression,
    qsizetype needle, qsizetype from, qsizetype to, const std::atomic<bool>* cancelled)
{
    constexpr qsizetype kWindow = TextBlocks::kTargetBlock;
    QString scratch;
    QString repaired;
    for (qsizetype start = std::max<qsizetype>(from, 0); start < to; start += kWindow) {
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            return {};
        const qsizetype reach = std::min(text.size(), start + kWindow + 2 * needle);
        const QStringView subject = matchableSubject(text.view(start, reach - start, scratch), repaired);
        const QRegularExpressionMatch match = expression.match(subject);
        if (!match.isValid())
            return {std::nullopt, true};
        if (match.hasMatch() && match.capturedLength(0) > 0 && match.capturedStart(0) < kWindow
            && start + match.capturedStart(0) < to)
            return {TextRange {start + match.capturedStart(0), match.capturedLength(0)}, false};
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

// Where the line holding `position` starts (the LF of a CR LF belongs to its
// CR's line), read backwards a block at a time.
qsizetype lineStartAt(const TextBlocks& text, qsizetype position)
{
    position = std::clamp<qsizetype>(position, 0, text.size());
    if (position > 0 && position < text.size() && text[position] == QLatin1Char('\n')
        && text[position - 1] == QLatin1Char('\r'))
        --position;
    while (position > 0) {
        qsizetype blockStart = 0;
        const qsizetype found = text.pieceAt(position - 1, blockStart).visit([&](auto block) {
            for (qsizetype i = position - 1 - blockStart; i >= 0; --i) {
                if (isLineBreak(QChar(block[i])))
                    return i;
            }
            return qsizetype(-1);
        });
        if (found >= 0)
            return blockStart + found + 1;
        position = blockStart;
    }
    return 0;
}

// Just past the first line break at or after `position` (both units of a
// CR LF), or the end of the text.
qsizetype pastLineBreakFrom(const TextBlocks& text, qsizetype position)
{
    const qsizetype n = text.size();
    qsizetype found = n;
    text.forEachPiece(position, n, [&](QStringView piece, qsizetype pieceStart) {
        for (qsizetype i = 0; i < piece.size(); ++i) {
            if (isLineBreak(piece[i])) {
                found = pieceStart + i;
                return false;
            }
        }
        return true;
    });
    if (found >= n)
        return n;
    if (text[found] == QLatin1Char('\r') && found + 1 < n && text[found + 1] == QLatin1Char('\n'))
        return found + 2;
    return found + 1;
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

FindOutcome findNext(
    const TextBlocks& text, TextRange selection, const FindQuery& query, const std::atomic<bool>* cancelled)
{
    if (query.isRegex && staysWithinLines(query.query))
        return detail::findNextInLineWindows(text, selection, query, kLineWindowLength, cancelled);
    const qsizetype caret = std::clamp<qsizetype>(selection.end(), 0, text.size());
    // A literal read a window at a time goes on from the caret unless one
    // of its matches runs across the caret; then the text is searched whole.
    bool searchWhole = text.size() < kSlicedSearchLength || query.isRegex || query.query.isEmpty();
    if (!searchWhole && query.caseSensitive) {
        searchWhole = longLiteralRunsAcross(caret, query.query.size(), [&](qsizetype from, qsizetype to) {
            const qsizetype at
                = indexIn(text, query.query, from, std::min(text.size(), to + query.query.size() - 1));
            return at >= 0 && at < to ? std::optional<TextRange>(TextRange {at, query.query.size()})
                                      : std::nullopt;
        });
    } else if (!searchWhole) {
        const CompiledQuery compiled = compileQuery(query);
        searchWhole = compiled.status == FindResult::found
            && longLiteralRunsAcross(caret, 2 * query.query.size(), [&](qsizetype from, qsizetype to) {
                   return firstCaselessLiteralIn(
                       text, compiled.expression, query.query.size(), from, to, cancelled)
                       .match;
               });
    }
    if (searchWhole) {
        if (isCancelled(cancelled))
            return {};
        // Shared rather than copied while the text is the one string it
        // was read as.
        const QString whole = text.toString();
        return findNext(QStringView(whole), selection, query);
    }
    if (!query.caseSensitive) {
        // Ignoring case, a literal is still looked for a window at a time:
        // the text is never assembled.
        const CompiledQuery compiled = compileQuery(query);
        if (compiled.status != FindResult::found)
            return {compiled.status, {}};
        const qsizetype length = text.size();
        const qsizetype start = std::clamp<qsizetype>(selection.end(), 0, length);
        MatchSearch search
            = firstCaselessLiteralIn(text, compiled.expression, query.query.size(), start, length, cancelled);
        // Wrapped: a hit that starts before the selection's end.
        if (!search.match && !search.failed && start > 0)
            search
                = firstCaselessLiteralIn(text, compiled.expression, query.query.size(), 0, start, cancelled);
        if (search.failed)
            return {FindResult::tooComplex, {}};
        if (!search.match || isCancelled(cancelled))
            return {FindResult::noMatch, {}};
        return {FindResult::found, *search.match};
    }
    const qsizetype length = text.size();
    const qsizetype start = std::clamp<qsizetype>(selection.end(), 0, length);
    qsizetype at = indexInUnlessCancelled(text, query.query, start, length, cancelled);
    // Wrapped: a hit that starts before the selection's end.
    if (at < 0 && start > 0)
        at = indexInUnlessCancelled(
            text, query.query, 0, std::min(length, start + query.query.size() - 1), cancelled);
    if (at < 0 || isCancelled(cancelled))
        return {FindResult::noMatch, {}};
    return {FindResult::found, {at, query.query.size()}};
}

qsizetype indexIn(const TextBlocks& text, QStringView needle, qsizetype from, qsizetype to)
{
    return indexInUnlessCancelled(text, needle, from, to, nullptr);
}

namespace
{

bool isAsciiLetterOrDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

bool rangeHoldsLineBreak(char32_t low, char32_t high)
{
    for (const char32_t lineBreak : {0x0Au, 0x0Du, 0x85u, 0x2028u, 0x2029u}) {
        if (low <= lineBreak && lineBreak <= high)
            return true;
    }
    return false;
}

// The code point at `i` (a surrogate pair read whole), and `i` moved past it.
char32_t codePointAt(QStringView text, qsizetype& i)
{
    const QChar c = text[i++];
    if (c.isHighSurrogate() && i < text.size() && text[i].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i++]);
    return c.unicode();
}

// Whether the bracketed class starting at pattern[i] ("[") holds no line
// break; `i` is moved past its "]". Negated classes, POSIX names and escapes
// other than \w, \d and escaped punctuation are taken as holding one.
bool classStaysWithinLines(QStringView pattern, qsizetype& i)
{
    const qsizetype n = pattern.size();
    ++i;
    if (i < n && pattern[i] == QLatin1Char('^'))
        return false;
    constexpr char32_t kNoLiteral = 0xFFFFFFFF;
    char32_t previous = kNoLiteral; // the literal before a possible "-"
    bool first = true;
    while (i < n) {
        const QChar c = pattern[i];
        if (c == QLatin1Char(']') && !first) {
            ++i;
            return true;
        }
        first = false;
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= n)
                return false;
            const QChar e = pattern[i + 1];
            if (isAsciiLetterOrDigit(e)) {
                if (e != QLatin1Char('w') && e != QLatin1Char('d'))
                    return false;
                previous = kNoLiteral;
                i += 2;
                continue;
            }
            i += 2;
            previous = e.unicode();
            continue;
        }
        if (c == QLatin1Char('[') && i + 1 < n && pattern[i + 1] == QLatin1Char(':'))
            return false;
        if (c == QLatin1Char('-') && previous != kNoLiteral && i + 1 < n
            && pattern[i + 1] != QLatin1Char(']')) {
            ++i;
            if (pattern[i] == QLatin1Char('\\') || pattern[i] == QLatin1Char('['))
                return false;
            const char32_t high = codePointAt(pattern, i);
            if (rangeHoldsLineBreak(previous, high))
                return false;
            previous = kNoLiteral;
            continue;
        }
        previous = codePointAt(pattern, i);
    }
    return false; // unterminated
}

} // namespace

bool staysWithinLines(QStringView pattern)
{
    if (pattern.isEmpty())
        return false;
    for (const QChar c : pattern) {
        if (isLineBreak(c))
            return false;
    }
    const qsizetype n = pattern.size();
    qsizetype i = 0;
    // "^" and "$" are line anchors only under a leading "(?m)" that no later
    // option group may turn off; otherwise they anchor at the text's ends.
    const bool multiline = pattern.startsWith(u"(?m)");
    if (multiline)
        i = 4;
    bool anchors = false;
    bool lineModeChanged = false;
    while (i < n) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('\\')) {
            if (i + 1 >= n)
                return false;
            const QChar e = pattern[i + 1];
            i += 2;
            if (!isAsciiLetterOrDigit(e))
                continue; // escaped punctuation: itself
            switch (e.unicode()) {
            case u'w': // word and digit characters, which UCP keeps from line breaks
            case u'd':
            case u'b': // assertions
            case u'B':
            case u'K':
            case u't': // tab, form feed, bell, escape
            case u'f':
            case u'a':
            case u'e':
            case u'k': // named references and calls to a group
            case u'g':
                continue;
            default:
                break;
            }
            // \1 to \9 refer back to a group (which stays within lines);
            // \0 and longer numbers may be octal character codes.
            if (e >= QLatin1Char('1') && e <= QLatin1Char('9') && (i >= n || !pattern[i].isDigit()))
                continue;
            return false;
        }
        if (c == QLatin1Char('[')) {
            if (!classStaysWithinLines(pattern, i))
                return false;
            continue;
        }
        if (c == QLatin1Char('(') && i + 1 < n && pattern[i + 1] == QLatin1Char('*'))
            return false; // a verb such as (*CR) or (*UTF) changes what "." means
        if (c == QLatin1Char('(') && i + 1 < n && pattern[i + 1] == QLatin1Char('?')) {
            i += 2;
            if (i < n && pattern[i] == QLatin1Char('#')) {
                while (i < n && pattern[i] != QLatin1Char(')'))
                    ++i;
                continue;
            }
            // An option setting: letters, "-" and "^" up to ")" or ":".
            qsizetype end = i;
            while (end < n
                && (pattern[end].isLetter() || pattern[end] == QLatin1Char('-')
                    || pattern[end] == QLatin1Char('^')))
                ++end;
            if (end < n && end > i
                && (pattern[end] == QLatin1Char(')') || pattern[end] == QLatin1Char(':'))) {
                const QStringView options = pattern.sliced(i, end - i);
                if (options.contains(QLatin1Char('s')))
                    return false; // "." would match line breaks
                if (options.contains(QLatin1Char('m')) || options.contains(QLatin1Char('^')))
                    lineModeChanged = true;
                i = end + 1;
            }
            continue;
        }
        if (c == QLatin1Char('^') || c == QLatin1Char('$'))
            anchors = true;
        ++i;
    }
    return !anchors || (multiline && !lineModeChanged);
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
        outcome.edits.append(
            {*last, query.isRegex ? expandReplacementTemplate(replacement, match) : replacement});
    }
    if (endedByEngineFailure(it, last, subject.size()))
        return {FindResult::tooComplex, {}};
    outcome.result = outcome.edits.isEmpty() ? FindResult::noMatch : FindResult::found;
    return outcome;
}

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
        const qsizetype windowEnd
            = pastLineBreakFrom(text, windowStart + std::max<qsizetype>(windowLength, 1) - 1);
        const QStringView window = text.view(windowStart, windowEnd - windowStart, scratch);
        QString repaired;
        const QStringView subject = matchableSubject(window, repaired);
        QRegularExpressionMatchIterator it = compiled.expression.globalMatch(subject);
        std::optional<TextRange> last;
        edits.clear();
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            last = TextRange {match.capturedStart(0), match.capturedLength(0)};
            if (last->length == 0)
                continue;
            edits.append({{windowStart + last->location, last->length},
                query.isRegex ? expandReplacementTemplate(replacement, match) : replacement});
        }
        if (endedByEngineFailure(it, last, subject.size()))
            return FindResult::tooComplex;
        found = found || !edits.isEmpty();
        take(windowStart, window, edits);
        windowStart = windowEnd;
    }
    return found ? FindResult::found : FindResult::noMatch;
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
// Text is a QStringView or a TextBlocks: only the line is read.
template <typename Text> qsizetype lineEnd(const Text& text, qsizetype position)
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

template <typename Text> TextRange lineRangeIn(const Text& text, qsizetype position)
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

} // namespace

TextRange lineRangeAt(QStringView text, qsizetype position)
{
    return lineRangeIn(text, position);
}

TextRange lineRangeAt(const TextBlocks& text, qsizetype position)
{
    return lineRangeIn(text, position);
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
