// The next-change jump over git line marks.
#include "editor/git/GitLineMarks.h"

#include "settings/LineBreaks.h"

#include <algorithm>

namespace
{

// Calls `visit(end)` with the position just after each line break, in
// order, until it returns false. A CR LF is one break, also when a block
// edge falls between them.
template <typename Visit> void forEachLineBreakEnd(const TextBlocks& text, Visit visit)
{
    bool afterCR = false;
    bool stopped = false;
    text.forEachPiece(0, text.size(), [&](QStringView piece, qsizetype pieceStart) {
        for (qsizetype i = 0; i < piece.size(); ++i) {
            const QChar c = piece[i];
            if (afterCR) {
                afterCR = false;
                const bool lineFeed = c == QLatin1Char('\n');
                if (!visit(pieceStart + i + (lineFeed ? 1 : 0)))
                    return !(stopped = true);
                if (lineFeed)
                    continue;
            }
            if (c == QLatin1Char('\r'))
                afterCR = true;
            else if (isLineBreak(c) && !visit(pieceStart + i + 1))
                return !(stopped = true);
        }
        return true;
    });
    if (afterCR && !stopped)
        visit(text.size());
}

} // namespace

namespace gitmarks
{

std::optional<qsizetype> nextGitChangeLocation(
    const GitLineDiff& diff, const TextBlocks& text, qsizetype selectionLocation)
{
    if (diff.isEmpty())
        return std::nullopt;
    qsizetype lineFeeds = 0;
    text.forEachPiece(
        0, text.size(), [&](QStringView piece, qsizetype) { lineFeeds += piece.count(QLatin1Char('\n')); });
    // The caret's line: one more than the breaks that end at or before it.
    const qsizetype at = std::clamp<qsizetype>(selectionLocation, 0, text.size());
    int current = 1;
    forEachLineBreakEnd(text, [&](qsizetype end) {
        if (end > at)
            return false;
        ++current;
        return true;
    });
    const std::optional<int> target = GitLineDiff::nextChangeLine(diff, int(1 + lineFeeds), current);
    if (!target)
        return std::nullopt;
    // Line n starts after the (n - 1)th break; past the last break, the
    // last line.
    qsizetype location = 0;
    int passed = 0;
    if (*target >= 2) {
        forEachLineBreakEnd(text, [&](qsizetype end) {
            location = end;
            return ++passed < *target - 1;
        });
    }
    return location;
}

} // namespace gitmarks
