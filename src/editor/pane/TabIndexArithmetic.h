// Index arithmetic of the tab operations, kept apart from the pane so that
// it can be checked on its own: which tab is shown after one is removed,
// where stepping lands, and where a dragged tab ends up.
#pragma once

#include <optional>

namespace editortabs
{

// The active index after the tab at `removed` left a pane that now holds
// `newCount` (>= 1) tabs: a tab left of the active one shifts it down; the
// active tab itself gives way to the tab that moved into its place, or to
// the new last tab; a tab right of it changes nothing.
int activeIndexAfterRemoval(int removed, int active, int newCount);

// The index `offset` places from `active` among `count` tabs, wrapping
// around; none when the offset reaches below minus the count (the remainder
// takes the sign of the dividend, as the stepping commands always did).
std::optional<int> steppedTabIndex(int active, int offset, int count);

// Where the tab at `source` lands when dropped at insertion index `insertion`
// (0 ... count) of its own strip of `count` tabs.
int reorderTarget(int source, int insertion, int count);

// Whether `index` names one of `count` tabs (negative indices never do).
inline bool isTabIndexInRange(int index, int count)
{
    return index >= 0 && index < count;
}

} // namespace editortabs
