// The order of project file paths; see ProjectPathOrder.h.
#include "workspace/ProjectPathOrder.h"

#include "workspace/ProjectFileWalk.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <numeric>

namespace
{
// Printable ASCII but the capitals, in the order English collation ranks
// single characters: spaces and punctuation, symbols, digits, letters. A
// capital ranks as its small letter. Taken from the collation once and kept
// here, so that ordering ASCII paths needs none of its data; a test holds
// it to the collation's order.
constexpr std::string_view kEnglishRanks
    = " _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$0123456789abcdefghijklmnopqrstuvwxyz";
static_assert(kEnglishRanks.size() == 0x7f - 0x20 - 26);
} // namespace

namespace
{

using Weights = std::array<uint8_t, 128>;

unsigned unitOf(QChar c)
{
    return c.unicode();
}
unsigned unitOf(char c)
{
    return static_cast<unsigned char>(c);
}

// By weights, then the shorter first, then by code units.
template <typename Text> int compareByWeights(const Weights& weights, const Text& a, const Text& b)
{
    const size_t n = std::min<size_t>(size_t(a.size()), size_t(b.size()));
    for (size_t i = 0; i < n; ++i) {
        const int wa = weights[unitOf(a[i])];
        const int wb = weights[unitOf(b[i])];
        if (wa != wb)
            return wa - wb;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return int(unitOf(a[i])) - int(unitOf(b[i]));
    }
    return 0;
}

// Printable ASCII ranked as `locale`'s collation ranks each character alone,
// kept only when comparing through these weights orders every text of one
// or two such characters as the collation does (then the collation neither
// joins two characters into one, as Czech ranks "ch" after "h", nor passes
// over one) and "/" ranks alone; nothing otherwise. Worked out once per
// locale.
std::optional<Weights> collationWeights(const QLocale& locale)
{
    static std::mutex lock;
    static std::map<QString, std::optional<Weights>> known;
    const std::lock_guard guard(lock);
    const QString name = locale.bcp47Name();
    if (const auto found = known.find(name); found != known.end())
        return found->second;
    std::optional<Weights>& result = known[name];

    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QStringList texts;
    for (char16_t c = 0x20; c < 0x7f; ++c)
        texts.append(QString(QChar(c)));
    const qsizetype characters = texts.size();
    for (char16_t c = 0x20; c < 0x7f; ++c) {
        for (char16_t d = 0x20; d < 0x7f; ++d)
            texts.append(QString(QChar(c)) + QChar(d));
    }
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(texts.size()));
    for (const QString& text : texts)
        keys.push_back(collator.sortKey(text));
    const auto byCollation = [&](qsizetype a, qsizetype b) {
        const int byKey = keys[size_t(a)].compare(keys[size_t(b)]);
        return byKey != 0 ? byKey : texts[a].compare(texts[b]);
    };

    std::vector<qsizetype> ranked(static_cast<size_t>(characters));
    std::iota(ranked.begin(), ranked.end(), qsizetype(0));
    std::sort(ranked.begin(), ranked.end(), [&](qsizetype a, qsizetype b) { return byCollation(a, b) < 0; });
    Weights weights {};
    int rank = 0;
    for (size_t i = 0; i < ranked.size(); ++i) {
        if (i == 0 || keys[size_t(ranked[i])].compare(keys[size_t(ranked[i - 1])]) != 0)
            ++rank;
        weights[texts[ranked[i]][0].unicode()] = uint8_t(rank);
    }
    if (std::count(weights.begin(), weights.end(), weights['/']) != 1)
        return result;

    std::vector<qsizetype> order(size_t(texts.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return compareByWeights(weights, QStringView(texts[a]), QStringView(texts[b])) < 0;
    });
    for (size_t i = 0; i + 1 < order.size(); ++i) {
        if (byCollation(order[i], order[i + 1]) >= 0)
            return result;
    }
    result = weights;
    return result;
}

} // namespace

ProjectPathOrder::ProjectPathOrder()
    : ProjectPathOrder(QLocale())
{
}

