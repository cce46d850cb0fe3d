// The byte matcher of project find and replace; see the header.
#include "workspace/ProjectMatcher.h"

#include "editor/find/ReplacementTemplate.h"
#include "settings/LineBreaks.h"
#include "text/Utf8.h"

#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TOLLVERA_PAIR_SCAN_AVX2 1
#endif

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace
{

// Expressions may use this much JIT stack before the match counts as too
// complex (the editor's own engine stops at 512 KiB).
constexpr size_t kJitStackStart = 32 * 1024;
constexpr size_t kJitStackMax = 1024 * 1024;

unsigned char asciiLower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// A plain query ignoring case can be matched byte for byte, folding ASCII
// letters only, when it is ASCII and has none of the two letters that have
// a non-ASCII case partner (K and the Kelvin sign, S and the long s).
bool foldsWithinAscii(const QString& query)
{
    for (const QChar c : query) {
        const char16_t u = c.unicode();
        if (u >= 0x80 || u == 'k' || u == 'K' || u == 's' || u == 'S')
            return false;
    }
    return true;
}

// The longest run of `text` that a caseless byte search can look for: ASCII
// without the letters K and S.
QString longestFoldSafeRun(const QString& text)
{
    QString best;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && foldsWithinAscii(text.mid(i, 1)))
            continue;
        if (i - start > best.size())
            best = text.mid(start, i - start);
        start = i + 1;
    }
    return best;
}

// The first of the bytes `a` or `b` in [p, end), 32 bytes at a time where
// the processor compares 16 at once, else eight.
const unsigned char* findEitherByte(
    const unsigned char* p, const unsigned char* end, unsigned char a, unsigned char b)
{
#if defined(__SSE2__)
    const __m128i wideA = _mm_set1_epi8(char(a));
    const __m128i wideB = _mm_set1_epi8(char(b));
    const auto hits = [&](const unsigned char* at) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return unsigned(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, wideA), _mm_cmpeq_epi8(chunk, wideB))));
    };
    for (; end - p >= 32; p += 32) {
        const unsigned low = hits(p);
        const unsigned high = hits(p + 16);
        if (low | high)
            return p + __builtin_ctz(low | (high << 16));
    }
#endif
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighs = 0x8080808080808080ULL;
    const uint64_t spreadA = kOnes * a;
    const uint64_t spreadB = kOnes * b;
    for (; end - p >= 8; p += 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        const uint64_t xa = word ^ spreadA;
        const uint64_t xb = word ^ spreadB;
        // Exact: non-zero only when some byte of xa or xb is zero.
        if ((((xa - kOnes) & ~xa) | ((xb - kOnes) & ~xb)) & kHighs)
            break;
    }
    for (; p < end; ++p) {
        if (*p == a || *p == b)
            return p;
    }
    return nullptr;
}

#if defined(TOLLVERA_PAIR_SCAN_AVX2)
const bool kHasAvx2 = __builtin_cpu_supports("avx2");

// The pair filter of Literal::find 32 starting places at a time where the
// processor has AVX2: the places holding `bytes[0]` or `bytes[1]` at
// `first` and `bytes[2]` or `bytes[3]` at `second` (past the place) are
// checked whole by `matchesAt`. The first place it confirms, or npos with
// `from` moved past the places looked at.
template <typename MatchesAt>
__attribute__((target("avx2"))) size_t findPairAvx2(const unsigned char* text, size_t& from, size_t n,
    size_t first, size_t second, const unsigned char (&bytes)[4], MatchesAt&& matchesAt)
{
    const __m256i firstLower = _mm256_set1_epi8(char(bytes[0]));
    const __m256i firstUpper = _mm256_set1_epi8(char(bytes[1]));
    const __m256i secondLower = _mm256_set1_epi8(char(bytes[2]));
    const __m256i secondUpper = _mm256_set1_epi8(char(bytes[3]));
    const size_t reach = std::max(first, second) + 32;
    for (; from + reach <= n; from += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + from + first));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + from + second));
        const __m256i both = _mm256_and_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(a, firstLower), _mm256_cmpeq_epi8(a, firstUpper)),
            _mm256_or_si256(_mm256_cmpeq_epi8(b, secondLower), _mm256_cmpeq_epi8(b, secondUpper)));
        for (unsigned hits = unsigned(_mm256_movemask_epi8(both)); hits != 0; hits &= hits - 1) {
            const size_t start = from + size_t(__builtin_ctz(hits));
            if (matchesAt(start))
                return start;
        }
    }
    return std::string_view::npos;
}
#endif

