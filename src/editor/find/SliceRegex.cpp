// PCRE2 searches for one slice of a text; see SliceRegex.h.
#include "editor/find/SliceRegex.h"

#include <algorithm>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

namespace
{

// The JIT stack QRegularExpression gives its matches: the same limits make
// the same patterns give up.
constexpr size_t kJitStackStart = 32 * 1024;
constexpr size_t kJitStackMax = 512 * 1024;

uint32_t pcreOptions(QRegularExpression::PatternOptions options)
{
    uint32_t result = PCRE2_UTF | PCRE2_USE_OFFSET_LIMIT;
    if (options & QRegularExpression::CaseInsensitiveOption)
        result |= PCRE2_CASELESS;
    if (options & QRegularExpression::DotMatchesEverythingOption)
        result |= PCRE2_DOTALL;
    if (options & QRegularExpression::MultilineOption)
        result |= PCRE2_MULTILINE;
    if (options & QRegularExpression::ExtendedPatternSyntaxOption)
        result |= PCRE2_EXTENDED;
    if (options & QRegularExpression::InvertedGreedinessOption)
        result |= PCRE2_UNGREEDY;
    if (options & QRegularExpression::DontCaptureOption)
        result |= PCRE2_NO_AUTO_CAPTURE;
    if (options & QRegularExpression::UseUnicodePropertiesOption)
        result |= PCRE2_UCP;
    return result;
}

// One thread's match state for one search.
struct MatchState {
    pcre2_match_data* data = nullptr;
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* stack = nullptr;

    explicit MatchState(const pcre2_code* code)
        : data(pcre2_match_data_create_from_pattern(code, nullptr))
        , context(pcre2_match_context_create(nullptr))
        , stack(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr))
    {
        if (context && stack)
            pcre2_jit_stack_assign(context, nullptr, stack);
    }
    ~MatchState()
    {
        pcre2_match_data_free(data);
        pcre2_match_context_free(context);
        pcre2_jit_stack_free(stack);
    }
    MatchState(const MatchState&) = delete;
    MatchState& operator=(const MatchState&) = delete;
};

} // namespace

struct SliceRegex::Code {
    pcre2_code* code = nullptr;
    // After an empty match at a CR of CR LF the next try skips the LF.
    bool crLfNewlines = false;
    ~Code() { pcre2_code_free(code); }
};

std::optional<SliceRegex> SliceRegex::compile(
    const QString& pattern, QRegularExpression::PatternOptions options)
{
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    auto code = std::make_shared<Code>();
    code->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()), PCRE2_SIZE(pattern.size()),
        pcreOptions(options), &error, &errorOffset, nullptr);
    if (!code->code)
        return std::nullopt;
    pcre2_jit_compile(code->code, PCRE2_JIT_COMPLETE);
    uint32_t newline = 0;
    pcre2_pattern_info(code->code, PCRE2_INFO_NEWLINE, &newline);
    code->crLfNewlines
        = newline == PCRE2_NEWLINE_CRLF || newline == PCRE2_NEWLINE_ANY || newline == PCRE2_NEWLINE_ANYCRLF;
    SliceRegex regex;
    regex.code = std::move(code);
    return regex;
}

namespace
{

// Where QRegularExpression's global match tries next after an empty match
// at `at` that has no non-empty one beside it: the next character, a CR LF
// and a surrogate pair stepped over whole.
qsizetype stepPastEmptyMatch(QStringView subject, qsizetype at, bool crLfNewlines)
{
    ++at;
    if (at < subject.size()) {
        if (crLfNewlines && subject[at - 1] == QLatin1Char('\r') && subject[at] == QLatin1Char('\n'))
            ++at;
        else if (subject[at].isLowSurrogate())
            ++at;
    }
    return at;
}

// The offset limit for a search whose last unanchored try is at `last`.
// PCRE2's JIT, given a limit on the LF of a CR LF, tries a start there (or
// past it) where its interpreter and an unlimited search would step over
// the LF, so such a limit moves on by one unit; the caller drops whatever
// starts past `last`.
PCRE2_SIZE offsetLimit(QStringView subject, qsizetype last)
{
    if (last > 0 && last < subject.size() && subject[last] == QLatin1Char('\n')
        && subject[last - 1] == QLatin1Char('\r'))
        ++last;
    return PCRE2_SIZE(last);
}

} // namespace

