// Whole words and their occurrences; see WordOccurrences.h.
#include "editor/find/WordOccurrences.h"

#include "editor/find/FindOperations.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace words
{

// Underscore, the UTF-16 range 0xD800 to 0xDFFF picked out by the 0xF800 mask (both halves of a
// pair pass, so a pair never splits a word), and then the Unicode letter, number and mark
// categories.
bool isWordCharacter(QChar unit)
{
    if (unit == QLatin1Char('_') || (unit.unicode() & 0xF800) == 0xD800)
        return true;
    return unit.isLetterOrNumber() || unit.isMark();
}

namespace
{

// isWordCharacter of every UTF-16 unit, worked out once.
struct WordUnitTable {
    // Indexed by the unit's value; a byte piece indexes only the first 256 entries, which are the
    // Latin-1 characters of the same values.
    std::array<bool, 0x10000> isWord {};
    WordUnitTable()
    {
        for (char32_t unit = 0; unit < 0x10000; ++unit)
            isWord[unit] = isWordCharacter(QChar(char16_t(unit)));
    }
};

const std::array<bool, 0x10000>& wordUnits()
{
    // A function-local static, so the 65,536 tests run once, on the first call, and C++ makes that
    // first construction thread-safe.
    static const WordUnitTable table;
    return table.isWord;
}

} // namespace

namespace
{

// The units as unsigned values, bytes or UTF-16.
template <typename Unit> unsigned unitValue(Unit unit)
{
    // Bytes come in as uchar, so values above 127 stay positive and index the table as Latin-1.
    return unsigned(unit);
}

#if defined(__SSE2__)
// The sixteen units at `at` into `bytes`; false when one is not ASCII.
inline bool sixteenAsciiUnits(const uchar* at, __m128i& bytes)
{
    bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    // The movemask collects the top bit of each byte, so it is zero only when every byte is below
    // 0x80.
    return _mm_movemask_epi8(bytes) == 0;
}

inline bool sixteenAsciiUnits(const char16_t* at, __m128i& bytes)
{
    // Two loads of eight units each cover the sixteen units.
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8));
    // Packing saturates as signed: a unit from U+8000 on would become 0.
    const __m128i beyondAscii = _mm_and_si128(_mm_or_si128(low, high), _mm_set1_epi16(short(0xFF80)));
    // Each 16-bit lane compares equal to zero, as two bytes of 0xFF, only when the unit is below
    // 0x80, so all sixteen lanes being ASCII give 0xFFFF.
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(beyondAscii, _mm_setzero_si128())) != 0xFFFF)
        return false;
    // Safe to pack now: every unit fits in a byte, so the saturating pack only drops the zero high
    // bytes.
    bytes = _mm_packus_epi16(low, high);
    return true;
}

// Whether the sixteen units at `at` are all ASCII and all word characters
// (`wordCharacters`) or all none: then the run goes through them. False
// when a unit needs the table.
template <typename Unit> bool sixteenInRun(const Unit* at, bool wordCharacters)
{
    __m128i bytes;
    if (!sixteenAsciiUnits(at, bytes))
        return false;
    // Setting bit 0x20 folds 'A'..'Z' onto 'a'..'z' so one range test finds letters of both cases;
    // no other ASCII byte lands in that range.
    const __m128i lower = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
    const __m128i letter = _mm_and_si128(
        _mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
    const __m128i digit = _mm_and_si128(
        _mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)));
    const __m128i underscore = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_'));
    // One bit per unit, set for ASCII letters, digits and underscore, the only ASCII units
    // isWordCharacter accepts.
    const int word = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), underscore));
    return word == (wordCharacters ? 0xFFFF : 0);
}
#endif