// Whether `subject` holds `sequence` (a UTF-8 character): memchr for its
// lead byte, which is rare in most text.
bool holdsSequence(std::string_view subject, std::string_view sequence)
{
    const char* data = subject.data();
    const size_t n = subject.size();
    for (size_t at = 0; at < n;) {
        const void* hit = std::memchr(data + at, sequence[0], n - at);
        if (!hit)
            return false;
        const size_t start = size_t(static_cast<const char*>(hit) - data);
        if (subject.substr(start, sequence.size()) == sequence)
            return true;
        at = start + 1;
    }
    return false;
}

// The offset of the first line feed at or after `from`, or the subject's
// size when there is none, looked for `window` bytes at a time;
// kLineCancelled once `cancelled` is set.
constexpr size_t kLineCancelled = std::string_view::npos;
size_t lineFeedFrom(std::string_view subject, size_t from, const std::atomic<bool>* cancelled, size_t window)
{
    for (size_t at = from;;) {
        const size_t end = cancelled ? std::min(subject.size(), at + window) : subject.size();
        if (const void* feed = std::memchr(subject.data() + at, '\n', end - at))
            return size_t(static_cast<const char*>(feed) - subject.data());
        if (end == subject.size())
            return end;
        if (cancelled->load(std::memory_order_relaxed))
            return kLineCancelled;
        at = end;
    }
}

// Where a window of the subject that should end near `nominal` ends: after
// the first line feed within `reach` past it, failing one at the first
// character's start (before `end`), `end` when there is none.
size_t windowCut(std::string_view subject, size_t nominal, size_t end, size_t reach)
{
    const auto* s = reinterpret_cast<const unsigned char*>(subject.data());
    const size_t limit = std::min(end, nominal + std::max<size_t>(reach, 4));
    if (const void* feed = std::memchr(s + nominal, '\n', limit - nominal))
        return std::min(end, size_t(static_cast<const unsigned char*>(feed) - s) + 1);
    for (size_t cut = nominal; cut < limit; ++cut) {
        if ((s[cut] & 0xC0) != 0x80)
            return cut;
    }
    return end;
}

// Where the editor's search tries next after an empty match at `at` with no
// non-empty one beside it: the next character, a CR LF stepped over whole.
size_t stepPastEmptyMatch(std::string_view subject, size_t at, bool crLfNewlines)
{
    ++at;
    if (at < subject.size() && crLfNewlines && subject[at - 1] == '\r' && subject[at] == '\n')
        return at + 1;
    while (at < subject.size() && (static_cast<unsigned char>(subject[at]) & 0xC0) == 0x80)
        ++at;
    return at;
}

