// Where the nextGitChange command moves the caret among a document's git
// line marks.
#pragma once

#include "editor/git/GitLineDiff.h"
#include "text/TextBlocks.h"

#include <optional>

namespace gitmarks
{

// The caret position nextGitChange moves to from `selectionLocation`: the
// start of the next marked line, wrapping to the first; nothing without marks.
// Lines end as in find and go-to-line (LF, CR, CRLF, NEL, LS, PS). The text
// is read a block at a time, up to the target line.
std::optional<qsizetype> nextGitChangeLocation(
    const GitLineDiff& diff, const TextBlocks& text, qsizetype selectionLocation);

} // namespace gitmarks
