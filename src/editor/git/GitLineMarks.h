// Where the nextGitChange command moves the caret among a document's git
// line marks.
#pragma once

#include "editor/git/GitLineDiff.h"

#include <QStringView>

#include <optional>

namespace gitmarks
{

// The caret position nextGitChange moves to from `selectionLocation`: the
// start of the next marked line, wrapping to the first; nothing without marks.
std::optional<qsizetype> nextGitChangeLocation(
    const GitLineDiff& diff, QStringView text, qsizetype selectionLocation);

} // namespace gitmarks
