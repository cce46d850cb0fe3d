// Whole words and their occurrences; see WordOccurrences.h.
#include "editor/find/WordOccurrences.h"

#include "editor/find/FindOperations.h"

#include <algorithm>
#include <array>

namespace words
{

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
    std::array<bool, 0x10000> isWord {};
    WordUnitTable()
    {
        for (char32_t unit = 0; unit < 0x10000; ++unit)
            isWord[unit] = isWordCharacter(QChar(char16_t(unit)));
    }
};

const std::array<bool, 0x10000>& wordUnits()
{
    static const WordUnitTable table;
    return table.isWord;
}

} // namespace

qsizetype endOfRun(qsizetype location, bool wordCharacters, const TextBlocks& text)
{
    const std::array<bool, 0x10000>& isWord = wordUnits();
    qsizetype end = text.size();
    text.forEachPiece(location, end, [&](QStringView piece, qsizetype pieceStart) {
        const char16_t* const first = piece.utf16();
        const char16_t* const last = first + piece.size();
        const char16_t* at = first;
        while (at != last && isWord[*at] == wordCharacters)
            ++at;
        if (at == last)
            return true;
        end = pieceStart + (at - first);
        return false;
    });
    return end;
}

qsizetype startOfRun(qsizetype location, bool wordCharacters, const TextBlocks& text)
{
    const std::array<bool, 0x10000>& isWord = wordUnits();
    qsizetype start = std::clamp<qsizetype>(location, 0, text.size());
    QString scratch;
    while (start > 0) {
        qsizetype blockStart = 0;
        const QStringView block = text.blockAt(start - 1, blockStart, scratch);
        const char16_t* const first = block.utf16();
        const char16_t* at = first + (start - blockStart);
        while (at != first && isWord[at[-1]] == wordCharacters)
            --at;
        start = blockStart + (at - first);
        if (at != first)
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
        const qsizetype found = findreplace::indexIn(text, word, position, end);
        if (found < 0)
            return std::nullopt;
        const TextRange match {found, word.size()};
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
        if (isWholeWordRange(match, text)) {
            found.push_back(match);
            position = match.end();
        } else {
            position = match.location + 1;
        }
    }
    return found;
}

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
        const TextRange clamped = range.clamped(text.size());
        if (clamped.length != kept.word.size() || clamped.length < 1)
            continue;
        QString scratch;
        if (text.view(clamped.location, clamped.length, scratch) != kept.word)
            continue;
        if (isWholeWordRange(clamped, text))
            kept.ranges.push_back(clamped);
    }
    if (kept.ranges.empty())
        return std::nullopt;
    return kept;
}

} // namespace words
