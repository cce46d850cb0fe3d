// Carrying kept sequences between texts; see the header.
#include "text/Utf8SequenceCarry.h"

#include <QHash>

#include <algorithm>
#include <optional>

namespace
{

// Beyond this many changed lines the line diff gives up and only the common
// start and end of the texts carry their sequences: the diff's time grows
// with the lines times it, its memory with its square.
constexpr int kMaxChangedLines = 1000;

struct Span {
    qsizetype from = 0;
    qsizetype to = 0;
};

// Lines end after LF or CR; the same rule for both texts is all that matters.
std::vector<Span> linesOf(QStringView text, qsizetype from, qsizetype to)
{
    std::vector<Span> lines;
    qsizetype start = from;
    for (qsizetype i = from; i < to; ++i) {
        if (text[i] == u'\n' || text[i] == u'\r') {
            lines.push_back({start, i + 1});
            start = i + 1;
        }
    }
    if (start < to)
        lines.push_back({start, to});
    return lines;
}

// The pairs of equal lines of a longest common subsequence (Myers' greedy
// diff), ascending; none when more than kMaxChangedLines lines differ.
std::optional<std::vector<std::pair<int, int>>> matchedLines(
    const std::vector<int>& a, const std::vector<int>& b)
{
    const int n = int(a.size());
    const int m = int(b.size());
    const int limit = std::min(n + m, kMaxChangedLines);
    const int offset = limit + 1;
    std::vector<int> v(size_t(2 * limit + 3), 0);
    std::vector<std::vector<int>> trace; // v[-d..d] before each step d
    int found = -1;
    for (int d = 0; d <= limit && found < 0; ++d) {
        trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
        for (int k = -d; k <= d; k += 2) {
            int x = (k == -d || (k != d && v[size_t(offset + k - 1)] < v[size_t(offset + k + 1)]))
                ? v[size_t(offset + k + 1)]
                : v[size_t(offset + k - 1)] + 1;
            int y = x - k;
            while (x < n && y < m && a[size_t(x)] == b[size_t(y)]) {
                ++x;
                ++y;
            }
            v[size_t(offset + k)] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    if (found < 0)
        return std::nullopt;
    std::vector<std::pair<int, int>> pairs;
    int x = n;
    int y = m;
    for (int d = found; d > 0; --d) {
        const std::vector<int>& previous = trace[size_t(d)]; // v as it was before step d: indices -d..d
        const auto at = [&](int k) { return previous[size_t(k + d)]; };
        const int k = x - y;
        const int previousK = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
        const int previousX = at(previousK);
        const int previousY = previousX - previousK;
        while (x > previousX && y > previousY) {
            --x;
            --y;
            pairs.emplace_back(x, y);
        }
        x = previousX;
        y = previousY;
    }
    while (x > 0 && y > 0) {
        --x;
        --y;
        pairs.emplace_back(x, y);
    }
    std::reverse(pairs.begin(), pairs.end());
    return pairs;
}

class Carrier
{
public:
    Carrier(QStringView oldText, const std::vector<Utf8InvalidSequence>& sequences, QStringView newText)
        : oldText(oldText)
        , sequences(sequences)
        , newText(newText)
    {
    }

    // Sequences in old [from, to) move by `delta`.
    void carry(qsizetype from, qsizetype to, qsizetype delta)
    {
        const auto byPosition = [](const Utf8InvalidSequence& s, qsizetype p) { return s.position < p; };
        auto it = std::lower_bound(sequences.begin(), sequences.end(), from, byPosition);
        for (; it != sequences.end() && it->position < to; ++it) {
            Utf8InvalidSequence moved = *it;
            moved.position += delta;
            if (moved.position >= 0 && moved.position < newText.size()
                && newText[moved.position] == QChar(0xFFFD))
                carried.push_back(std::move(moved));
        }
    }

    // Common start and end of old [oldFrom, oldTo) and new [newFrom, newTo).
    void carryEnds(qsizetype oldFrom, qsizetype oldTo, qsizetype newFrom, qsizetype newTo)
    {
        qsizetype prefix = 0;
        while (oldFrom + prefix < oldTo && newFrom + prefix < newTo
            && oldText[oldFrom + prefix] == newText[newFrom + prefix])
            ++prefix;
        qsizetype suffix = 0;
        while (oldTo - suffix > oldFrom + prefix && newTo - suffix > newFrom + prefix
            && oldText[oldTo - suffix - 1] == newText[newTo - suffix - 1])
            ++suffix;
        carry(oldFrom, oldFrom + prefix, newFrom - oldFrom);
        carry(oldTo - suffix, oldTo, newTo - oldTo);
    }

    void run()
    {
        // The texts' common start and end first: cheap, and it leaves the
        // line diff only the stretch the edits span.
        qsizetype prefix = 0;
        const qsizetype common = std::min(oldText.size(), newText.size());
        while (prefix < common && oldText[prefix] == newText[prefix])
            ++prefix;
        qsizetype suffix = 0;
        while (suffix < common - prefix
            && oldText[oldText.size() - suffix - 1] == newText[newText.size() - suffix - 1])
            ++suffix;
        carry(0, prefix, 0);
        carry(oldText.size() - suffix, oldText.size(), newText.size() - oldText.size());
        // Out to whole lines, so that the lines compared are whole lines (the
        // stretches added on either side are common to both texts).
        const auto isBreak = [](QChar c) { return c == u'\n' || c == u'\r'; };
        while (prefix > 0 && !isBreak(oldText[prefix - 1]))
            --prefix;
        qsizetype oldTo = oldText.size() - suffix;
        qsizetype newTo = newText.size() - suffix;
        while (oldTo < oldText.size() && oldTo > prefix && !isBreak(oldText[oldTo - 1])) {
            ++oldTo;
            ++newTo;
        }
        const std::vector<Span> oldLines = linesOf(oldText, prefix, oldTo);
        const std::vector<Span> newLines = linesOf(newText, prefix, newTo);

        QHash<QStringView, int> ids;
        const auto idsOf = [&](QStringView text, const std::vector<Span>& lines) {
            std::vector<int> result;
            result.reserve(lines.size());
            for (const Span& line : lines) {
                const QStringView content = text.mid(line.from, line.to - line.from);
                auto id = ids.constFind(content);
                if (id == ids.constEnd())
                    id = ids.insert(content, int(ids.size()));
                result.push_back(*id);
            }
            return result;
        };
        const std::vector<int> oldIds = idsOf(oldText, oldLines);
        const std::vector<int> newIds = idsOf(newText, newLines);
        const auto pairs = matchedLines(oldIds, newIds);
        if (!pairs)
            return;
        // Each matched line carries its sequences; between matches, the
        // changed lines still share their starts and ends.
        qsizetype oldHunk = prefix;
        qsizetype newHunk = prefix;
        for (const auto& [i, j] : *pairs) {
            const Span& oldLine = oldLines[size_t(i)];
            const Span& newLine = newLines[size_t(j)];
            carryEnds(oldHunk, oldLine.from, newHunk, newLine.from);
            carry(oldLine.from, oldLine.to, newLine.from - oldLine.from);
            oldHunk = oldLine.to;
            newHunk = newLine.to;
        }
        carryEnds(oldHunk, oldTo, newHunk, newTo);
    }

    std::vector<Utf8InvalidSequence> result()
    {
        // Stable: where two ways carry to one place, the first (the texts'
        // common start and end) wins.
        std::stable_sort(
            carried.begin(), carried.end(), [](const Utf8InvalidSequence& a, const Utf8InvalidSequence& b) {
                return a.position < b.position;
            });
        carried.erase(std::unique(carried.begin(), carried.end(),
                          [](const Utf8InvalidSequence& a, const Utf8InvalidSequence& b) {
                              return a.position == b.position;
                          }),
            carried.end());
        return std::move(carried);
    }

private:
    QStringView oldText;
    const std::vector<Utf8InvalidSequence>& sequences;
    QStringView newText;
    std::vector<Utf8InvalidSequence> carried;
};

} // namespace

std::vector<Utf8InvalidSequence> carryInvalidUtf8Sequences(
    QStringView fileText, const std::vector<Utf8InvalidSequence>& sequences, QStringView newText)
{
    if (sequences.empty())
        return {};
    Carrier carrier(fileText, sequences, newText);
    carrier.run();
    return carrier.result();
}
