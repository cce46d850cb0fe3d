// Encoded colour runs: what goes in as spans comes out as spans and as runs
// covering the text, whatever the lengths and however many colours, and a
// releasing reader reads the same runs.
#include "highlighting/ColorRuns.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace
{

TEST(ColorRuns, SpansSurviveEncodingAtEveryLengthAndColourCount)
{
    // Lengths at the edges of one, two and more length bytes and beyond 32
    // bits; a palette past the one-byte colour numbers.
    const qsizetype lengths[] = {1, 127, 128, 16383, 16384, 300, qsizetype(1) << 33, 5};
    QList<ColorSpan> spans;
    qsizetype at = 3;
    int n = 0;
    for (int round = 0; round < 40; ++round) {
        for (const qsizetype length : lengths) {
            spans.append({{at, length}, QColor::fromRgb(QRgb(0x010203 * (n++ % 300 + 1)))});
            at += length + (n % 3); // adjacent spans of other colours too
        }
    }
    const qsizetype total = at + 7;
    ColorRuns runs = ColorRuns::fromSpans(spans, total);
    EXPECT_EQ(runs.length(), total);
    EXPECT_EQ(runs.palette().size(), 300);
    EXPECT_EQ(runs.spans(), spans);

    // Runs cover the text without gaps, the uncoloured stretches as colour
    // 0; a releasing reader reads the same and spends the runs.
    std::vector<std::tuple<qsizetype, qsizetype, quint16>> kept;
    for (ColorRuns::Reader run(runs); !run.atEnd(); run.next())
        kept.emplace_back(run.start(), run.end(), run.color());
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(std::get<0>(kept.front()), 0);
    EXPECT_EQ(std::get<2>(kept.front()), 0);
    EXPECT_EQ(std::get<1>(kept.back()), total);
    for (size_t i = 1; i < kept.size(); ++i)
        EXPECT_EQ(std::get<0>(kept[i]), std::get<1>(kept[i - 1]));
    std::vector<std::tuple<qsizetype, qsizetype, quint16>> released;
    for (ColorRuns::Reader run(runs, true); !run.atEnd(); run.next())
        released.emplace_back(run.start(), run.end(), run.color());
    EXPECT_EQ(released, kept);
}

} // namespace
