// A constant set of words tested by view, and the lower-cased form of a word.
// Scanners test every identifier against several sets, so the test must be
// cheap: no QString is built, a word whose length or first unit no entry has
// is rejected at once, and the rest is one probe of a small open-addressing
// table.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

// What a set of words records of their shapes: the lengths they have and the
// first unit of each length. Most words a scanner tests have no entry of
// their length and first unit, and are turned away here without a probe.
class WordShapes
{
public:
    void add(QStringView word);
    // False when no word added has the length and first unit of `word`.
    bool mayHold(QStringView word) const
    {
        const qsizetype length = word.size();
        if (length < 64 ? !(lengths & (std::uint64_t(1) << length)) : !hasLongWords)
            return false;
        if (length == 0)
            return true;
        const char16_t first = word[0].unicode();
        const auto& firstUnits = firstUnitsByLength[std::min<qsizetype>(length, kLengthClasses - 1)];
        return first < 128 ? (firstUnits[first >> 6] >> (first & 63)) & 1 : hasNonAsciiFirstUnits;
    }

private:
    std::uint64_t lengths = 0; // bit n: some word has n units (n < 64)
    bool hasLongWords = false;
    // Bit u of class n: some word of n units (the last class: of that many
    // or more) starts with the ASCII unit u.
    static constexpr qsizetype kLengthClasses = 16;
    std::array<std::array<std::uint64_t, 2>, kLengthClasses> firstUnitsByLength {};
    bool hasNonAsciiFirstUnits = false;
};

class WordSet
{
public:
    WordSet() = default;
    WordSet(std::initializer_list<const char16_t*> words);
    explicit WordSet(const QStringList& words);
    template <typename Container> static WordSet fromContainer(const Container& words)
    {
        return WordSet(QStringList(words.begin(), words.end()));
    }

    // The views point into `storage`, so a copy rebuilds them from its own.
    WordSet(const WordSet& other)
        : WordSet(other.storage)
    {
    }
    WordSet& operator=(const WordSet& other);
    WordSet(WordSet&&) noexcept = default;
    WordSet& operator=(WordSet&&) noexcept = default;

    bool contains(QStringView word) const { return shapes.mayHold(word) && containsSlow(word); }
    qsizetype size() const { return count; }
    // The words, e.g. to offer them for completion.
    const QStringList& words() const { return storage; }
    bool isEmpty() const { return count == 0; }

    // The bucket hash of a non-empty word (WordClasses uses it too).
    static std::uint32_t hash(QStringView word);

private:
    void build();
    bool containsSlow(QStringView word) const;

    QStringList storage;
    std::vector<QStringView> buckets; // power-of-two size; empty views are free buckets
    WordShapes shapes;
    qsizetype count = 0;
};

// Several word sets looked up at once: each word of them maps to the bits of
// the sets that hold it, so a scanner that asks several sets about every word
// asks one table. The words are views into the sets, which must outlive it.
// The empty word is never entered (no scanner looks one up).
class WordClasses
{
public:
    WordClasses() = default;
    WordClasses(const WordClasses&) = delete;
    WordClasses& operator=(const WordClasses&) = delete;

    // Enters every word of `set` with `bit`; then build() before any lookup.
    void add(const WordSet& set, quint32 bit);
    void build();

    // The bits of the sets holding `word`; 0 for a word in none of them.
    quint32 of(QStringView word) const { return shapes.mayHold(word) ? ofSlow(word) : 0; }

private:
    quint32 ofSlow(QStringView word) const;

    struct Entry {
        QStringView word;
        quint32 bits = 0;
    };
    std::vector<Entry> entries; // before build()
    std::vector<Entry> buckets; // power-of-two size; empty words are free buckets
    WordShapes shapes;
};

// The lower-cased form of a word (per UTF-16 unit, as QChar::toLower), kept in
// an inline buffer for the short words scanners meet.
class LowercaseWord
{
public:
    // Inline: most words a scanner meets are lower-case ASCII already.
    explicit LowercaseWord(QStringView word)
        : lowered(word)
    {
        for (const QChar unit : word) {
            const char16_t u = unit.unicode();
            if ((u >= u'A' && u <= u'Z') || u >= 0x80) {
                lowerFrom(word);
                return;
            }
        }
    }
    LowercaseWord(const LowercaseWord&) = delete;
    LowercaseWord& operator=(const LowercaseWord&) = delete;

    // A word with nothing to lower is returned as itself (same data), so
    // a caller can skip a second lookup of the same text.
    QStringView view() const { return lowered; }
    operator QStringView() const { return lowered; }
    bool operator==(QStringView other) const { return lowered == other; }

private:
    void lowerFrom(QStringView word);

    static constexpr qsizetype kInlineCapacity = 64;
    char16_t buffer[kInlineCapacity];
    QString longWord;
    QStringView lowered;
};