bool isAscii(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

bool holdsLineBreak(const QString& text)
{
    return std::any_of(
        text.begin(), text.end(), [](QChar c) { return isUnicodeNewline(c) || c.isSurrogate(); });
}

// How common a byte is in source text, most common first; bytes not listed
// are rarer than all listed.
int commonness(unsigned char c)
{
    static const std::string_view order = " etaoinsrhldcumfpgwybvk\n_.,;()=*/-:\"'\t{}0123456789xjqz"
                                          "ETAOINSRHLDCUMFPGWYBVKXJQZ#<>[]&|!+%$@^~`?\\";
    const size_t at = order.find(char(c));
    return at == std::string_view::npos ? -1 : int(order.size() - at);
}

bool isAsciiLetterOrDigit(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// For an expression built only of parts that cannot match a line feed or
// look past the text they match, the longest run of plain characters every
// match must hold; nothing for any other expression. The parts: plain
// characters other than line ends, escaped punctuation, \w \d \b \B, ".",
// classes of ASCII letters, digits, "_" and "-" (and \w \d), groups "(",
// "(?:" and named ones, and quantifiers. Anything else (alternation,
// anchors, look-around, options, other escapes) is declined, which only
// costs speed.
std::optional<QString> requiredLiteralWithinLines(const QString& pattern)
{
    QString best;
    QString run;
    int depth = 0;
    const auto endRun = [&] {
        if (run.size() > best.size())
            best = run;
        run.clear();
    };
    const qsizetype n = pattern.size();
    bool lastWasLiteral = false; // the previous part is the last character of `run`
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = pattern[i].unicode();
        bool literal = false;
        QChar literalChar;
        if (c == '\\') {
            if (i + 1 >= n)
                return std::nullopt;
            const char16_t d = pattern[++i].unicode();
            if (d == 'w' || d == 'd' || d == 'b' || d == 'B') {
            } else if (d < 0x80 && d > 0x20 && !isAsciiLetterOrDigit(d)) {
                literal = true;
                literalChar = QChar(d);
            } else {
                return std::nullopt;
            }
        } else if (c == '[') {
            qsizetype j = i + 1;
            if (j < n && pattern[j] == QLatin1Char('^'))
                return std::nullopt;
            bool closed = false;
            for (; j < n; ++j) {
                const char16_t e = pattern[j].unicode();
                if (e == ']' && j > i + 1) {
                    closed = true;
                    break;
                }
                if (e == '\\') {
                    if (j + 1 >= n)
                        return std::nullopt;
                    const char16_t f = pattern[++j].unicode();
                    if (f != 'w' && f != 'd' && !(f < 0x80 && f > 0x20 && !isAsciiLetterOrDigit(f)))
                        return std::nullopt;
                } else if (!isAsciiLetterOrDigit(e) && e != '_' && e != '-') {
                    return std::nullopt;
                }
            }
            if (!closed)
                return std::nullopt;
            i = j;
        } else if (c == '(') {
            if (i + 1 < n && pattern[i + 1] == QLatin1Char('?')) {
                const QStringView rest = QStringView(pattern).mid(i + 2);
                if (rest.startsWith(QLatin1Char(':')))
                    i += 2;
                else if (rest.size() > 1 && rest[0] == QLatin1Char('<') && rest[1].isLetter())
                    i += 2;
                else
                    return std::nullopt;
            } else if (i + 1 < n && pattern[i + 1] == QLatin1Char('*')) {
                return std::nullopt;
            }
            ++depth;
            if (depth == 1)
                endRun();
            lastWasLiteral = false;
            continue;
        } else if (c == ')') {
            if (--depth < 0)
                return std::nullopt;
            lastWasLiteral = false;
            continue;
        } else if (c == '*' || c == '+' || c == '?' || c == '{') {
            if (c == '{') {
                // A quantifier only when it reads {n}, {n,} or {n,m}.
                qsizetype j = i + 1;
                while (j < n && (pattern[j].isDigit() || pattern[j] == QLatin1Char(',')))
                    ++j;
                if (j >= n || pattern[j] != QLatin1Char('}') || j == i + 1) {
                    literal = true;
                    literalChar = QLatin1Char('{');
                } else {
                    i = j;
                }
            }
            if (!literal) {
                // The quantified character may be absent or repeated.
                if (lastWasLiteral && depth == 0)
                    run.chop(1);
                if (depth == 0)
                    endRun();
                if (i + 1 < n && (pattern[i + 1] == QLatin1Char('?') || pattern[i + 1] == QLatin1Char('+')))
                    ++i;
                lastWasLiteral = false;
                continue;
            }
        } else if (c == '|' || c == '^' || c == '$' || isUnicodeNewline(c)) {
            return std::nullopt;
        } else if (c == '.') {
        } else if (QChar::isSurrogate(c)) {
            return std::nullopt;
        } else {
            literal = true;
            literalChar = QChar(c);
        }
        if (literal && depth == 0) {
            run.append(literalChar);
            lastWasLiteral = true;
        } else {
            if (depth == 0)
                endRun();
            lastWasLiteral = false;
        }
    }
    if (depth != 0)
        return std::nullopt;
    endRun();
    if (best.isEmpty())
        return std::nullopt;
    return best;
}

} // namespace

