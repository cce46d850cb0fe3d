// Index arithmetic of the tab operations; see TabIndexArithmetic.h.
#include "editor/pane/TabIndexArithmetic.h"

#include <algorithm>

namespace editortabs
{

int activeIndexAfterRemoval(int removed, int active, int newCount)
{
    if (removed < active)
        return active - 1;
    // Example: removing the active tab 4 of five leaves newCount 4, so min(4, 3) gives 3, the new
    // last tab.
    if (removed == active)
        return std::min(removed, newCount - 1);
    return active;
}

std::optional<int> steppedTabIndex(int active, int offset, int count)
{
    if (count <= 0)
        return std::nullopt;
    // Example: active 1, offset -2, count 5 gives (1 - 2 + 5) % 5 = 4. An offset below minus the
    // count leaves a negative remainder, which the next check rejects.
    const long long n = (static_cast<long long>(active) + offset + count) % count;
    if (n < 0 || n >= count)
        return std::nullopt;
    return static_cast<int>(n);
}

int reorderTarget(int source, int insertion, int count)
{
    // Example: source 1 dropped at insertion 4 of 5 lands at 3, because the source leaves a gap
    // before the insertion point.
    return std::max(std::min(count - 1, insertion - (source < insertion ? 1 : 0)), 0);
}

} // namespace editortabs
