// The tabs of one editor pane in strip order, and which of them is shown.
// Every change keeps the active index on the tab it named where that tab
// stays (a tab inserted or removed before it, a move across it), and within
// range otherwise; the index arithmetic is that of TabIndexArithmetic.h.
#pragma once

#include <memory>
#include <optional>
#include <vector>

class EditorDocument;
struct EditorTab;

class EditorTabList
{
public:
    using Tab = std::shared_ptr<EditorTab>;
    using const_iterator = std::vector<Tab>::const_iterator;

    EditorTabList() = default;

    size_t size() const { return tabs.size(); }
    bool empty() const { return tabs.empty(); }
    const Tab& operator[](size_t index) const { return tabs[index]; }
    const Tab& at(int index) const { return tabs.at(size_t(index)); }
    const Tab& front() const { return tabs.front(); }
    const_iterator begin() const { return tabs.begin(); }
    const_iterator end() const { return tabs.end(); }

    // The shown tab; the list must not be empty.
    const Tab& active() const { return tabs[size_t(activeTabIndex)]; }
    int activeIndex() const { return activeTabIndex; }
    // Clamped to the tabs there are.
    void setActiveIndex(int index);

    std::optional<int> indexOf(const EditorTab* tab) const;
    std::optional<int> indexOf(const Tab& tab) const { return indexOf(tab.get()); }
    // The first tab showing `document`.
    std::optional<int> indexOfDocument(const EditorDocument* document) const;

    // Puts `tab` before the tab at `index` (clamped; the end when past it).
    void insert(int index, Tab tab);
    void append(Tab tab) { insert(int(tabs.size()), std::move(tab)); }
    // Takes out the tab at `index` (which must name a tab). Removing the
    // active tab shows the tab that moved into its place, or the new last.
    Tab remove(int index);
    // Puts `tab` in the place of the tab at `index`; the active index stays.
    void replace(int index, Tab tab);
    // Moves the tab at `source` so that it ends up at `target` (both name
    // tabs); the shown tab stays shown.
    void move(int source, int target);
    // All tabs at once, showing the one at `activeIndex` (clamped).
    void assign(std::vector<Tab> newTabs, int activeIndex);

private:
    std::vector<Tab> tabs;
    int activeTabIndex = 0;
};