struct ProjectMatcher::Compiled {
    pcre2_code* code = nullptr;
    ~Compiled() { pcre2_code_free(code); }
};

struct ProjectMatcher::Scratch::Engine {
    pcre2_match_data* data = nullptr;
    pcre2_match_context* context = nullptr;
    pcre2_jit_stack* stack = nullptr;
    ~Engine()
    {
        pcre2_match_data_free(data);
        pcre2_match_context_free(context);
        pcre2_jit_stack_free(stack);
    }
};

ProjectMatcher::Scratch::Scratch(const ProjectMatcher& matcher)
{
    if (!matcher.compiled)
        return;
    engine = std::make_unique<Engine>();
    engine->data = pcre2_match_data_create_from_pattern(matcher.compiled->code, nullptr);
    engine->context = pcre2_match_context_create(nullptr);
    engine->stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    if (engine->context && engine->stack)
        pcre2_jit_stack_assign(engine->context, nullptr, engine->stack);
}

ProjectMatcher::Scratch::~Scratch() = default;

std::optional<ProjectMatcher> ProjectMatcher::compile(const FindQuery& query)
{
    if (query.query.isEmpty())
        return std::nullopt;
    ProjectMatcher matcher;
    if (!query.isRegex && (query.caseSensitive || foldsWithinAscii(query.query))) {
        matcher.kind = query.caseSensitive ? Kind::bytes : Kind::asciiCaseless;
        matcher.literal = Literal::of(query.query, !query.caseSensitive);
        return matcher;
    }
    // The find bar's expression: the query escaped unless it is an
    // expression, Unicode properties on, and "(*ANY)" so that every Unicode
    // line end is a newline for ".", "^" and "$".
    const QString body = query.isRegex ? query.query : QRegularExpression::escape(query.query);
    const QByteArray pattern = "(*ANY)" + encodeUtf8(body);
    uint32_t options = PCRE2_UTF | PCRE2_UCP;
    if (!query.caseSensitive)
        options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    auto compiled = std::make_shared<Compiled>();
    compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.constData()), size_t(pattern.size()),
        options, &error, &errorOffset, nullptr);
    if (!compiled->code)
        return std::nullopt;
    // Without the JIT (an unsupported CPU) the interpreter runs instead.
    // Partial matching is for the windows of a search that can be stopped.
    pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD);
    uint32_t captures = 0;
    pcre2_pattern_info(compiled->code, PCRE2_INFO_CAPTURECOUNT, &captures);
    uint32_t hasCrOrLf = 0;
    pcre2_pattern_info(compiled->code, PCRE2_INFO_HASCRORLF, &hasCrOrLf);
    uint32_t newline = 0;
    pcre2_pattern_info(compiled->code, PCRE2_INFO_NEWLINE, &newline);
    matcher.searchesInWindows = findreplace::searchableInPieces(query);
    matcher.skipsEmptyAlike = matcher.searchesInWindows && hasCrOrLf == 0;
    matcher.crLfNewlines
        = newline == PCRE2_NEWLINE_CRLF || newline == PCRE2_NEWLINE_ANY || newline == PCRE2_NEWLINE_ANYCRLF;
    matcher.kind = Kind::expression;
    matcher.groups = int(captures);
    matcher.compiled = std::move(compiled);
    // A plain query comes here when it ignores case and has a letter with
    // a non-ASCII case partner: its other letters still lead to its lines.
    std::optional<QString> required = query.isRegex ? requiredLiteralWithinLines(query.query)
        : holdsLineBreak(query.query)               ? std::nullopt
                                                    : std::optional(query.query);
    if (required && !query.caseSensitive) {
        if (isAscii(*required)) {
            if (query.isRegex)
                matcher.lineLiteralWhenAsciiFolds = Literal::of(*required, true);
            else
                matcher.plainWhenAsciiFolds = Literal::of(*required, true);
        }
        required = longestFoldSafeRun(*required);
    }
    if (required && !required->isEmpty())
        matcher.lineLiteral = Literal::of(*required, !query.caseSensitive);
    return matcher;
}

