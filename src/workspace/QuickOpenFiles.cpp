// Quick open's candidate files; see QuickOpenFiles.h.
#include "workspace/QuickOpenFiles.h"

#include "text/GraphemeClusters.h"
#include "text/NativeFileNames.h"
#include "text/Workers.h"

#include <algorithm>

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

// Order by code point (QString's own order is by UTF-16 unit, which puts
// characters beyond U+FFFF before U+E000..U+FFFF).
bool codePointLess(QStringView a, QStringView b)
{
    const qsizetype length = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < length; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x == y)
            continue;
        if (x >= 0xD800 && y >= 0xD800) {
            x = x >= 0xE000 ? char16_t(x - 0x800) : char16_t(x + 0x2000);
            y = y >= 0xE000 ? char16_t(y - 0x800) : char16_t(y + 0x2000);
        }
        return x < y;
    }
    return a.size() < b.size();
}

// The points of the tokens against a file's lower-cased name, stem and
// path; none when a token is in none of them.
std::optional<int> scoreOf(const QStringList& tokens, QStringView name, QStringView stem, QStringView path)
{
    int total = 0;
    for (const QString& token : tokens) {
        if (token == name || token == stem)
            total += 1000;
        else if (name.startsWith(token))
            total += 700;
        else if (name.contains(token))
            total += 400;
        else if (path.contains(token))
            total += 100;
        else
            return std::nullopt;
    }
    return total;
}

// The ranking of two matching files by their scores, the lengths of their
// names and paths in characters, and their shown paths.
struct Rank {
    int score;
    qsizetype nameLength;
    qsizetype pathLength;
    QStringView path;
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
    return scoreOf(tokens, lowerName, lowerStem, lowerPath);
}

bool QuickOpenEntry::ranksBefore(const QuickOpenEntry& a, int scoreA, const QuickOpenEntry& b, int scoreB)
{
    return ::ranksBefore(
        {scoreA, a.nameLength, a.pathLength, a.path}, {scoreB, b.nameLength, b.pathLength, b.path});
}

void QuickOpenFiles::read(const QList<QUrl>& sortedURLs, qsizetype begin, qsizetype end, int32_t slice)
{
    QString& paths = slices[size_t(slice)].paths;
    QString& lowerPaths = slices[size_t(slice)].lowerPaths;
    // Room for paths of about a hundred units; pages untouched cost nothing.
    paths.reserve((end - begin) * 100);
    lowerPaths.reserve((end - begin) * 100);
    for (qsizetype i = begin; i < end; ++i) {
        const QString path = shownPath(sortedURLs[i]);
        File& file = files[size_t(i)];
        file.slice = slice;
        file.start = paths.size();
        file.size = int32_t(path.size());
        file.lowerStart = lowerPaths.size();
        paths.append(path);
        const qsizetype nameStart = path.lastIndexOf(QLatin1Char('/')) + 1;
        if (isPrintableAscii(path)) {
            // Lower-cased in place as QString::toLower does it, with no
            // string of its own; each unit is a character.
            const qsizetype lowerStart = lowerPaths.size();
            lowerPaths.append(path);
            QChar* lower = lowerPaths.data() + lowerStart;
            std::transform(lower, lower + path.size(), lower, [](QChar c) {
                return c.unicode() >= 'A' && c.unicode() <= 'Z' ? QChar(c.unicode() + ('a' - 'A')) : c;
            });
            file.lowerSize = file.size;
            file.lowerNameStart = int32_t(nameStart);
            file.nameLength = int32_t(path.size() - nameStart);
            file.pathLength = file.size;
        } else {
            // Case mapping goes code point by code point, and nothing maps
            // to "/": the lower-cased name is the lower-cased path's end.
            const QString lower = path.toLower();
            lowerPaths.append(lower);
            file.lowerSize = int32_t(lower.size());
            file.lowerNameStart = int32_t(lower.lastIndexOf(QLatin1Char('/')) + 1);
            file.nameLength = int32_t(characterCount(path.mid(nameStart)));
            file.pathLength = int32_t(characterCount(path));
        }
        file.lowerStemSize = int32_t(
            stemSize(QStringView(lowerPaths)
                         .mid(file.lowerStart + file.lowerNameStart, file.lowerSize - file.lowerNameStart)));
    }
}

std::shared_ptr<const QuickOpenFiles> QuickOpenFiles::prepare(const QList<QUrl>& sortedURLs)
{
    // Reading takes each path out of its URL, a string made and freed per
    // file, and writes the buffers' new pages: slices on all cores, kept
    // as they are rather than copied together.
    constexpr qsizetype kSmallestSlice = 4096;
    const qsizetype count = sortedURLs.size();
    const int threads = int(std::clamp<qsizetype>(count / kSmallestSlice, 1, workers::coreCount()));
    const qsizetype slice = (count + threads - 1) / threads;
    auto prepared = std::make_shared<QuickOpenFiles>();
    prepared->urls = sortedURLs;
    prepared->files.resize(size_t(count));
    prepared->slices.resize(size_t(threads));
    workers::runOnThreads(threads, [&](int index) {
        prepared->read(
            sortedURLs, std::min(count, index * slice), std::min(count, (index + 1) * slice), index);
    });
    return prepared;
}

std::optional<int> QuickOpenFiles::score(const File& file, const QStringList& tokens) const
{
    const QStringView path = lowerPathOf(file);
    const QStringView name = path.mid(file.lowerNameStart);
    return scoreOf(tokens, name, name.left(file.lowerStemSize), path);
}

std::optional<int> QuickOpenFiles::score(qsizetype index, const QStringList& tokens) const
{
    return score(files[size_t(index)], tokens);
}

std::vector<qsizetype> QuickOpenFiles::ranked(const QStringList& tokens) const
{
    std::vector<std::pair<qsizetype, int>> matches;
    for (size_t i = 0; i < files.size(); ++i) {
        if (const std::optional<int> points = score(files[i], tokens))
            matches.emplace_back(qsizetype(i), *points);
    }
    const auto rankOf = [this](const std::pair<qsizetype, int>& match) {
        const File& file = files[size_t(match.first)];
        return Rank {match.second, file.nameLength, file.pathLength, pathOf(file)};
    };
    std::stable_sort(matches.begin(), matches.end(),
        [&](const auto& a, const auto& b) { return ::ranksBefore(rankOf(a), rankOf(b)); });
    std::vector<qsizetype> order;
    order.reserve(matches.size());
    for (const auto& match : matches)
        order.push_back(match.first);
    return order;
}
