// The tabs of one pane and the shown one; see EditorTabList.h.
#include "editor/pane/EditorTabList.h"

#include "editor/pane/EditorTab.h"
#include "editor/pane/TabIndexArithmetic.h"

#include <algorithm>

// Stored and called after each insert, remove, replace, assign and replaceDocument. It is not
// called after move or setActiveIndex, which change only order or selection and not the set of
// documents shown.
void EditorTabList::setDocumentsChangedHandler(std::function<void()> handler)
{
    documentsChangedHandler = std::move(handler);
}

void EditorTabList::documentsChanged() const
{
    if (documentsChangedHandler)
        documentsChangedHandler();
}

void EditorTabList::setActiveIndex(int index)
{
    // The upper bound is max(size - 1, 0), so an empty list keeps 0. With 3 tabs, 7 becomes 2 and
    // -1 becomes 0.
    activeTabIndex = std::clamp(index, 0, std::max(int(tabs.size()) - 1, 0));
}

std::optional<int> EditorTabList::indexOf(const EditorTab* tab) const
{
    // Matches by pointer identity, not by content, so only the very object held in the list is
    // found.
    const auto found
        = std::find_if(tabs.begin(), tabs.end(), [tab](const Tab& each) { return each.get() == tab; });
    if (found == tabs.end())
        return std::nullopt;
    return int(found - tabs.begin());
}

std::optional<int> EditorTabList::indexOfDocument(const EditorDocument* document) const
{
    // A document shown in several tabs yields the lowest of their indexes.
    const auto found = std::find_if(
        tabs.begin(), tabs.end(), [document](const Tab& each) { return each->document().get() == document; });
    if (found == tabs.end())
        return std::nullopt;
    return int(found - tabs.begin());
}

void EditorTabList::insert(int index, Tab tab)
{
    const int at = std::clamp(index, 0, int(tabs.size()));
    // In an empty list the first tab must become active at 0. Without this check, inserting at 0
    // would bump the active index to 1, out of range.
    const bool hadTabs = !tabs.empty();
    tabs.insert(tabs.begin() + at, std::move(tab));
    // An insert at or before the active tab shifts it right. For example, with active 2 and an
    // insert at 2, the active index becomes 3, the same tab.
    if (hadTabs && at <= activeTabIndex)
        ++activeTabIndex;
    documentsChanged();
}

EditorTabList::Tab EditorTabList::remove(int index)
{
    // The index is not checked here. The removed tab still holds its document and goes back to the
    // caller.
    Tab removed = std::move(tabs[size_t(index)]);
    tabs.erase(tabs.begin() + index);
    activeTabIndex
        = tabs.empty() ? 0 : editortabs::activeIndexAfterRemoval(index, activeTabIndex, int(tabs.size()));
    documentsChanged();
    return removed;
}

void EditorTabList::replace(int index, Tab tab)
{
    // The active index is untouched, so replacing the active slot makes the new tab the shown one.
    tabs[size_t(index)] = std::move(tab);
    documentsChanged();
}

void EditorTabList::move(int source, int target)
{
    if (source == target)
        return;
    Tab moved = std::move(tabs[size_t(source)]);
    tabs.erase(tabs.begin() + source);
    // `target` is read in the shortened list, and the insert restores the size, so it is the tab's
    // final index.
    tabs.insert(tabs.begin() + target, std::move(moved));
    // Example: A B C D with B active (1), move 0 to 2. This gives B C A D, and the second branch
    // sets active to 0, still B.
    if (activeTabIndex == source)
        activeTabIndex = target;
    else if (source < activeTabIndex && target >= activeTabIndex)
        --activeTabIndex;
    else if (source > activeTabIndex && target <= activeTabIndex)
        ++activeTabIndex;
}

void EditorTabList::assign(std::vector<Tab> newTabs, int activeIndex)
{
    tabs = std::move(newTabs);
    // Must follow the assignment: the clamp uses the new tab count.
    setActiveIndex(activeIndex);
    documentsChanged();
}

void EditorTabList::replaceDocument(int index, std::shared_ptr<EditorDocument> document)
{
    // Reached through the friend access, so that every document change passes through the
    // notification below.
    tabs[size_t(index)]->shownDocument = std::move(document);
    documentsChanged();
}