ProjectMatcher::Literal ProjectMatcher::Literal::of(const QString& text, bool caseless)
{
    Literal literal;
    literal.caseless = caseless;
    literal.needle = encodeUtf8(text).toStdString();
    if (caseless) {
        std::transform(literal.needle.begin(), literal.needle.end(), literal.needle.begin(),
            [](char c) { return char(asciiLower((unsigned char)c)); });
    }
    const auto rankAt = [&](size_t i) { return commonness((unsigned char)literal.needle[i]); };
    for (size_t i = 1; i < literal.needle.size(); ++i) {
        if (rankAt(i) < rankAt(size_t(literal.rareIndex)))
            literal.rareIndex = int(i);
    }
    // A second byte unlike the first where there is one: the same byte at
    // two places filters less.
    const char rare = literal.needle[size_t(literal.rareIndex)];
    for (size_t i = 0; i < literal.needle.size(); ++i) {
        if (int(i) == literal.rareIndex)
            continue;
        if (literal.pairIndex < 0)
            literal.pairIndex = int(i);
        const size_t best = size_t(literal.pairIndex);
        const bool unlike = literal.needle[i] != rare;
        const bool bestUnlike = literal.needle[best] != rare;
        if ((unlike && !bestUnlike) || (unlike == bestUnlike && rankAt(i) < rankAt(best)))
            literal.pairIndex = int(i);
    }
    return literal;
}

size_t ProjectMatcher::Literal::find(std::string_view subject, size_t from) const
{
    const size_t n = subject.size();
    const size_t m = needle.size();
    if (from > n || n - from < m || m == 0)
        return std::string_view::npos;
    const auto* text = reinterpret_cast<const unsigned char*>(subject.data());
    const auto* pattern = reinterpret_cast<const unsigned char*>(needle.data());
    const auto matchesAt = [&](size_t start) {
        if (!caseless)
            return std::memcmp(text + start, pattern, m) == 0;
        for (size_t i = 0; i < m; ++i) {
            if (asciiLower(text[start + i]) != pattern[i])
                return false;
        }
        return true;
    };
#if defined(__SSE2__)
    if (pairIndex >= 0) {
        // 16 starting places at a time: those with the rarest byte and the
        // pair's other byte where the needle has them are checked whole.
        const size_t first = size_t(rareIndex);
        const size_t second = size_t(pairIndex);
        const size_t reach = std::max(first, second) + 16;
        const auto wide = [](unsigned char c) { return _mm_set1_epi8(char(c)); };
        const auto upperOf
            = [&](unsigned char c) { return caseless && c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; };
#if defined(TOLLVERA_PAIR_SCAN_AVX2)
        if (kHasAvx2) {
            const unsigned char bytes[4] = {pattern[first], (unsigned char)upperOf(pattern[first]),
                pattern[second], (unsigned char)upperOf(pattern[second])};
            const size_t found = findPairAvx2(text, from, n, first, second, bytes,
                [&](size_t start) { return start + m <= n && matchesAt(start); });
            if (found != std::string_view::npos)
                return found;
        }
#endif
        const __m128i firstLower = wide(pattern[first]);
        const __m128i firstUpper = wide(upperOf(pattern[first]));
        const __m128i secondLower = wide(pattern[second]);
        const __m128i secondUpper = wide(upperOf(pattern[second]));
        const auto equal = [](const unsigned char* at, __m128i lower, __m128i upper) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            return _mm_or_si128(_mm_cmpeq_epi8(chunk, lower), _mm_cmpeq_epi8(chunk, upper));
        };
        for (; from + reach <= n; from += 16) {
            unsigned hits
                = unsigned(_mm_movemask_epi8(_mm_and_si128(equal(text + from + first, firstLower, firstUpper),
                    equal(text + from + second, secondLower, secondUpper))));
            for (; hits != 0; hits &= hits - 1) {
                const size_t start = from + size_t(__builtin_ctz(hits));
                if (start + m <= n && matchesAt(start))
                    return start;
            }
        }
        if (n - from < m)
            return std::string_view::npos;
    }
