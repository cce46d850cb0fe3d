// Subjects an expression can be matched in; see SearchSubject.h.
#include "editor/find/SearchSubject.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace findreplace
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

} // namespace findreplace
