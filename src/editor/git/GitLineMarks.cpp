// The next-change jump over git line marks.
#include "editor/git/GitLineMarks.h"

#include "editor/find/FindOperations.h"

namespace gitmarks
{

std::optional<qsizetype> nextGitChangeLocation(
    const GitLineDiff& diff, QStringView text, qsizetype selectionLocation)
{
    if (diff.isEmpty())
        return std::nullopt;
    const int lineFeedLines = int(1 + text.count(QLatin1Char('\n')));
    const int current = findreplace::lineNumberAt(text, selectionLocation);
    const std::optional<int> target = GitLineDiff::nextChangeLine(diff, lineFeedLines, current);
    if (!target)
        return std::nullopt;
    return findreplace::rangeOfLine(text, *target).location;
}

} // namespace gitmarks