SliceRegex::Hit SliceRegex::firstNonEmptyMatch(QStringView subject, qsizetype start, qsizetype end) const
{
    if (start >= end)
        return {};
    MatchState state(code->code);
    if (!state.data || !state.context)
        return {std::nullopt, true};
    // No unanchored try may start at or past the slice's end.
    pcre2_set_offset_limit(state.context, offsetLimit(subject, end - 1));
    const auto units = reinterpret_cast<PCRE2_SPTR>(subject.utf16());
    const auto length = PCRE2_SIZE(subject.size());
    const auto match = [&](qsizetype at, uint32_t options) {
        return pcre2_match(code->code, units, length, PCRE2_SIZE(at), options | PCRE2_NO_UTF_CHECK,
            state.data, state.context);
    };
    qsizetype at = start;
    int rc = match(at, 0);
    for (;;) {
        if (rc == PCRE2_ERROR_NOMATCH)
            return {};
        if (rc < 0)
            return {std::nullopt, true};
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(state.data);
        const auto found = qsizetype(ovector[0]);
        const auto foundEnd = qsizetype(ovector[1]);
        if (found >= end)
            return {};
        if (foundEnd > found)
            return {TextRange {found, foundEnd - found}, false};
        // An empty match: a non-empty one at the same place, else on from
        // the next character, as QRegularExpression's global match steps.
        rc = match(found, PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED);
        if (rc != PCRE2_ERROR_NOMATCH)
            continue;
        at = stepPastEmptyMatch(subject, found, code->crLfNewlines);
        if (at >= end)
            return {};
        rc = match(at, 0);
    }
}

SliceRegex::Lead SliceRegex::leadUpTo(QStringView subject, qsizetype caret) const
{
    caret = std::clamp<qsizetype>(caret, 0, subject.size());
    Lead lead;
    lead.resume = caret;
    if (caret == 0)
        return lead;
    MatchState state(code->code);
    if (!state.data || !state.context)
        return {std::nullopt, std::nullopt, caret, true};
    // The last start tried here. A caret between a CR and its LF, or inside
    // a surrogate pair, takes the unit after it too: PCRE2 steps over such a
    // unit (or not) by rules of its own, and the search that goes on must
    // start where the iteration would try next.
    qsizetype last = caret - 1;
    if (caret < subject.size()
        && ((subject[last] == QLatin1Char('\r') && subject[caret] == QLatin1Char('\n'))
            || (subject[last].isHighSurrogate() && subject[caret].isLowSurrogate())))
        last = caret;
    pcre2_set_offset_limit(state.context, offsetLimit(subject, last));
    const auto units = reinterpret_cast<PCRE2_SPTR>(subject.utf16());
    const auto length = PCRE2_SIZE(subject.size());
    qsizetype at = 0;
    uint32_t options = 0;
    for (;;) {
        const int rc = pcre2_match(code->code, units, length, PCRE2_SIZE(at), options | PCRE2_NO_UTF_CHECK,
            state.data, state.context);
        if (rc == PCRE2_ERROR_NOMATCH && options == 0) {
            lead.resume = last + 1;
            return lead;
        }
        if (rc == PCRE2_ERROR_NOMATCH) {
            // No non-empty match beside the empty one: on from the next
            // character.
            options = 0;
            at = stepPastEmptyMatch(subject, at, code->crLfNewlines);
            if (at > last) {
                lead.resume = at;
                return lead;
            }
            continue;
        }
        if (rc < 0) {
            lead.failed = true;
            return lead;
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(state.data);
        const TextRange found {qsizetype(ovector[0]), qsizetype(ovector[1] - ovector[0])};
        if (found.location > last) {
            // Past the lead's tries (the limit moved off a CR LF): the
            // search that goes on finds it.
            lead.resume = last + 1;
            return lead;
        }
        if (found.length > 0) {
            if (found.location >= caret) {
                lead.atCaret = found;
                return lead;
            }
            if (!lead.firstNonEmpty)
                lead.firstNonEmpty = found;
            options = 0;
            at = found.end();
            if (at > last) {
                lead.resume = at;
                return lead;
            }
            continue;
        }
        // An empty match: first a non-empty one at the same place.
        at = found.location;
        options = PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED;
    }
}
