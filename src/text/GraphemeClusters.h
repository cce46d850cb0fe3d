// User-perceived characters: the extended grapheme clusters of Unicode's text
// segmentation (UAX #29), with utf8proc's tables. The caret steps over whole
// clusters, Backspace removes one, and a selection never starts or ends
// inside one: a family joined by zero-width joiners, a flag, a base with its
// variation selector or marks, CR LF.
//
// Positions are UTF-16 units. The start and the end of the text given are
// boundaries, and so is every position where a cluster starts. In a text in
// blocks only a window of kClusterWindow units on either side of the
// position is read, so a step in a line of any length costs the same; a
// cluster longer than the window (thousands of stacked marks) is stepped
// over in window-sized pieces, never inside a surrogate pair.
#pragma once

#include "text/TextBlocks.h"

#include <QStringView>

namespace graphemes
{

constexpr qsizetype kClusterWindow = 256;

// Whether a cluster boundary lies at `position` (0 and the end included;
// false outside the text).
bool isBoundary(QStringView text, qsizetype position);
// The first boundary after `position` (the text's size when there is none).
qsizetype nextBoundary(QStringView text, qsizetype position);
// The last boundary before `position` (0 when there is none).
qsizetype previousBoundary(QStringView text, qsizetype position);
// `position` itself when it is a boundary, else the boundary on its side
// `forward` (the end of the cluster it stands in) or backward (its start).
qsizetype nearestBoundary(QStringView text, qsizetype position, bool forward);

// The same in a text in blocks, reading only the window around `position`.
bool isBoundary(const TextBlocks& text, qsizetype position);
qsizetype nextBoundary(const TextBlocks& text, qsizetype position);
qsizetype previousBoundary(const TextBlocks& text, qsizetype position);
qsizetype nearestBoundary(const TextBlocks& text, qsizetype position, bool forward);

} // namespace graphemes
