// Partial word and candidate ranking for completion.
#include "editor/completion/Completion.h"

#include "editor/find/WordOccurrences.h"

#include <QHash>

#include <algorithm>

namespace completion
{
namespace
{

// Orders by Unicode scalar values, which UTF-16 order gets wrong only when a
// surrogate pair meets a unit from U+E000 up.
bool lessByScalars(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x == y)
            continue;
        const bool xs = QChar::isSurrogate(x);
        const bool ys = QChar::isSurrogate(y);
        if (xs != ys)
            return xs; // a surrogate starts a scalar above U+FFFF
        return x < y;
    }
    // When all shared units are equal, the shorter string (a prefix of the other) comes first;
    // equal strings give false, as a strict ordering needs.
    return a.size() < b.size();
}

} // namespace

CompletionSources completionSourcesFor(
    const LanguageMode& mode, WordCounts projectWords, const QSet<QString>& cppBuiltinKeywords)
{
    CompletionSources sources;
    sources.projectWords = std::move(projectWords);
    sources.keywords = mode.keywords;
    // Only the "cpp" mode gets the built-in keywords. The set union drops duplicates, so a keyword
    // listed in both places still scores once.
    if (mode.id == QLatin1String("cpp"))
        sources.keywords.unite(cppBuiltinKeywords);
    sources.types = mode.types;
    return sources;
}

bool isPartialWordUnit(QChar c)
{
    // A word character, but a surrogate ends the partial word.
    return !c.isSurrogate() && words::isWordCharacter(c);
}

TextRange partialWordRange(const TextBlocks& text, qsizetype caret)
{
    // A caret past either end is clamped first. For "foo.bar" with the caret at 7, the walk back
    // stops at the dot, giving {4, 3}.
    const qsizetype end = std::clamp<qsizetype>(caret, 0, text.size());
    qsizetype start = end;
    while (start > 0 && isPartialWordUnit(text[start - 1]))
        --start;
    return {start, end - start};
}

QStringList completionCandidates(const TextBlocks& text, TextRange range, const CompletionSources& sources)
{
    // An empty, negative or overrunning range yields no candidates instead of reading outside the
    // text.
    if (range.isEmpty() || range.location < 0 || range.length < 0 || range.end() > text.size())
        return {};
    const QString partial = text.mid(range.location, range.length);
    const QString lowerPartial = partial.toLower();
    // Matching ignores case, but the word exactly as typed is never offered; "Foo" still qualifies
    // for "foo".
    const auto qualifies
        = [&](const QString& word) { return word != partial && word.toLower().startsWith(lowerPartial); };

    // A word's points add up over its sources: occurring 3 times in the text and being a keyword,
    // with no project occurrences, gives 3 × 100 + 500 = 800.
    QHash<QString, qint64> scores;
    const auto add = [&](const QString& word, qint64 points) {
        if (qualifies(word))
            scores[word] += points;
    };

    // The whole text is recounted on each call, so text scores follow the text as it is now.
    WordCounts textWords;
    CompletionIndex::countWords(text, textWords);
    for (auto it = textWords.cbegin(); it != textWords.cend(); ++it)
        add(it.key(), qint64(kTextWordScore) * it.value());
    for (auto it = sources.projectWords.cbegin(); it != sources.projectWords.cend(); ++it)
        add(it.key(), kProjectWordScore * it.value());
    for (const QString& keyword : sources.keywords)
        add(keyword, kKeywordScore);
    for (const QString& type : sources.types)
        add(type, kTypeScore);

    struct Ranked {
        QString word;
        bool exactPrefix;
        qint64 score;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(size_t(scores.size()));
    for (auto it = scores.cbegin(); it != scores.cend(); ++it)
        ranked.push_back({it.key(), it.key().startsWith(partial), it.value()});
    // A case-exact prefix match outranks any score: after "Str", "String" at 100 points comes
    // before "strlen" at 900. Equal scores fall back to scalar order.
    const auto before = [](const Ranked& a, const Ranked& b) {
        if (a.exactPrefix != b.exactPrefix)
            return a.exactPrefix;
        if (a.score != b.score)
            return a.score > b.score;
        return lessByScalars(a.word, b.word);
    };
    const size_t keep = std::min<size_t>(ranked.size(), kMaxCandidates);
    // Only the first keep entries end up sorted, which is all the result reads.
    std::partial_sort(ranked.begin(), ranked.begin() + qsizetype(keep), ranked.end(), before);

    QStringList result;
    result.reserve(qsizetype(keep));
    for (size_t i = 0; i < keep; ++i)
        result.append(ranked[i].word);
    return result;
}

} // namespace completion