// The first unit in [at, last) that is not in the run, or `last`. Sixteen
// ASCII units at a time where they are all in it (a word of megabytes is
// crossed at memory speed), else unit by unit through the table.
template <typename Unit> const Unit* runEndIn(const Unit* at, const Unit* last, bool wordCharacters)
{
    const std::array<bool, 0x10000>& isWord = wordUnits();
    while (at != last) {
#if defined(__SSE2__)
        // The vector test is tried only with sixteen units left; the tail, or a block holding a
        // non-ASCII unit, falls to the table loop.
        if (last - at >= 16 && sixteenInRun(at, wordCharacters)) {
            at += 16;
            continue;
        }
#endif
        const Unit* const stop = at + std::min<qsizetype>(last - at, 16);
        // At most sixteen units go through the table before the vector test is tried again, so an
        // ASCII stretch after one odd unit regains memory speed.
        while (at != stop && isWord[unitValue(*at)] == wordCharacters)
            ++at;
        // Stopping short of `stop` means a unit outside the run was found; reaching it means all
        // sixteen were in the run and the scan goes on.
        if (at != stop)
            return at;
    }
    return at;
}

// The first unit of the run that ends at `at`, not before `first`.
template <typename Unit> const Unit* runStartIn(const Unit* first, const Unit* at, bool wordCharacters)
{
    const std::array<bool, 0x10000>& isWord = wordUnits();
    while (at != first) {
#if defined(__SSE2__)
        // The mirror of runEndIn: the sixteen units just before `at` are tested, and the run moves
        // back over them whole.
        if (at - first >= 16 && sixteenInRun(at - 16, wordCharacters)) {
            at -= 16;
            continue;
        }
#endif
        const Unit* const stop = at - std::min<qsizetype>(at - first, 16);
        // at[-1] is the unit before the current position, because the run ends at `at` exclusive.
        while (at != stop && isWord[unitValue(at[-1])] == wordCharacters)
            --at;
        if (at != stop)
            return at;
    }
    return at;
}

// A piece's units as the scans read them: bytes unsigned, UTF-16 as char16_t.
const uchar* unitsOf(QLatin1StringView units)
{
    return reinterpret_cast<const uchar*>(units.data());
}

const char16_t* unitsOf(QStringView units)
{
    return units.utf16();
}

} // namespace

qsizetype endOfRun(qsizetype location, bool wordCharacters, const TextBlocks& text)
{
    // Starts at the text's end, so a run that fills every piece from `location` on ends there.
    qsizetype end = text.size();
    // The blocks as they are kept: bytes are never widened to be read.
    text.forEachTextPiece(location, end, [&](const TextPiece& piece, qsizetype pieceStart) {
        const qsizetype length = piece.visit([&](auto units) {
            const auto* first = unitsOf(units);
            return qsizetype(runEndIn(first, first + units.size(), wordCharacters) - first);
        });
        // The whole piece is in the run: returning true goes on to the next piece, whose run
        // continues this one.
        if (length == piece.size())
            return true;
        // The first unit outside the run, as a text position: e.g. a piece at 100 whose run stops
        // 7 units in gives 107.
        end = pieceStart + length;
        return false;
    });
    return end;
}

qsizetype startOfRun(qsizetype location, bool wordCharacters, const TextBlocks& text)
{
    qsizetype start = std::clamp<qsizetype>(location, 0, text.size());
    while (start > 0) {
        qsizetype blockStart = 0;
        // The block holding the unit just before `start`, since the run ends at `start` and is
        // read backward from there.
        const TextPiece block = text.pieceAt(start - 1, blockStart);
        const qsizetype offset = start - blockStart;
        const qsizetype runStart = block.visit([&](auto units) {
            const auto* first = unitsOf(units);
            return qsizetype(runStartIn(first, first + offset, wordCharacters) - first);
        });
        start = blockStart + runStart;
        // A run that reaches the block's first unit may carry on into the block before, so the
        // loop repeats from the block's start.
        if (runStart != 0)
            break;
    }
    return start;
}

qsizetype afterSkippingWord(qsizetype location, bool forward, const TextBlocks& text)
{
    if (forward)
        return endOfRun(endOfRun(location, false, text), true, text);
    return startOfRun(startOfRun(location, false, text), true, text);
}

bool isWholeWordRange(TextRange range, const TextBlocks& text)
{
    // Written as location > size - length so the bound cannot overflow with a huge length.
    if (range.length < 1 || range.location < 0 || range.location > text.size() - range.length)
        return false;
    if (range.location > 0 && isWordCharacter(text.at(range.location - 1)))
        return false;
    return range.end() >= text.size() || !isWordCharacter(text.at(range.end()));
}