#endif
    // Candidates where the rarest byte is (in either case when case is
    // ignored), checked whole.
    const size_t r = size_t(rareIndex);
    const unsigned char rare = pattern[r];
    const unsigned char upper = rare >= 'a' && rare <= 'z' ? rare - ('a' - 'A') : rare;
    const bool eitherCase = caseless && upper != rare;
    for (size_t at = from + r; at + (m - r) <= n;) {
        const size_t length = n - at - (m - r) + 1;
        const unsigned char* hit = eitherCase
            ? findEitherByte(text + at, text + at + length, rare, upper)
            : static_cast<const unsigned char*>(std::memchr(text + at, rare, length));
        if (!hit)
            return std::string_view::npos;
        const size_t start = size_t(hit - text) - r;
        if (matchesAt(start))
            return start;
        at = start + r + 1;
    }
    return std::string_view::npos;
}

size_t ProjectMatcher::Literal::find(
    std::string_view subject, size_t from, const std::atomic<bool>* cancelled, size_t window) const
{
    if (!cancelled)
        return find(subject, from);
    // Each window reaches as far past its end as a match starting in it.
    const size_t reach = needle.empty() ? 0 : needle.size() - 1;
    for (size_t at = from;;) {
        const size_t windowEnd = std::min(subject.size(), at + window);
        const size_t found = find(subject.substr(0, std::min(subject.size(), windowEnd + reach)), at);
        if (found != std::string_view::npos || windowEnd == subject.size())
            return found;
        if (cancelled->load(std::memory_order_relaxed))
            return kCancelled;
        at = windowEnd;
    }
}

ProjectMatcher::Next ProjectMatcher::runEngine(std::string_view subject, size_t end, size_t start,
    Scratch& scratch, Match& match, const std::atomic<bool>* cancelled, size_t window, bool anchored) const
{
    Scratch::Engine* engine = scratch.engine.get();
    // NOTEMPTY finds the same non-empty matches the editor's iteration
    // reaches after discarding the empty ones, without stopping at each,
    // where skipsEmptyAlike says so. An anchored try is the one beside an
    // empty match.
    const uint32_t always = PCRE2_NO_UTF_CHECK
        | (anchored               ? PCRE2_ANCHORED | PCRE2_NOTEMPTY_ATSTART
                : skipsEmptyAlike ? PCRE2_NOTEMPTY
                                  : 0);
    const auto run = [&](size_t length, size_t at, uint32_t options) {
        return pcre2_match(compiled->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), length, at,
            always | options, engine->data, engine->context);
    };
    // A window is searched as the start of a longer text (hard partial
    // matching): a match attempt that reaches its end, or an assertion
    // about what follows it, reports where it began instead of a verdict,
    // and is tried again over more of the text. So every window finds what
    // the whole text would, and no start before a window's end that failed
    // there is tried again.
    window = std::min(window, kEngineCheckBytes);
    size_t span = window;
    for (size_t at = start;;) {
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            return Next::cancelled;
        const size_t cut = cancelled && searchesInWindows && end - at > span
            ? windowCut(subject, at + span, end, window)
            : end;
        const int rc = run(cut, at, cut < end ? PCRE2_PARTIAL_HARD : 0);
        if (rc >= 0) {
            match = {pcre2_get_ovector_pointer(engine->data), int(pcre2_get_ovector_count(engine->data))};
            return Next::found;
        }
        if (rc == PCRE2_ERROR_NOMATCH && cut < end && !anchored) {
            at = cut;
            span = window;
        } else if (rc == PCRE2_ERROR_PARTIAL && cut < end) {
            const size_t began = std::max(at, size_t(pcre2_get_ovector_pointer(engine->data)[0]));
            // The same attempt again over twice the text, or the next
            // window from where the attempt that ran out began.
            span = began == at ? 2 * (cut - at) : window;
            at = began;
        } else {
            return rc == PCRE2_ERROR_NOMATCH ? Next::none : Next::tooComplex;
        }
    }
}

