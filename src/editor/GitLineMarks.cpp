// Gutter geometry of git marks and the next-change jump.
#include "editor/GitLineMarks.h"

#include "editor/FindOperations.h"

namespace gitmarks
{

QList<GitMarkRect> markRects(
    const GitLineDiff& diff, int line, bool startsLine, bool isLastLine, qreal y, qreal height)
{
    QList<GitMarkRect> rects;
    const auto changed = diff.changedLines.find(line);
    if (changed != diff.changedLines.end()) {
        rects.append({QRectF(0, y, 3, height),
            changed->second == GitLineChangeKind::added ? GitMarkRect::Role::added
                                                        : GitMarkRect::Role::modified});
    }
    // A deletion after the previous line puts a tick across the top edge, nudged up 1 and clamped
    // at 0: with y=10 it spans 9 to 11.
    if (startsLine && diff.deletedAfterLines.contains(line - 1))
        rects.append({QRectF(0, std::max<qreal>(y - 1, 0), 12, 2), GitMarkRect::Role::removed});
    // Deletions after the last line go at its bottom instead: with y=100 and height 16 the tick
    // spans 113 to 115.
    if (startsLine && isLastLine && diff.deletedAfterLines.contains(line))
        rects.append({QRectF(0, std::max<qreal>(y + height - 3, 0), 12, 2), GitMarkRect::Role::removed});
    return rects;
}

std::optional<qsizetype> nextGitChangeLocation(
    const GitLineDiff& diff, QStringView text, qsizetype selectionLocation)
{
    if (diff.isEmpty())
        return std::nullopt;
    // Counts lines by line feeds only, so "a\nb" gives 2.
    const int lineFeedLines = int(1 + text.count(QLatin1Char('\n')));
    const int current = findreplace::lineNumberAt(text, selectionLocation);
    const std::optional<int> target = GitLineDiff::nextChangeLine(diff, lineFeedLines, current);
    if (!target)
        return std::nullopt;
    // Turns the target line number into the offset where that line starts.
    return findreplace::rangeOfLine(text, *target).location;
}

} // namespace gitmarks
