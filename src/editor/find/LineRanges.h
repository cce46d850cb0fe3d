// Line bounds in a text in blocks, read only as far as the line; shared by
// the searches and the replacements that work a run of whole lines at a time.
#pragma once

#include "text/TextBlocks.h"

namespace findreplace
{

// Where the line holding `position` starts (the LF of a CR LF belongs to its
// CR's line).
qsizetype lineStartAt(const TextBlocks& text, qsizetype position);
// Just past the first line break at or after `position` (both units of a
// CR LF), or the end of the text.
qsizetype pastLineBreakFrom(const TextBlocks& text, qsizetype position);

} // namespace findreplace