ProjectMatcher::Next ProjectMatcher::nextMatch(std::string_view subject, size_t from, bool afterEmpty,
    Scratch& scratch, Match& match, const std::atomic<bool>* cancelled, size_t window) const
{
    if (from == 0 && (plainWhenAsciiFolds || lineLiteralWhenAsciiFolds)) {
        scratch.asciiFoldsOnly
            = !holdsSequence(subject, "\xc5\xbf") && !holdsSequence(subject, "\xe2\x84\xaa");
    }
    const bool asciiFolds = scratch.asciiFoldsOnly && (plainWhenAsciiFolds || lineLiteralWhenAsciiFolds);
    if (kind != Kind::expression || (asciiFolds && plainWhenAsciiFolds)) {
        const Literal& plain = kind != Kind::expression ? literal : *plainWhenAsciiFolds;
        const size_t at = plain.find(subject, from, cancelled, window);
        if (at == std::string_view::npos)
            return Next::none;
        if (at == Literal::kCancelled)
            return Next::cancelled;
        scratch.literalOffsets[0] = at;
        scratch.literalOffsets[1] = at + plain.needle.size();
        match = {scratch.literalOffsets, 1};
        return Next::found;
    }
    Scratch::Engine* engine = scratch.engine.get();
    if (!engine || !engine->data)
        return Next::tooComplex;
    const Literal* required = asciiFolds && lineLiteralWhenAsciiFolds ? &*lineLiteralWhenAsciiFolds
        : lineLiteral                                                 ? &*lineLiteral
                                                                      : nullptr;
    if (!required) {
        // Without a shortcut for this text the whole of it goes to the
        // engine, which needs it to be UTF-8 (checked once per text).
        if (!needsValidText() && (from == 0 || scratch.validFrom != 0 || scratch.validTo != subject.size())) {
            scratch.validFrom = scratch.validTo = 0;
            const std::optional<bool> valid = isValidUtf8(subject, cancelled, window);
            if (!valid)
                return Next::cancelled;
            if (!*valid)
                return Next::none;
            scratch.validTo = subject.size();
        }
        if (afterEmpty) {
            const Next beside
                = runEngine(subject, subject.size(), from, scratch, match, cancelled, window, true);
            if (beside != Next::none)
                return beside;
            from = stepPastEmptyMatch(subject, from, crLfNewlines);
            if (from > subject.size())
                return Next::none;
        }
        return runEngine(subject, subject.size(), from, scratch, match, cancelled, window);
    }
    // Only lines holding the required text can hold a match, and no match
    // reaches past its line, so the engine sees one such line at a time
    // (ending the subject at a line feed changes no assertion the
    // expression may use). A line that is not UTF-8 holds no match: its
    // file is not text.
    for (size_t at = from;;) {
        const size_t found = required->find(subject, at, cancelled, window);
        if (found == std::string_view::npos)
            return Next::none;
        if (found == Literal::kCancelled || (cancelled && cancelled->load(std::memory_order_relaxed)))
            return Next::cancelled;
        const void* before = memrchr(subject.data() + at, '\n', found - at);
        const size_t lineStart = before ? size_t(static_cast<const char*>(before) - subject.data()) + 1 : at;
        // A long line's end and its check go a window at a time too.
        const size_t lineEnd = lineFeedFrom(subject, found, cancelled, window);
        if (lineEnd == kLineCancelled)
            return Next::cancelled;
        // A long line with many matches is checked once.
        if (from == 0 || lineStart < scratch.validFrom || lineEnd > scratch.validTo) {
            scratch.validFrom = scratch.validTo = 0;
            const std::optional<bool> valid
                = isValidUtf8(subject.substr(lineStart, lineEnd - lineStart), cancelled, window);
            if (!valid)
                return Next::cancelled;
            if (*valid) {
                scratch.validFrom = lineStart;
                scratch.validTo = lineEnd;
            }
        }
        if (scratch.validTo > scratch.validFrom || lineStart == lineEnd) {
            const Next next = runEngine(subject, lineEnd, lineStart, scratch, match, cancelled, window);
            if (next != Next::none)
                return next;
        }
        at = lineEnd + 1;
        if (at > subject.size())
            return Next::none;
    }
}

