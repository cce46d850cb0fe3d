// Quick open's candidate files; see QuickOpenFiles.h.
#include "workspace/QuickOpenFiles.h"

#include "text/GraphemeClusters.h"
#include "text/NativeFileNames.h"
#include "text/Workers.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>

namespace
{

// Characters as a reader counts them: combining marks and surrogate pairs
// belong to the character before.
qsizetype characterCount(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype at = 0; at < text.size(); at = graphemes::nextBoundary(text, at))
        ++count;
    return count;
}

// A shown path as ranking reads it: the bytes of a path of printable ASCII,
// or the units of any other.
struct ShownText {
    std::string_view bytes;
    QStringView text;
    qsizetype size() const { return bytes.data() ? qsizetype(bytes.size()) : text.size(); }
    char16_t operator[](qsizetype i) const
    {
        return bytes.data() ? char16_t(static_cast<unsigned char>(bytes[size_t(i)])) : text[i].unicode();
    }
};

// Order by code point (QString's own order is by UTF-16 unit, which puts
// characters beyond U+FFFF before U+E000..U+FFFF): negative, zero or
// positive as `a` comes before, with or after `b`. Bytes of printable ASCII
// are their code points, so two such texts compare as bytes.
int compareCodePoints(const ShownText& a, const ShownText& b)
{
    if (a.bytes.data() && b.bytes.data()) {
        const int order = a.bytes.compare(b.bytes);
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    const qsizetype length = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < length; ++i) {
        char16_t x = a[i];
        char16_t y = b[i];
        if (x == y)
            continue;
        if (x >= 0xD800 && y >= 0xD800) {
            x = x >= 0xE000 ? char16_t(x - 0x800) : char16_t(x + 0x2000);
            y = y >= 0xE000 ? char16_t(y - 0x800) : char16_t(y + 0x2000);
        }
        return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}
bool codePointLess(const ShownText& a, const ShownText& b)
{
    return compareCodePoints(a, b) < 0;
}

// The tests of a token against lower-cased text.
bool equals(const QString& token, QStringView text)
{
    return token == text;
}
bool startsWith(QStringView text, const QString& token)
{
    return text.startsWith(token);
}
bool contains(QStringView text, const QString& token)
{
    return text.contains(token);
}

// The same for text of printable ASCII kept lower-cased, and a token as
// bytes: none when the token is not ASCII, as then it is in no such text.
using AsciiToken = QuickOpenFiles::AsciiToken;
bool startsWith(std::string_view text, const AsciiToken& token)
{
    return token.bytes && text.starts_with(*token.bytes);
}
bool equals(const AsciiToken& token, std::string_view text)
{
    return token.bytes && text == *token.bytes;
}
bool contains(std::string_view text, const AsciiToken& token)
{
    return token.bytes && text.find(*token.bytes) != std::string_view::npos;
}
// A whole path kept as bytes, which starts with the list's shared start:
// searched past that start alone.
struct AsciiPath {
    std::string_view text;
};
bool contains(const AsciiPath& path, const AsciiToken& token)
{
    return token.bytes
        && (token.inEveryPath || path.text.find(*token.bytes, token.searchFrom) != std::string_view::npos);
}

// The points of the tokens against a file's lower-cased name, stem and
// path; none when a token is in none of them.
template <typename Tokens, typename Text, typename Path>
std::optional<int> scoreOf(const Tokens& tokens, const Text& name, const Text& stem, const Path& path)
{
    int total = 0;
    for (const auto& token : tokens) {
        // The name is the end of the path: a token not in the path is in
        // neither (most files, for most tokens).
        if (!contains(path, token))
            return std::nullopt;
        if (equals(token, name) || equals(token, stem))
            total += 1000;
        else if (startsWith(name, token))
            total += 700;
        else if (contains(name, token))
            total += 400;
        else
            total += 100;
    }
    return total;
}

// The ranking of two matching files by their scores, the lengths of their
// names and paths in characters, and their shown paths.
struct Rank {
    int score;
    qsizetype nameLength;
    qsizetype pathLength;
    ShownText path;
};
bool ranksBefore(const Rank& a, const Rank& b)
{
    if (a.score != b.score)
        return a.score > b.score;
    if (a.nameLength != b.nameLength)
        return a.nameLength < b.nameLength;
    if (a.pathLength != b.pathLength)
        return a.pathLength < b.pathLength;
    return codePointLess(a.path, b.path);
}

template <typename Name> qsizetype stemSize(const Name& lowerName)
{
    // The last "." starts the extension, unless the name starts there.
    const qsizetype dot = lowerName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? dot : lowerName.size();
}

// Text whose every unit is a character of its own that lower-cases within
// ASCII: space to "~".
bool isPrintableAscii(QStringView text)
{
    return std::all_of(
        text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

} // namespace

QString QuickOpenFiles::shownPath(const QUrl& url)
{
    return displayFileName(url.isLocalFile() ? url.toLocalFile() : url.path(QUrl::FullyDecoded));
}

QuickOpenEntry::QuickOpenEntry(const QUrl& fileURL)
    : url(fileURL)
    , path(QuickOpenFiles::shownPath(fileURL))
{
    // The last path component, read from the path already decoded.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    lowerName = name.toLower();
    lowerStem = lowerName.left(stemSize(lowerName));
    lowerPath = path.toLower();
    nameLength = characterCount(name);
    pathLength = characterCount(path);
}

std::optional<int> QuickOpenEntry::score(const QStringList& tokens) const
{
    return scoreOf(tokens, QStringView(lowerName), QStringView(lowerStem), QStringView(lowerPath));
}

bool QuickOpenEntry::ranksBefore(const QuickOpenEntry& a, int scoreA, const QuickOpenEntry& b, int scoreB)
{
    return ::ranksBefore({scoreA, a.nameLength, a.pathLength, {{}, a.path}},
        {scoreB, b.nameLength, b.pathLength, {{}, b.path}});
}

void QuickOpenFiles::read(const QString& path, Slice& slice, File& file)
{
    const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
    if (isPrintableAscii(path)) {
        // Kept as bytes; each is a character, lower-cased as it is read.
        file.start = qsizetype(slice.asciiPaths.size());
        file.size = int32_t(path.size());
        file.nameStart = int32_t(nameStart);
        file.stemSize = int32_t(stemSize(QStringView(path).mid(nameStart)));
        slice.asciiPaths.resize(slice.asciiPaths.size() + size_t(path.size()));
        std::transform(path.cbegin(), path.cend(), slice.asciiPaths.end() - path.size(),
            [](QChar c) { return char(c.unicode()); });
        return;
    }
    // Case mapping goes code point by code point, and nothing maps to "/":
    // the lower-cased name is the lower-cased path's end.
    Other other;
    other.path = path;
    other.lowerPath = path.toLower();
    other.lowerNameStart = int32_t(other.lowerPath.lastIndexOf(QLatin1Char('/')) + 1);
    other.lowerStemSize = int32_t(stemSize(QStringView(other.lowerPath).mid(other.lowerNameStart)));
    other.nameLength = int32_t(characterCount(path.mid(nameStart)));
    other.pathLength = int32_t(characterCount(path));
    file.start = qsizetype(slice.others.size());
    file.size = -1;
    slice.others.push_back(std::move(other));
}

void QuickOpenFiles::read(const QList<QUrl>& sortedURLs, qsizetype begin, qsizetype end, int32_t slice)
{
    Slice& into = slices[size_t(slice)];
    // Room for paths of about a hundred bytes: pages never written cost
    // nothing, and the buffer seldom grows.
    into.asciiPaths.reserve(size_t(end - begin) * 100);
    for (qsizetype i = begin; i < end; ++i) {
        File& file = files[size_t(i)];
        read(shownPath(sortedURLs[i]), into, file);
        file.slice = slice;
    }
}

void QuickOpenFiles::Batch::add(const QString& localPath)
{
    File& file = files.emplace_back();
    read(displayFileName(localPath), slice, file);
}

void QuickOpenFiles::Batch::add(std::string_view folder, std::string_view name, const QString& localPath)
{
    const auto printable = [](std::string_view bytes) {
        return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    };
    if (!printable(folder) || !printable(name)) {
        add(localPath);
        return;
    }
    // As read(): the bytes are the shown path, each a character.
    File& file = files.emplace_back();
    std::string& paths = slice.asciiPaths;
    file.start = qsizetype(paths.size());
    paths.append(folder);
    if (!folder.ends_with('/'))
        paths.push_back('/');
    file.nameStart = int32_t(qsizetype(paths.size()) - file.start);
    paths.append(name);
    file.size = int32_t(qsizetype(paths.size()) - file.start);
    const size_t dot = name.rfind('.');
    file.stemSize = int32_t(dot != std::string_view::npos && dot > 0 ? dot : name.size());
}

std::shared_ptr<const QuickOpenFiles> QuickOpenFiles::prepare(const QList<QUrl>& sortedURLs)
{
    // Slices of the list on up to four cores: taking each path out of its
    // URL makes and frees a string, most of the time it takes.
    constexpr qsizetype kSmallestSlice = 8192;
    constexpr qsizetype kMostSlices = 4;
    const qsizetype count = sortedURLs.size();
    const int threads = int(std::clamp<qsizetype>(count / kSmallestSlice, 1, kMostSlices));
    const qsizetype slice = (count + threads - 1) / threads;
    auto prepared = std::make_shared<QuickOpenFiles>();
    prepared->urls = sortedURLs;
    prepared->files.resize(size_t(count));
    prepared->slices.resize(size_t(threads));
    workers::runOnThreads(threads, [&](int index) {
        prepared->read(
            sortedURLs, std::min(count, index * slice), std::min(count, (index + 1) * slice), index);
    });
    prepared->finishReading();
    return prepared;
}

void QuickOpenFiles::finishReading()
{
    const auto shownText = [this](int32_t index) {
        const File& file = files[size_t(index)];
        if (file.size < 0)
            return ShownText {{}, slices[size_t(file.slice)].others[size_t(file.start)].path};
        return ShownText {asciiPathOf(file), {}};
    };
    byPathOrder.resize(files.size());
    std::iota(byPathOrder.begin(), byPathOrder.end(), 0);
    std::stable_sort(byPathOrder.begin(), byPathOrder.end(),
        [&](int32_t a, int32_t b) { return compareCodePoints(shownText(a), shownText(b)) < 0; });
    pathOrder.resize(files.size());
    for (size_t place = 0; place < byPathOrder.size(); ++place)
        pathOrder[size_t(byPathOrder[place])] = int32_t(place);
    // From here on the bytes are only matched: lower-cased once, they are
    // searched as they are.
    for (Slice& slice : slices) {
        for (char& c : slice.asciiPaths) {
            if (c >= 'A' && c <= 'Z')
                c = char(c + ('a' - 'A'));
        }
    }
    bool first = true;
    for (const File& file : files) {
        if (file.size < 0)
            continue;
        const std::string_view path = asciiPathOf(file);
        if (first) {
            sharedStart = path;
            first = false;
            continue;
        }
        const auto differs = std::mismatch(sharedStart.begin(), sharedStart.end(), path.begin(), path.end());
        sharedStart.erase(differs.first, sharedStart.end());
    }
}

std::vector<QuickOpenFiles::AsciiToken> QuickOpenFiles::asciiTokens(const QStringList& tokens) const
{
    std::vector<AsciiToken> bytes;
    for (const QString& token : tokens) {
        AsciiToken& ascii = bytes.emplace_back();
        if (!std::all_of(token.begin(), token.end(), [](QChar c) { return c.unicode() < 0x80; }))
            continue;
        ascii.bytes = token.toStdString();
        // An occurrence outside the shared start ends past it.
        ascii.inEveryPath = sharedStart.find(*ascii.bytes) != std::string::npos;
        ascii.searchFrom = sharedStart.size() - std::min(sharedStart.size(), ascii.bytes->size() - 1);
    }
    return bytes;
}

std::optional<int> QuickOpenFiles::score(
    const File& file, const QStringList& tokens, const std::vector<AsciiToken>& bytes) const
{
    if (file.size < 0) {
        const Other& other = slices[size_t(file.slice)].others[size_t(file.start)];
        const QStringView path(other.lowerPath);
        const QStringView name = path.mid(other.lowerNameStart);
        return scoreOf(tokens, name, name.left(other.lowerStemSize), path);
    }
    const std::string_view path = asciiPathOf(file);
    const std::string_view name = path.substr(size_t(file.nameStart));
    return scoreOf(bytes, name, name.substr(0, size_t(file.stemSize)), AsciiPath {path});
}

std::optional<int> QuickOpenFiles::score(qsizetype index, const QStringList& tokens) const
{
    return score(files[size_t(index)], tokens, asciiTokens(tokens));
}

bool QuickOpenFiles::narrows(const QStringList& before, const QStringList& after)
{
    // A file matches when every token is in its lower-cased path (a name
    // and a stem are parts of it). A file with every token of `after` in
    // its path then has each token of `before` in it too.
    return std::all_of(before.begin(), before.end(), [&](const QString& earlier) {
        return std::any_of(
            after.begin(), after.end(), [&](const QString& later) { return later.contains(earlier); });
    });
}

QuickOpenFiles::RankKey QuickOpenFiles::rankKey(size_t index, int points) const
{
    const File& file = files[index];
    uint32_t nameLength = 0;
    uint32_t pathLength = 0;
    if (file.size < 0) {
        const Other& other = slices[size_t(file.slice)].others[size_t(file.start)];
        nameLength = uint32_t(other.nameLength);
        pathLength = uint32_t(other.pathLength);
    } else {
        nameLength = uint32_t(file.size - file.nameStart);
        pathLength = uint32_t(file.size);
    }
    // Higher scores first: their complements order them ascending.
    return {uint64_t(UINT32_MAX - uint32_t(points)) << 32 | nameLength,
        uint64_t(pathLength) << 32 | uint32_t(pathOrder[index])};
}

void QuickOpenFiles::rankEveryFile(Ranking& ranking) const
{
    ranking.everyFile = true;
    ranking.count = files.size();
    ranking.ordered = ranking.count;
    // The next key tries every file: room for them now, kept from then on,
    // and written once so that its pages are there before the key.
    if (ranking.matches.capacity() < files.size() || ranking.keys.capacity() < files.size()) {
        ranking.matches.resize(files.size());
        ranking.keys.resize(files.size());
    }
    ranking.matches.clear();
    ranking.keys.clear();
}

void QuickOpenFiles::rank(
    const QStringList& tokens, bool narrowing, size_t orderedCount, Ranking& ranking) const
{
    const std::vector<AsciiToken> bytes = asciiTokens(tokens);
    std::vector<int32_t>& matches = ranking.matches;
    std::vector<RankKey>& keys = ranking.keys;
    std::vector<RankKey>& best = ranking.best;
    best.clear();
    const size_t bestCount = std::min(orderedCount, files.size());
    // A heap of the best keys so far, the worst of them on top: most
    // matches rank after it and cost one comparison.
    const auto keep = [&](const RankKey& key) {
        if (best.size() < bestCount) {
            best.push_back(key);
            std::push_heap(best.begin(), best.end());
        } else if (bestCount > 0 && key < best.front()) {
            std::pop_heap(best.begin(), best.end());
            best.back() = key;
            std::push_heap(best.begin(), best.end());
        }
    };
    if (narrowing && !ranking.everyFile) {
        // Only the last matches, kept in place and in list order: their
        // paths are read front to back.
        size_t kept = 0;
        for (size_t i = 0; i < matches.size(); ++i) {
            const int32_t index = matches[i];
            const std::optional<int> points = score(files[size_t(index)], tokens, bytes);
            if (!points)
                continue;
            matches[kept] = index;
            keys[kept] = rankKey(size_t(index), *points);
            keep(keys[kept]);
            ++kept;
        }
        matches.resize(kept);
        keys.resize(kept);
    } else {
        // Room for every file at once: the buffers grow once for a list,
        // not as a key's matches come in.
        matches.clear();
        keys.clear();
        matches.reserve(files.size());
        keys.reserve(files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            const std::optional<int> points = score(files[i], tokens, bytes);
            if (!points)
                continue;
            matches.push_back(int32_t(i));
            keys.push_back(rankKey(i, *points));
            keep(keys.back());
        }
    }
    // The keys are all different: the best are found whole, and every
    // other match ranks after them.
    std::sort_heap(best.begin(), best.end());
    ranking.everyFile = false;
    ranking.count = matches.size();
    ranking.ordered = best.size();
    ranking.rows.resize(best.size());
    for (size_t row = 0; row < best.size(); ++row)
        ranking.rows[row] = byPathOrder[uint32_t(best[row].pathAndPlace)];
}

qsizetype QuickOpenFiles::fileAt(Ranking& ranking, size_t row) const
{
    if (ranking.everyFile)
        return qsizetype(row);
    if (row >= ranking.ordered)
        finishOrdering(ranking);
    return ranking.rows[row];
}

void QuickOpenFiles::finishOrdering(Ranking& ranking) const
{
    if (ranking.isOrdered())
        return;
    // The best rows come out as they were: the order is total.
    std::vector<RankKey>& sorted = ranking.sorted;
    sorted.assign(ranking.keys.begin(), ranking.keys.end());
    std::sort(sorted.begin(), sorted.end());
    ranking.rows.resize(sorted.size());
    for (size_t row = ranking.ordered; row < sorted.size(); ++row)
        ranking.rows[row] = byPathOrder[uint32_t(sorted[row].pathAndPlace)];
    ranking.ordered = sorted.size();
}

std::vector<qsizetype> QuickOpenFiles::ranked(const QStringList& tokens) const
{
    Ranking ranking;
    rank(tokens, false, SIZE_MAX, ranking);
    return std::vector<qsizetype>(ranking.rows.begin(), ranking.rows.end());
}
