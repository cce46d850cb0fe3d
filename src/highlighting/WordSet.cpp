// Builds the view-keyed word sets and lower-cases words without allocating.
#include "highlighting/WordSet.h"

WordSet::WordSet(std::initializer_list<const char16_t*> words)
{
    storage.reserve(qsizetype(words.size()));
    for (const char16_t* word : words)
        storage.append(QString::fromUtf16(word));
    views.reserve(storage.size());
    for (const QString& word : std::as_const(storage))
        views.insert(QStringView(word));
}

WordSet::WordSet(const QStringList& words)
    : storage(words)
{
    // Detach every element so the views below point into strings this set
    // alone owns; a caller changing its own list cannot move them.
    for (QString& word : storage)
        word.detach();
    views.reserve(storage.size());
    for (const QString& word : std::as_const(storage))
        views.insert(QStringView(word));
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
