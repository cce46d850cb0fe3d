// The pane's tab list: which tab stays shown while tabs are inserted,
// removed and moved around it.
#include "editor/pane/EditorTabList.h"

#include "editor/pane/EditorTab.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace
{

// Only the list may give a tab another document: code that reads a tab out
// of the list cannot swap it under the pane.
template <typename Tab>
concept DocumentSettableOutsideTheList = requires(Tab& tab, std::shared_ptr<EditorDocument> other)
{
    // Each of the three requires-clauses tries one way of writing another document into a tab. The
    // concept holds as soon as any one of them compiles.
    tab.document = other;
}
|| requires(Tab& tab, std::shared_ptr<EditorDocument> other)
{
    tab.document() = other;
}
|| requires(Tab& tab, std::shared_ptr<EditorDocument> other)
{
    tab.shownDocument = other;
};
// This holds only if none of the three assignments compiles for EditorTab.
static_assert(!DocumentSettableOutsideTheList<EditorTab>);
// Nor can it assign a tab whole, which would give it another document too.
static_assert(!std::is_copy_assignable_v<EditorTab> && !std::is_move_assignable_v<EditorTab>);

// Tabs named by letters, in the order of `names`, showing the one at `active`.
struct LetteredTabs {
    EditorTabList list;
    // Keyed by tab address, so a tab keeps its letter wherever the list moves it. Duplicate
    // letters in `names` are therefore harmless.
    std::map<const EditorTab*, char> letters;

    // One tab per character: "abcd" gives four tabs. `active` is passed as given, so a constructor
    // call can test clamping too.
    LetteredTabs(const std::string& names, int active)
    {
        std::vector<EditorTabList::Tab> tabs;
        for (const char letter : names) {
            tabs.push_back(std::make_shared<EditorTab>());
            letters[tabs.back().get()] = letter;
        }
        // assign clamps the index. For example, two tabs with active 5 end with activeIndex 1, as
        // the last case checks.
        list.assign(std::move(tabs), active);
    }

    // Registers the letter before the tab enters the list, so order() can name it after insert,
    // replace or assign.
    EditorTabList::Tab fresh(char letter)
    {
        auto tab = std::make_shared<EditorTab>();
        letters[tab.get()] = letter;
        return tab;
    }

    // letters.at throws for a tab made outside this struct, so a tab the list invents makes the
    // test fail.
    std::string order() const
    {
        std::string names;
        for (const auto& tab : list)
            names += letters.at(tab.get());
        return names;
    }
};

// Worked example: with "abcd" and c active at 2, move(0, 3) gives "bcda". The shown tab is still
// c, now at index 1, because the index follows the tab rather than the position.
TEST(EditorTabListTest, TheShownTabFollowsInsertsRemovalsAndMoves)
{
    struct Case {
        const char* what;
        std::string tabs;
        int active;
        std::function<void(LetteredTabs&)> change;
        std::string expectedTabs;
        int expectedActive;
    };
    // Inserting at the active tab's own index pushes it right: the active tab b goes from 1 to 2.
    // Inserting after it leaves the index alone.
    const Case cases[] = {
        {"remove before the active tab", "abcd", 2, [](LetteredTabs& t) { t.list.remove(0); }, "bcd", 1},
        {"remove the active middle tab: its right neighbour shows", "abcd", 2,
            [](LetteredTabs& t) { t.list.remove(2); }, "abd", 2},
        {"remove after the active tab", "abcd", 2, [](LetteredTabs& t) { t.list.remove(3); }, "abc", 2},
        {"remove the active last tab: the new last shows", "abcd", 3,
            [](LetteredTabs& t) { t.list.remove(3); }, "abc", 2},
        {"remove the only tab", "a", 0, [](LetteredTabs& t) { t.list.remove(0); }, "", 0},
        {"move from before the active tab to after it", "abcd", 2, [](LetteredTabs& t) { t.list.move(0, 3); },
            "bcda", 1},
        {"move from after the active tab to before it", "abcd", 2, [](LetteredTabs& t) { t.list.move(3, 0); },
            "dabc", 3},
        {"move into the active tab's place from the left", "abcd", 2,
            [](LetteredTabs& t) { t.list.move(0, 2); }, "bcad", 1},
        {"move into the active tab's place from the right", "abcd", 2,
            [](LetteredTabs& t) { t.list.move(3, 2); }, "abdc", 3},
        {"move the active tab itself", "abcd", 2, [](LetteredTabs& t) { t.list.move(2, 0); }, "cabd", 0},
        {"move within the tabs left of the active one", "abcd", 2, [](LetteredTabs& t) { t.list.move(0, 1); },
            "bacd", 2},
        {"insert before the active tab", "abc", 1, [](LetteredTabs& t) { t.list.insert(0, t.fresh('x')); },
            "xabc", 2},
        {"insert at the active tab's place", "abc", 1,
            [](LetteredTabs& t) { t.list.insert(1, t.fresh('x')); }, "axbc", 2},
        {"insert after the active tab", "abc", 1, [](LetteredTabs& t) { t.list.insert(2, t.fresh('x')); },
            "abxc", 1},
        {"insert past the end appends", "abc", 1, [](LetteredTabs& t) { t.list.insert(9, t.fresh('x')); },
            "abcx", 1},
        {"insert into no tabs", "", 0, [](LetteredTabs& t) { t.list.insert(0, t.fresh('x')); }, "x", 0},
        {"replace the active tab", "abc", 1, [](LetteredTabs& t) { t.list.replace(1, t.fresh('x')); }, "axc",
            1},
        {"an active index past the end is clamped", "abc", 0,
            [](LetteredTabs& t) { t.list.setActiveIndex(7); }, "abc", 2},
        {"a negative active index is clamped", "abc", 2, [](LetteredTabs& t) { t.list.setActiveIndex(-1); },
            "abc", 0},
        {"assigned tabs clamp their active index", "ab", 0,
            [](LetteredTabs& t) {
                // Both fresh tabs get letters before assign discards a and b, so order() can still
                // name them.
                t.list.assign({t.fresh('x'), t.fresh('y')}, 5);
            },
            "xy", 1},
    };
    // Each case builds its own LetteredTabs, so no list state carries from one case to the next.
    // `what` labels any failure.
    for (const Case& c : cases) {
        LetteredTabs tabs(c.tabs, c.active);
        c.change(tabs);
        EXPECT_EQ(tabs.order(), c.expectedTabs) << c.what;
        EXPECT_EQ(tabs.list.activeIndex(), c.expectedActive) << c.what;
    }
}

TEST(EditorTabListTest, FindsTabsAndTheFirstTabOfADocument)
{
    const auto shared = std::make_shared<EditorDocument>();
    LetteredTabs tabs("abc", 0);
    // These hold their own references to the tabs, so b can still be looked up after the list
    // drops it.
    const EditorTabList::Tab b = tabs.list[1];
    const EditorTabList::Tab c = tabs.list[2];
    // Tabs 1 and 2 now show one shared document. indexOfDocument answers with the first of them,
    // index 1.
    tabs.list.replaceDocument(1, shared);
    tabs.list.replaceDocument(2, shared);

    EXPECT_EQ(tabs.list.indexOf(c), 2);
    // A fresh tab never entered the list, so no index is found.
    EXPECT_EQ(tabs.list.indexOf(tabs.fresh('x')), std::nullopt);
    EXPECT_EQ(tabs.list.indexOfDocument(shared.get()), 1);
    // Removing b shifts c from 2 to 1. The document's first tab is therefore still at index 1, but
    // now it is c.
    tabs.list.remove(1);
    EXPECT_EQ(tabs.list.indexOfDocument(shared.get()), 1) << "the other tab of the document";
    EXPECT_EQ(tabs.list.indexOf(b), std::nullopt);
}

} // namespace
