// Whole words in a text, for selecting a word and its occurrences: the word
// character test, the whole-word test, the word at a location, the next
// whole-word occurrence and the check that remembered occurrences still
// stand in the text. Pure functions over UTF-16 positions; matching is
// exact and case-sensitive. They read the text around the positions they
// test, so a check at the caret costs the same in any size of text.
#pragma once

#include "editor/find/SelectedWordOccurrences.h"
#include "highlighting/TextRange.h"
#include "text/TextBlocks.h"

#include <QString>

#include <optional>
#include <vector>

namespace words
{

// "_", a surrogate half (so every character beyond the Basic Multilingual
// Plane counts), or a Unicode letter, mark or digit.
bool isWordCharacter(QChar unit);

// Where the run of word characters (or, `wordCharacters` false, of other
// units) that starts at `location` ends, and where the one that ends there
// starts. They read the text's blocks in place and look each unit up in a
// table, so a word move across megabytes of one word takes a pass over the
// units rather than a block lookup and a category test for each.
qsizetype endOfRun(qsizetype location, bool wordCharacters, const TextBlocks& text);
qsizetype startOfRun(qsizetype location, bool wordCharacters, const TextBlocks& text);
// Forward, past the units that are no word characters and then the word
// after them; backward, to the start of the word before `location` (and
// the units after it that are none).
qsizetype afterSkippingWord(qsizetype location, bool forward, const TextBlocks& text);

// True when `range` is non-empty, inside the text and neither of its outer
// neighbours is a word character. Only the neighbours are tested.
bool isWholeWordRange(TextRange range, const TextBlocks& text);

// The word at or just before `location`; an empty range at the (clamped)
// location when there is none.
TextRange wordRangeAtLocation(qsizetype location, const TextBlocks& text);

// The first whole-word occurrence of `word` inside `searchRange` that is not
// one of `excluded`.
std::optional<TextRange> nextWholeWordOccurrence(const QString& word, TextRange searchRange,
    const std::vector<TextRange>& excluded, const TextBlocks& text);

// Every whole-word occurrence of `word` in the text, in order.
std::vector<TextRange> allWholeWordOccurrences(const QString& word, const TextBlocks& text);

// The same ranges, whatever their order.
bool rangesEqualIgnoringOrder(std::vector<TextRange> first, std::vector<TextRange> second);

// The occurrences that still hold the word as a whole word, in order; none
// when no word or no such range is left.
std::optional<SelectedWordOccurrences> revalidatedWordOccurrences(
    const std::optional<SelectedWordOccurrences>& occurrences, const TextBlocks& text);

} // namespace words
