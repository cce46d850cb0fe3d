// Builds the view-keyed word sets and lower-cases words without allocating.
#include "highlighting/WordSet.h"

// Each word sets the bit for its length in `lengths`, or `hasLongWords` from 64 units up. Its
// first ASCII unit sets a bit in one of two 64-bit words for its length class; "if" (length 2, "i"
// = 105) sets bit 41 of word 1 in class 2.
void WordShapes::add(QStringView word)
{
    if (word.size() < 64)
        lengths |= std::uint64_t(1) << word.size();
    else
        hasLongWords = true;
    // An empty word has already set bit 0 of `lengths`, which is how containsSlow can answer true
    // for it; it returns here so that word[0] is never read.
    if (word.isEmpty())
        return;
    const char16_t first = word[0].unicode();
    if (first < 128)
        firstUnitsByLength[std::min<qsizetype>(word.size(), kLengthClasses - 1)][first >> 6]
            |= std::uint64_t(1) << (first & 63);
    else
        hasNonAsciiFirstUnits = true;
}

WordSet::WordSet(std::initializer_list<const char16_t*> words)
{
    storage.reserve(qsizetype(words.size()));
    for (const char16_t* word : words)
        storage.append(QString::fromUtf16(word));
    build();
}

WordSet::WordSet(const QStringList& words)
    : storage(words)
{
    // Detach every element so the views below point into strings this set
    // alone owns; a caller changing its own list cannot move them.
    for (QString& word : storage)
        word.detach();
    build();
}

// Reads units 0, length - 1 and length / 2, so the word must not be empty. Both tables skip empty
// words before hashing.
std::uint32_t WordSet::hash(QStringView word)
{
    // The length and three units mixed: enough to spread a keyword table over
    // its buckets, and far cheaper than hashing every unit of every word.
    const qsizetype length = word.size();
    std::uint32_t value = std::uint32_t(length) * 0x9E3779B1u;
    value ^= std::uint32_t(word[0].unicode()) * 0x85EBCA77u;
    value ^= std::uint32_t(word[length - 1].unicode()) * 0xC2B2AE3Du;
    value ^= std::uint32_t(word[length / 2].unicode()) * 0x27D4EB2Fu;
    return value ^ (value >> 15);
}

void WordSet::build()
{
    // Drops repeated words first, so `count` counts distinct words, the empty word included.
    storage.removeDuplicates();
    // The empty view marks a free slot, so an empty word is kept apart.
    qsizetype slotCount = 8;
    // The slot count is a power of two, at least 8 and at least twice the word count; 5 words give
    // 16. The mask then works as a modulus, and at least half the slots stay free.
    while (slotCount < storage.size() * 2)
        slotCount *= 2;
    buckets.assign(size_t(slotCount), QStringView());
    for (const QString& word : std::as_const(storage)) {
        ++count;
        shapes.add(word);
        if (word.isEmpty())
            continue;
        size_t slot = hash(word) & size_t(slotCount - 1);
        // Linear probing: a lookup walks the same sequence and stops at the first free slot.
        while (!buckets[slot].isEmpty())
            slot = (slot + 1) & size_t(slotCount - 1);
        buckets[slot] = QStringView(word);
    }
}

bool WordSet::containsSlow(QStringView word) const
{
    if (word.isEmpty())
        return true; // the length bit said an empty word is present
    const size_t mask = buckets.size() - 1;
    // The walk always ends, because build left at least half the slots free.
    for (size_t slot = hash(word) & mask;; slot = (slot + 1) & mask) {
        const QStringView candidate = buckets[slot];
        if (candidate.isEmpty())
            return false;
        if (candidate.size() == word.size() && std::equal(candidate.begin(), candidate.end(), word.begin()))
            return true;
    }
}

WordSet& WordSet::operator=(const WordSet& other)
{
    // Rebuilds from the other set's words, so this set's views point into its own storage rather
    // than into the other set's.
    if (this != &other)
        *this = WordSet(other.storage);
    return *this;
}

void LowercaseWord::lowerFrom(QStringView word)
{
    auto lowerOf = [](char16_t unit) -> char16_t {
        if (unit >= u'A' && unit <= u'Z')
            return char16_t(unit + (u'a' - u'A'));
        return unit < 0x80 ? unit : char16_t(QChar::toLower(unit));
    };
    const qsizetype length = word.size();
    // Finds the first unit that lower-casing would change. When there is none, the method returns
    // without touching `lowered` or the buffer.
    qsizetype first = 0;
    while (first < length && lowerOf(word[first].unicode()) == word[first].unicode())
        ++first;
    if (first == length)
        return;
    // Words longer than the inline buffer are lowered into an allocated string; shorter ones are
    // written into `buffer` without allocating.
    if (length > kInlineCapacity) {
        longWord = word.toString().toLower();
        lowered = longWord;
        return;
    }
    for (qsizetype i = 0; i < length; ++i)
        buffer[i] = lowerOf(word[i].unicode());
    lowered = QStringView(buffer, length);
}

void WordClasses::add(const WordSet& set, quint32 bit)
{
    for (const QString& word : set.words()) {
        // Empty words are left out, since an empty view marks a free slot.
        if (!word.isEmpty())
            entries.push_back({QStringView(word), bit});
    }
}

void WordClasses::build()
{
    size_t slotCount = 8;
    // The slots are sized from all entries, duplicates included, so at least half stay free once
    // entries merge.
    while (slotCount < entries.size() * 2)
        slotCount *= 2;
    buckets.assign(slotCount, Entry());
    const size_t mask = slotCount - 1;
    for (const Entry& entry : entries) {
        const QStringView word = entry.word;
        shapes.add(word);
        size_t slot = WordSet::hash(word) & mask;
        // A word that appears in several sets gets one slot: its bits are OR-ed, so bits 1 and 4
        // give 0b10010.
        while (!buckets[slot].word.isEmpty() && buckets[slot].word != word)
            slot = (slot + 1) & mask;
        buckets[slot].word = word;
        buckets[slot].bits |= entry.bits;
    }
    // The entries are released once all of them sit in the buckets.
    entries = {};
}

quint32 WordClasses::ofSlow(QStringView word) const
{
    // Before build runs there are no buckets, so the answer is 0.
    if (word.isEmpty() || buckets.empty())
        return 0;
    const size_t mask = buckets.size() - 1;
    for (size_t slot = WordSet::hash(word) & mask;; slot = (slot + 1) & mask) {
        const Entry& candidate = buckets[slot];
        if (candidate.word.isEmpty())
            return 0;
        if (candidate.word.size() == word.size()
            && std::equal(candidate.word.begin(), candidate.word.end(), word.begin()))
            return candidate.bits;
    }
}
