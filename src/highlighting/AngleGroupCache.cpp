// One resumable walk over "<" groups; see the header.
#include "highlighting/AngleGroupCache.h"

#include "highlighting/ScannerBlocks.h"

#include <QtAlgorithms>

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace
{

// Whether the walk only moves on by one at `position`: the unit is not an
// angle bracket, starts no comment and starts no literal. A "/" starts a
// comment only before "/" or "*". A prefix
// letter (u, U, L, R) starts one only before a quote, "8" or "R"; anywhere
// else it is as plain as any other letter, and letters are most of a text.
bool isPlainAt(const char16_t* units, qsizetype position, qsizetype length)
{
    switch (units[position]) {
    case u'<':
    case u'>':
    case u'"':
    case u'\'':
        return false;
    case u'/':
        return position + 1 >= length || (units[position + 1] != u'/' && units[position + 1] != u'*');
    case u'u':
    case u'U':
    case u'L':
    case u'R': {
        if (position + 1 >= length)
            return true;
        const char16_t next = units[position + 1];
        return next != u'"' && next != u'\'' && next != u'8' && next != u'R';
    }
    default:
        return true;
    }
}

// The end of the run of plain units (isPlainAt) from `from`, stopping at
// `limit` at the latest.
qsizetype plainRunEnd(const char16_t* units, qsizetype from, qsizetype limit, qsizetype length)
{
    qsizetype i = from;
#ifdef __SSE2__
    // Eight units at a time while none of them is one that may stop the walk:
    // "<" or ">" (the same but for bit 1), a quote, "/", "u" or "U" (the same
    // but for bit 5), "L" or "R". A lone candidate that is plain after all
    // (a letter "u" in a word) is passed over and the search goes on.
    const __m128i angle = _mm_set1_epi16(u'>');
    const __m128i angleBit = _mm_set1_epi16(2);
    const __m128i doubleQuote = _mm_set1_epi16(u'"');
    const __m128i singleQuote = _mm_set1_epi16(u'\'');
    const __m128i slash = _mm_set1_epi16(u'/');
    const __m128i letterU = _mm_set1_epi16(u'u');
    const __m128i caseBit = _mm_set1_epi16(0x20);
    const __m128i letterL = _mm_set1_epi16(u'L');
    const __m128i letterR = _mm_set1_epi16(u'R');
    while (i + 8 <= limit) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i candidates = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(_mm_or_si128(block, angleBit), angle),
                             _mm_cmpeq_epi16(_mm_or_si128(block, caseBit), letterU)),
                _mm_or_si128(_mm_cmpeq_epi16(block, doubleQuote), _mm_cmpeq_epi16(block, singleQuote))),
            _mm_or_si128(_mm_cmpeq_epi16(block, slash),
                _mm_or_si128(_mm_cmpeq_epi16(block, letterL), _mm_cmpeq_epi16(block, letterR))));
        const int mask = _mm_movemask_epi8(candidates);
        if (mask == 0) {
            i += 8;
            continue;
        }
        i += qCountTrailingZeroBits(quint32(mask)) / 2;
        if (!isPlainAt(units, i, length))
            return i;
        ++i;
    }
#endif
    while (i < limit && isPlainAt(units, i, length))
        ++i;
    return i;
}

} // namespace

std::optional<qsizetype> AngleGroupCache::find(QStringView text, qsizetype position)
{
    if (scan::unitAt(text, position) != u'<')
        return std::nullopt;
    // Carry an unfinished walk up to the position: it may already have met
    // this "<" or be about to.
    while (walking && walkPosition <= position)
        step(text);
    if (const auto index = entryAt(position))
        return answer(text, *index);
    // Never met (a new stretch, or a "<" an earlier walk skipped as part of a
    // literal or comment): walk afresh from here.
    restart(position);
    return answer(text, 0);
}

std::optional<qsizetype> AngleGroupCache::answer(QStringView text, size_t index)
{
    while (entries[index].end == kPending)
        step(text);
    if (entries[index].end == kNone)
        return std::nullopt;
    return entries[index].end;
}

std::optional<size_t> AngleGroupCache::entryAt(qsizetype position) const
{
    const auto found = std::lower_bound(entries.begin(), entries.end(), position,
        [](const Entry& entry, qsizetype value) { return entry.position < value; });
    if (found == entries.end() || found->position != position)
        return std::nullopt;
    return size_t(found - entries.begin());
}

void AngleGroupCache::restart(qsizetype position)
{
    entries.clear();
    open.clear();
    openBottom = 0;
    entries.push_back({position, kPending});
    open.push_back(0);
    walkPosition = position + 1;
    walking = true;
}

void AngleGroupCache::step(QStringView text)
{
    const qsizetype length = text.size();
    // An open "<" whose window the walk has left never closes. Windows end in
    // text order, so they expire from the outermost inwards.
    while (openBottom < open.size()
        && (walkPosition >= length
            || walkPosition >= entries[open[openBottom]].position + scan::kAngleGroupLookahead)) {
        entries[open[openBottom]].end = kNone;
        ++openBottom;
    }
    if (openBottom == open.size()) {
        walking = false;
        return;
    }
    // Most units are none of the few the walk acts on: pass them in one go,
    // up to where the outermost open window ends.
    const qsizetype limit = std::min(length, entries[open[openBottom]].position + scan::kAngleGroupLookahead);
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype plainEnd = plainRunEnd(units, walkPosition, limit, length);
    if (plainEnd > walkPosition) {
        walkPosition = plainEnd;
        return;
    }
    // Literals and comments are skipped within the innermost window, the
    // widest one; one that runs past an outer window expires that one next.
    const qsizetype windowEnd = std::min(length, entries[open.back()].position + scan::kAngleGroupLookahead);
    const QStringView window = text.first(windowEnd);
    const qsizetype i = walkPosition;
    const char16_t unit = text[i].unicode();
    if (unit == u'<') {
        open.push_back(entries.size());
        entries.push_back({i, kPending});
        walkPosition = i + 1;
    } else if (unit == u'>') {
        walkPosition = i + 1;
        entries[open.back()].end = walkPosition;
        open.pop_back();
        if (openBottom == open.size())
            walking = false;
    } else if (scan::isSlashPair(window, i, u'/')) {
        walkPosition = scan::lineEnd(window, i);
    } else if (scan::isSlashPair(window, i, u'*')) {
        walkPosition = scan::blockCommentEnd(window, i);
    } else if (const auto literalEnd = scan::cppStringLiteralEnd(window, i)) {
        walkPosition = std::max(*literalEnd, i + 1);
    } else {
        walkPosition = i + 1;
    }
}
