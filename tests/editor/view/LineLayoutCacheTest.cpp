// The line height bookkeeping of the layout cache against a plain list of
// heights, through a seeded run of height changes and line replacements.
#include "editor/view/LineLayoutCache.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

namespace
{

TEST(LineLayoutCacheTest, TopsAndLinesUnderAYMatchAPlainListThroughEdits)
{
    constexpr double uniform = 16;
    LineLayoutCache cache;
    std::vector<double> heights(500, uniform);
    cache.reset(int(heights.size()), uniform);
    std::mt19937 random(15);
    auto pick = [&](int below) { return int(random() % unsigned(std::max(below, 1))); };

    for (int step = 0; step < 400; ++step) {
        const int lines = int(heights.size());
        if (step % 3 != 0) {
            // A measured height: one to four rows, or the uniform one again.
            const int line = pick(lines);
            const double height = uniform * (1 + pick(4));
            heights[size_t(line)] = height;
            cache.setHeight(line, height);
        } else {
            // Lines replaced by more, fewer or as many uniform ones.
            const int first = pick(lines + 1);
            const int removed = std::min(pick(4), lines - first);
            const int inserted = pick(4);
            heights.erase(heights.begin() + first, heights.begin() + first + removed);
            heights.insert(heights.begin() + first, size_t(inserted), uniform);
            cache.replaceLines(first, removed, inserted);
        }
        ASSERT_EQ(cache.lineCount(), int(heights.size())) << "step " << step;
        const double total = std::accumulate(heights.begin(), heights.end(), 0.0);
        ASSERT_DOUBLE_EQ(cache.totalHeight(), total) << "step " << step;
        double top = 0;
        for (int line = 0; line < int(heights.size()); ++line) {
            ASSERT_DOUBLE_EQ(cache.lineTop(line), top) << "step " << step << " line " << line;
            ASSERT_DOUBLE_EQ(cache.height(line), heights[size_t(line)]);
            // The first and the last y of the line find it.
            ASSERT_EQ(cache.lineAtY(top), line) << "step " << step;
            ASSERT_EQ(cache.lineAtY(top + heights[size_t(line)] - 0.5), line) << "step " << step;
            top += heights[size_t(line)];
        }
        ASSERT_EQ(cache.lineAtY(total + 100), int(heights.size()) - 1);
        ASSERT_EQ(cache.lineAtY(-5), 0);
    }

    // Heights taken out and put back give the same tops.
    const double total = cache.totalHeight();
    LineLayoutCache::Heights taken = cache.takeHeights();
    EXPECT_DOUBLE_EQ(cache.totalHeight(), heights.size() * uniform);
    cache.reset(int(heights.size()), uniform);
    cache.restoreHeights(std::move(taken));
    EXPECT_DOUBLE_EQ(cache.totalHeight(), total);
    EXPECT_DOUBLE_EQ(cache.lineTop(int(heights.size()) - 1), total - heights.back());
}

TEST(LineLayoutCacheTest, FirstOwnHeightOfAManyLineTextLeavesEveryOtherLineUniform)
{
    // Small and large line counts get their height lists from different
    // memory; each text reuses what the one before it let go of.
    for (const int lines : {1000, 300000, 1000, 300000}) {
        LineLayoutCache cache;
        cache.reset(lines, 16);
        cache.setHeight(lines / 2, 40);
        cache.setHeight(lines - 1, 20);
        cache.replaceLines(10, 2, 5); // shifts every later line
        const int count = lines + 3;
        ASSERT_EQ(cache.lineCount(), count);
        EXPECT_DOUBLE_EQ(cache.totalHeight(), count * 16.0 + 24 + 4) << lines;
        for (const int line : {0, 11, 14, lines / 2 + 2, lines / 2 + 4, count - 2, count - 1}) {
            const double own = line == lines / 2 + 3 ? 40 : line == count - 1 ? 20 : 16;
            EXPECT_DOUBLE_EQ(cache.height(line), own) << lines << " line " << line;
            EXPECT_FALSE(line != lines / 2 + 3 && line != count - 1 && cache.hasOwnHeight(line)) << line;
        }
        EXPECT_DOUBLE_EQ(cache.lineTop(lines / 2 + 4), (lines / 2 + 4) * 16.0 + 24) << lines;
        EXPECT_EQ(cache.lineAtY((lines / 2 + 3) * 16.0 + 39), lines / 2 + 3) << lines;
        EXPECT_EQ(cache.lineAtY(cache.totalHeight() - 1), count - 1) << lines;
    }
}

TEST(LineLayoutCacheTest, LayoutsMoveWithTheirLinesAndGoWithReplacedOnes)
{
    LineLayoutCache cache;
    cache.reset(10, 16);
    for (const int line : {1, 4, 8})
        cache.setLayout(line, std::make_unique<CachedLineLayout>(QString::number(line)));
    cache.replaceLines(3, 2, 5); // lines 3 and 4 become five lines
    EXPECT_EQ(cache.lineCount(), 13);
    EXPECT_EQ(cache.layoutCount(), 2);
    ASSERT_NE(cache.layout(1), nullptr);
    EXPECT_EQ(cache.layout(4), nullptr);
    ASSERT_NE(cache.layout(11), nullptr);
    EXPECT_EQ(cache.layout(11)->text(), QStringLiteral("8"));
}

} // namespace
