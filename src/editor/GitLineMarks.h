// What the editor pane does with git line marks, apart from running git:
// where the gutter draws a line's marks, where nextGitChange moves the caret,
// and the debounced refresh each pane keeps (GitLineDiffRefresher).
#pragma once

#include "editor/GitLineDiff.h"

#include <QList>
#include <QRectF>

#include <optional>

struct GitMarkRect {
    enum class Role { added, modified, removed };
    QRectF rect;
    Role role = Role::added;
    bool operator==(const GitMarkRect&) const = default;
};

namespace gitmarks
{

// The marks of one line fragment in the gutter: a 3-wide bar along every
// fragment of a changed line, and a 12 x 2 deletion tick at the top of the
// line after a deletion, or at the bottom of the last line when lines were
// deleted after it. `y` and `height` are the fragment's; `startsLine` is
// false for the continuation fragments of a wrapped line.
QList<GitMarkRect> markRects(
    const GitLineDiff& diff, int line, bool startsLine, bool isLastLine, qreal y, qreal height);

// The caret position nextGitChange moves to from `selectionLocation`: the
// start of the next marked line, wrapping to the first; nothing without marks.
std::optional<qsizetype> nextGitChangeLocation(
    const GitLineDiff& diff, QStringView text, qsizetype selectionLocation);

} // namespace gitmarks