int ProjectMatcher::groupNumber(QStringView name) const
{
    if (!compiled || name.isEmpty())
        return -1;
    const QByteArray bytes = encodeUtf8(name);
    const int number
        = pcre2_substring_number_from_name(compiled->code, reinterpret_cast<PCRE2_SPTR>(bytes.constData()));
    return number > 0 ? number : -1;
}

ProjectMatcher::Replacement::Replacement(const ProjectMatcher& matcher, const QString& replacement)
{
    if (matcher.kind != Kind::expression) {
        pieces.push_back({encodeUtf8(replacement).toStdString(), -1});
        return;
    }
    // The template reads exactly as the editor's expansion reads it.
    QString literal;
    const auto flush = [&] {
        if (!literal.isEmpty())
            pieces.push_back({encodeUtf8(literal).toStdString(), -1});
        literal.clear();
    };
    readReplacementTemplate(
        replacement, matcher.captureCount(), [&](QStringView name) { return matcher.groupNumber(name); },
        [&](QChar c) { literal.append(c); },
        [&](int number) {
            flush();
            pieces.push_back({{}, number});
        });
    flush();
}

void ProjectMatcher::Replacement::appendTo(
    std::string& out, std::string_view subject, const Match& match) const
{
    for (const Piece& piece : pieces) {
        if (piece.group < 0) {
            out += piece.literal;
            continue;
        }
        const size_t start = match.start(piece.group);
        const size_t end = match.end(piece.group);
        if (start != kUnset && end != kUnset && start <= end && end <= subject.size())
            out.append(subject.substr(start, end - start));
    }
}

std::optional<bool> isValidUtf8(std::string_view bytes, const std::atomic<bool>* cancelled, size_t window)
{
    if (!cancelled)
        return isValidUtf8(bytes);
    for (size_t at = 0; at < bytes.size();) {
        if (cancelled->load(std::memory_order_relaxed))
            return std::nullopt;
        // Each window ends before a character's first byte: at most three
        // bytes back in UTF-8.
        size_t end = std::min(bytes.size(), at + std::max<size_t>(window, 4));
        for (int back = 0; end < bytes.size() && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80;
             ++back) {
            if (back == 3)
                return false;
            --end;
        }
        if (!isValidUtf8(bytes.substr(at, end - at)))
            return false;
        at = end;
    }
    return true;
}

bool isValidUtf8(std::string_view bytes)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    const auto continuation = [&](size_t at, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return at < n && s[at] >= low && s[at] <= high;
    };
    while (i < n) {
        if (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, s + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
        } else if (c < 0xC2) {
            return false;
        } else if (c < 0xE0) {
            if (!continuation(i + 1))
                return false;
            i += 2;
        } else if (c < 0xF0) {
            const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = c == 0xED ? 0x9F : 0xBF;
            if (!continuation(i + 1, low, high) || !continuation(i + 2))
                return false;
            i += 3;
        } else if (c < 0xF5) {
            const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
            if (!continuation(i + 1, low, high) || !continuation(i + 2) || !continuation(i + 3))
                return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}
