// Builds the view-keyed word sets and lower-cases words without allocating.
#include "highlighting/WordSet.h"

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

std::uint32_t WordSet::hash(QStringView word)
{
    // FNV-1a over the units: identifiers are short, so this beats a seeded
    // general-purpose hash.
    std::uint32_t value = 2166136261u;
    for (const QChar unit : word)
        value = (value ^ unit.unicode()) * 16777619u;
    return value;
}

void WordSet::build()
{
    storage.removeDuplicates();
    // The empty view marks a free slot, so an empty word is kept apart.
    qsizetype slotCount = 8;
    while (slotCount < storage.size() * 2)
        slotCount *= 2;
    buckets.assign(size_t(slotCount), QStringView());
    for (const QString& word : std::as_const(storage)) {
        ++count;
        if (word.size() < 64)
            lengths |= std::uint64_t(1) << word.size();
        else
            hasLongWords = true;
        if (word.isEmpty())
            continue;
        size_t slot = hash(word) & size_t(slotCount - 1);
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
    if (this != &other)
        *this = WordSet(other.storage);
    return *this;
}

LowercaseWord::LowercaseWord(QStringView word)
{
    if (word.size() > kInlineCapacity) {
        longWord = word.toString().toLower();
        return;
    }
    length = word.size();
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = word[i].unicode();
        if (unit >= u'A' && unit <= u'Z')
            buffer[i] = char16_t(unit + (u'a' - u'A'));
        else if (unit < 0x80)
            buffer[i] = unit;
        else
            buffer[i] = QChar::toLower(unit);
    }
}