TextRange wordRangeAtLocation(qsizetype location, const TextBlocks& text)
{
    const qsizetype length = text.size();
    const qsizetype at = std::clamp<qsizetype>(location, 0, length);
    if (length == 0)
        return {at, 0};
    qsizetype anchor;
    // A word character at the location wins; otherwise the unit before it is tried, so a caret
    // just after a word still finds it.
    if (location < length && isWordCharacter(text.at(at)))
        anchor = at;
    else if (location < length && location < 1)
        return {at, 0};
    else if (at > 0 && isWordCharacter(text.at(at - 1)))
        anchor = at - 1;
    else
        return {at, 0};
    qsizetype start = anchor;
    while (start > 0 && isWordCharacter(text.at(start - 1)))
        --start;
    qsizetype end = anchor + 1;
    while (end < length && isWordCharacter(text.at(end)))
        ++end;
    return {start, end - start};
}

std::optional<TextRange> nextWholeWordOccurrence(const QString& word, TextRange searchRange,
    const std::vector<TextRange>& excluded, const TextBlocks& text)
{
    if (word.isEmpty())
        return std::nullopt;
    qsizetype position = std::max<qsizetype>(searchRange.location, 0);
    const qsizetype end = std::min<qsizetype>(searchRange.end(), text.size());
    while (position < end) {
        // Matching is delegated to findreplace::indexIn within [position, end).
        const qsizetype found = findreplace::indexIn(text, word, position, end);
        if (found < 0)
            return std::nullopt;
        const TextRange match {found, word.size()};
        // Moves past the whole candidate, whole word or not, so each next search starts after it.
        position = match.location + std::max<qsizetype>(match.length, 1);
        if (isWholeWordRange(match, text)
            && std::find(excluded.begin(), excluded.end(), match) == excluded.end())
            return match;
    }
    return std::nullopt;
}

std::vector<TextRange> allWholeWordOccurrences(const QString& word, const TextBlocks& text)
{
    std::vector<TextRange> found;
    if (word.isEmpty())
        return found;
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype at = findreplace::indexIn(text, word, position, text.size());
        if (at < 0)
            break;
        const TextRange match {at, word.size()};
        // A whole-word match is stepped past; a rejected one moves on by one unit, so a candidate
        // starting inside it is still tried.
        if (isWholeWordRange(match, text)) {
            found.push_back(match);
            position = match.end();
        } else {
            position = match.location + 1;
        }
    }
    return found;
}

// Taken by value, so sorting leaves the caller's vectors as they were; duplicates count, so {a, a}
// differs from {a}.
bool rangesEqualIgnoringOrder(std::vector<TextRange> first, std::vector<TextRange> second)
{
    const auto byLocation = [](const TextRange& a, const TextRange& b) {
        return a.location != b.location ? a.location < b.location : a.length < b.length;
    };
    std::sort(first.begin(), first.end(), byLocation);
    std::sort(second.begin(), second.end(), byLocation);
    return first == second;
}

std::optional<SelectedWordOccurrences> revalidatedWordOccurrences(
    const std::optional<SelectedWordOccurrences>& occurrences, const TextBlocks& text)
{
    if (!occurrences || occurrences->word.isEmpty())
        return std::nullopt;
    SelectedWordOccurrences kept {occurrences->word, {}};
    for (const TextRange& range : occurrences->ranges) {
        // A range reaching past a shortened text is cut to it, and then fails the length test
        // unless it still covers the word.
        const TextRange clamped = range.clamped(text.size());
        if (clamped.length != kept.word.size() || clamped.length < 1)
            continue;
        QString scratch;
        // The text is read back only for ranges of the word's length; scratch is the buffer view
        // may fill when the range spans blocks.
        if (text.view(clamped.location, clamped.length, scratch) != kept.word)
            continue;
        if (isWholeWordRange(clamped, text))
            kept.ranges.push_back(clamped);
    }
    // An empty result and no occurrences at all are both reported as nothing.
    if (kept.ranges.empty())
        return std::nullopt;
    return kept;
}

} // namespace words
