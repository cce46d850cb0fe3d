// The reference for every windowed or sliced find: the matches of one
// search of the whole text, stepped from match to match as PCRE2's own demo
// program steps (after an empty match, a non-empty one at the same place,
// else on from the next character, a CR LF and a surrogate pair whole; a
// match that ends where the previous began moves on one character), with
// the expression the find bar compiles, with PCRE2's JIT where it has one,
// as pcre2grep matches. Header-only, for the editor's and
// the project's tests.
#pragma once

#include "highlighting/TextRange.h"

#include <QString>

#include <optional>
#include <vector>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

namespace wholetext
{

struct Case {
    const char16_t* pattern;
    const char16_t* text;
    bool isRegex = true;
    bool caseSensitive = true;
};

// Expressions whose matches depend on where a search starts (\K, \G,
// verbs, look-behinds, empty matches beside a CR LF) and literals whose
// matches overlap; each text is short enough to try every caret and window.
inline constexpr Case kCases[] = {
    {u"a\\Kbb", u"abb ab abbb"},
    {u"a\\Kb", u"xab aab"},
    {u"a|ba*\\K", u"ba bab"},
    {u"b\\K", u"abba"},
    {u"\\Ga", u"xaaa"},
    {u"\\Ga", u"aaxa"},
    {u"a|\\Gb", u"bbab"},
    {u"(*COMMIT)\\W", u"a "},
    {u"(*COMMIT)a", u"ba a"},
    {u"aa(*SKIP)b|a", u"aaab aac"},
    {u"a+(*PRUNE)b|a", u"aaac ab"},
    {u"a(*THEN)b|ac", u"ac ab"},
    {u"(?<=ab)c", u"abcabc c"},
    {u"(?<!a)b", u"abb b"},
    {u"x*|\\n", u"a\r\nb\r\n"},
    {u"\\n|x*", u"\r\n\r\nx"},
    {u"(?<=\\s)\\s", u"a\r\n b"},
    {u"aa", u"aaaa aaa"},
    {u"aa", u"AAaA a", false, false},
    {u"ab", u"ab\U0001F600ab"},
};

// Every match, empty ones included; nothing when the pattern does not
// compile or the engine fails.
inline std::optional<std::vector<TextRange>> matches(
    const QString& pattern, bool caseSensitive, const QString& text)
{
    const QString full = QStringLiteral("(*ANY)") + pattern;
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(full.utf16()), PCRE2_SIZE(full.size()),
        PCRE2_UTF | PCRE2_UCP | (caseSensitive ? 0 : PCRE2_CASELESS), &error, &errorOffset, nullptr);
    if (!code)
        return std::nullopt;
    // With the JIT, as pcre2grep and both find engines match: the two
    // engines of PCRE2 do not always agree on backtracking verbs.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.utf16());
    const auto length = PCRE2_SIZE(text.size());
    std::vector<TextRange> found;
    bool ok = true;
    const auto record = [&] {
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        found.push_back({qsizetype(ovector[0]), qsizetype(ovector[1] - ovector[0])});
        return ovector;
    };
    int rc = pcre2_match(code, subject, length, 0, 0, data, nullptr);
    if (rc >= 0) {
        const PCRE2_SIZE* ovector = record();
        for (;;) {
            uint32_t options = 0;
            PCRE2_SIZE start = ovector[1];
            if (ovector[0] == ovector[1]) {
                if (ovector[0] == length)
                    break;
                options = PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED;
            } else {
                const PCRE2_SIZE startChar = pcre2_get_startchar(data);
                if (start <= startChar) {
                    if (startChar >= length)
                        break;
                    start = startChar + 1;
                    if (start < length && QChar::isLowSurrogate(text[qsizetype(start)].unicode()))
                        ++start;
                }
            }
            // The first match checked the whole subject's UTF-16; checked again
            // at every match, a text of many matches would take quadratic time.
            rc = pcre2_match(code, subject, length, start, options | PCRE2_NO_UTF_CHECK, data, nullptr);
            if (rc == PCRE2_ERROR_NOMATCH) {
                if (options == 0)
                    break;
                // Nothing non-empty beside the empty match: on one character.
                PCRE2_SIZE next = start + 1;
                if (start + 1 < length && text[qsizetype(start)] == QLatin1Char('\r')
                    && text[qsizetype(start) + 1] == QLatin1Char('\n'))
                    next = start + 2;
                else if (next < length && QChar::isLowSurrogate(text[qsizetype(next)].unicode()))
                    ++next;
                // Carry on from `next` as after a non-empty match ending there.
                rc = pcre2_match(code, subject, length, next, PCRE2_NO_UTF_CHECK, data, nullptr);
                if (rc == PCRE2_ERROR_NOMATCH)
                    break;
            }
            if (rc < 0) {
                ok = false;
                break;
            }
            ovector = record();
        }
    } else if (rc != PCRE2_ERROR_NOMATCH) {
        ok = false;
    }
    pcre2_match_data_free(data);
    pcre2_code_free(code);
    if (!ok)
        return std::nullopt;
    return found;
}

inline std::vector<TextRange> nonEmpty(const std::vector<TextRange>& all)
{
    std::vector<TextRange> result;
    for (const TextRange& range : all) {
        if (range.length > 0)
            result.push_back(range);
    }
    return result;
}

// What find-next from `caret` selects: the first non-empty match starting
// at or after it, else the first of all (the search wraps).
inline std::optional<TextRange> findNextFrom(const std::vector<TextRange>& all, qsizetype caret)
{
    const std::vector<TextRange> candidates = nonEmpty(all);
    for (const TextRange& range : candidates) {
        if (range.location >= caret)
            return range;
    }
    if (candidates.empty())
        return std::nullopt;
    return candidates.front();
}

} // namespace wholetext
