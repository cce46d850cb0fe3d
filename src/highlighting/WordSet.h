// A constant set of words tested by view, and the lower-cased form of a word.
// Scanners test every identifier against several sets; looking a QStringView
// up without first building a QString keeps that test allocation-free.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <initializer_list>
#include <unordered_set>

struct StringViewHash {
    size_t operator()(QStringView view) const noexcept { return qHash(view); }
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

    bool contains(QStringView word) const { return !views.empty() && views.contains(word); }
    qsizetype size() const { return qsizetype(views.size()); }
    // The words, e.g. to offer them for completion.
    const QStringList& words() const { return storage; }
    bool isEmpty() const { return views.empty(); }

private:
    QStringList storage;
    std::unordered_set<QStringView, StringViewHash> views;
};

// The lower-cased form of a word (per UTF-16 unit, as QChar::toLower), kept in
// an inline buffer for the short words scanners meet.
class LowercaseWord
{
public:
    explicit LowercaseWord(QStringView word);
    LowercaseWord(const LowercaseWord&) = delete;
    LowercaseWord& operator=(const LowercaseWord&) = delete;

    QStringView view() const
    {
        return longWord.isNull() ? QStringView(buffer, length) : QStringView(longWord);
    }
    operator QStringView() const { return view(); }
    bool operator==(QStringView other) const { return view() == other; }

private:
    static constexpr qsizetype kInlineCapacity = 64;
    char16_t buffer[kInlineCapacity];
    qsizetype length = 0;
    QString longWord;
};