ProjectPathOrder::ProjectPathOrder(const QLocale& locale)
    : collator(locale)
{
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const QLocale::Language language = locale.language();
    if (language == QLocale::C) {
        mode = Mode::codePoints;
        for (int c = 1; c < 128; ++c)
            weights[size_t(c)] = uint8_t(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    } else if (language == QLocale::English) {
        mode = Mode::weightTable;
        for (size_t rank = 0; rank < kEnglishRanks.size(); ++rank)
            weights[size_t(kEnglishRanks[rank])] = uint8_t(rank + 1);
        for (char16_t c = 'A'; c <= 'Z'; ++c)
            weights[c] = weights[c + ('a' - 'A')];
    } else if (const std::optional<Weights> derived = collationWeights(locale)) {
        mode = Mode::weightTable;
        weights = *derived;
    }
}

bool ProjectPathOrder::tableCovers(char16_t c) const
{
    return c < 128 && weights[c] != 0;
}

bool ProjectPathOrder::tableCovers(QStringView path) const
{
    return mode != Mode::keysOnly
        && std::all_of(path.begin(), path.end(), [this](QChar c) { return tableCovers(c.unicode()); });
}

const QCollator& ProjectPathOrder::readyCollator() const
{
    // The first key sets the collator up (ICU's data for the locale); the
    // threads that share it must find it set up.
    std::call_once(collatorSetUp, [this] { (void)collator.sortKey(QStringLiteral("a")); });
    return collator;
}

QCollatorSortKey ProjectPathOrder::keyOf(QStringView path) const
{
    return readyCollator().sortKey(keyText(path));
}

QString ProjectPathOrder::keyText(QStringView path) const
{
    // The C locale's keys keep the case: folding it first makes that order
    // case-insensitive too. Any other collation ignores the case itself, as
    // the locale has it (a fold first would make Turkish "I" an "i").
    return mode == Mode::codePoints ? path.toString().toCaseFolded() : path.toString();
}

template <typename Text> int ProjectPathOrder::compareByTable(const Text& a, const Text& b) const
{
    return compareByWeights(weights, a, b);
}

int ProjectPathOrder::compareKeys(
    QStringView a, const QCollatorSortKey& keyA, QStringView b, const QCollatorSortKey& keyB) const
{
    const int byKey = keyA.compare(keyB);
    return byKey != 0 ? byKey : a.compare(b);
}

int ProjectPathOrder::compare(QStringView a, QStringView b) const
{
    if (tableCovers(a) && tableCovers(b))
        return compareByTable(a, b);
    return compareKeys(a, keyOf(a), b, keyOf(b));
}

std::optional<int> ProjectPathOrder::compareBytes(std::string_view a, std::string_view b) const
{
    const auto covered = [this](std::string_view text) {
        return mode != Mode::keysOnly
            && std::all_of(text.begin(), text.end(), [this](char c) { return tableCovers(unitOf(c)); });
    };
    if (!covered(a) || !covered(b))
        return std::nullopt;
    return compareByTable(a, b);
}

bool ProjectPathOrder::everyPathUnderSortsAfter(std::string_view folder, std::string_view path) const
{
    const auto covered = [this](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [this](char c) { return tableCovers(unitOf(c)); });
    };
    if (mode == Mode::keysOnly || !covered(folder) || !covered(path) || !tableCovers(u'/'))
        return false;
    // A path under the folder begins with it and "/": the first weight that
    // differs within that beginning decides for all of them; with none, each
    // is longer than `path` when `path` is no longer than the beginning.
    const size_t beginning = folder.size() + 1;
    const size_t n = std::min(beginning, path.size());
    for (size_t i = 0; i < n; ++i) {
        const int w = weights[i < folder.size() ? unitOf(folder[i]) : unsigned('/')];
        const int wp = weights[unitOf(path[i])];
        if (w != wp)
            return w > wp;
    }
    return path.size() <= beginning;
}

bool ProjectPathOrder::coversBytes(std::string_view text) const
{
    return mode != Mode::keysOnly && tableCovers(u'/')
        && std::all_of(text.begin(), text.end(), [this](char c) { return tableCovers(unitOf(c)); });
}

int ProjectPathOrder::compareSiblings(
    std::string_view a, bool aIsFolder, std::string_view b, bool bIsFolder) const
{
    // As compareByTable on the names with "/" after a folder's: the first
    // weight that differs decides for all paths below; a name that is the
    // beginning of the other sorts first (a folder's "/" never meets a
    // file's last letter, as no letter weighs what "/" does).
    const size_t lengthA = a.size() + (aIsFolder ? 1 : 0);
    const size_t lengthB = b.size() + (bIsFolder ? 1 : 0);
    const size_t n = std::min(lengthA, lengthB);
    // Equal bytes weigh alike: names of one folder often share a beginning.
    const size_t common = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < common && a[i] == b[i])
        ++i;
    for (; i < n; ++i) {
        const int wa = weights[i < a.size() ? unitOf(a[i]) : unsigned('/')];
        const int wb = weights[i < b.size() ? unitOf(b[i]) : unsigned('/')];
        if (wa != wb)
            return wa - wb;
    }
    if (lengthA != lengthB)
        return lengthA < lengthB ? -1 : 1;
    if (aIsFolder || bIsFolder)
        return 0;
    return a.compare(b);
}

std::vector<qsizetype> ProjectPathOrder::sortedOrder(const QStringList& paths) const
{
    const qsizetype count = paths.size();
    std::vector<std::optional<QCollatorSortKey>> keys(static_cast<size_t>(count));
    std::vector<char> covered(static_cast<size_t>(count));
    projectfiles::inSlices(count, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            covered[size_t(i)] = tableCovers(paths[i]);
    });
    // A path the table cannot order is compared by keys, and so is any
    // path compared with it; such keys are made once, when first needed.
    const bool allCovered = std::all_of(covered.begin(), covered.end(), [](char c) { return c != 0; });
    if (!allCovered) {
        projectfiles::inSlices(count, [&](qsizetype begin, qsizetype end) {
            QCollator local = readyCollator();
            for (qsizetype i = begin; i < end; ++i) {
                if (!covered[size_t(i)])
                    keys[size_t(i)] = local.sortKey(keyText(paths[i]));
            }
        });
    }
    const auto key = [&](qsizetype i) -> const QCollatorSortKey& {
        if (!keys[size_t(i)])
            keys[size_t(i)] = keyOf(paths[i]);
        return *keys[size_t(i)];
    };
    std::vector<qsizetype> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (covered[size_t(a)] && covered[size_t(b)])
            return compareByTable(QStringView(paths[a]), QStringView(paths[b])) < 0;
        return compareKeys(paths[a], key(a), paths[b], key(b)) < 0;
    });
    return order;
}

void sortByPath(QList<QUrl>& urls)
{
    QStringList paths;
    paths.reserve(urls.size());
    for (const QUrl& url : std::as_const(urls))
        paths.append(url.isLocalFile() ? url.toLocalFile() : url.path(QUrl::FullyDecoded));
    projectfiles::permute(urls, ProjectPathOrder().sortedOrder(paths));
}
