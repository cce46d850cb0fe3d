// Encoded colour runs: what goes in as spans comes out as spans and as runs
// covering the text, whatever the lengths and however many colours, and a
// releasing reader reads the same runs; the span collector hands back the
// same spans as the encoded runs of the same writes.
#include "highlighting/ColorRunCollector.h"
#include "highlighting/ColorRuns.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>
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

// A whole file's pass encodes megabytes of runs: they are read back, copied
// and moved the same across the encoding's chunks, and a copy or a moved-to
// value takes further runs where the original left off.
TEST(ColorRuns, ManyChunksOfRunsReadBackCopiedAndMoved)
{
    QList<ColorSpan> spans;
    qsizetype at = 0;
    for (int n = 0; n < 400000; ++n) {
        // One- and two-byte lengths, one- and three-byte colours, and gaps.
        const qsizetype length = n % 7 == 0 ? 200 : 1 + n % 5;
        spans.append({{at, length}, QColor::fromRgb(QRgb(0x010101 * (n % 260 + 1)))});
        at += length + n % 2;
    }
    ColorRuns runs = ColorRuns::fromSpans(spans, at);
    ASSERT_EQ(runs.spans(), spans);

    ColorRuns copy = runs;
    EXPECT_EQ(copy.spans(), spans);
    ColorRuns moved = std::move(runs);
    EXPECT_EQ(moved.spans(), spans);

    // One more run after each.
    const QColor last(1, 2, 3);
    spans.append({{at + 4, 9}, last});
    for (ColorRuns* more : {&copy, &moved}) {
        more->append(4, 0);
        more->append(9, more->colorIndex(last));
        EXPECT_EQ(more->length(), at + 13);
        EXPECT_EQ(more->spans(), spans);
    }
    qsizetype read = 0;
    for (ColorRuns::Reader run(copy, true); !run.atEnd(); run.next())
        read = run.end();
    EXPECT_EQ(read, at + 13);
}

} // namespace

namespace
{

// Writes the same tokens into both collectors; the spans must agree.
struct BothCollectors {
    explicit BothCollectors(qsizetype length)
        : runs(length)
        , spans(length)
    {
    }
    void write(TextRange range, const QColor& color)
    {
        runs.setForegroundColor(range, color);
        spans.setForegroundColor(range, color);
    }
    ColorRunCollector runs;
    SpanCollector spans;
};

TEST(SpanCollector, GivesTheSpansOfTheEncodedRuns)
{
    const QColor red(255, 0, 0);
    const QColor otherRed = QColor::fromRgbF(1, 0, 0); // equal to red, other bytes
    const QColor blue(0, 0, 255);
    struct Case {
        const char* name;
        qsizetype length;
        std::vector<std::pair<TextRange, const QColor*>> writes;
        QList<ColorSpan> expected;
    };
    const Case cases[] = {
        {"adjacent tokens of one colour join; a gap or a change of colour does not", 20,
            {{{0, 2}, &red}, {{2, 3}, &otherRed}, {{5, 1}, &blue}, {{7, 2}, &blue}, {{9, 1}, &red}},
            {{{0, 5}, red}, {{5, 1}, blue}, {{7, 2}, blue}, {{9, 1}, red}}},
        {"writes past the end are cut, empty ones change nothing", 10,
            {{{0, 0}, &blue}, {{8, 5}, &red}, {{12, 3}, &blue}, {{-4, 2}, &red}},
            {{{0, 2}, red}, {{8, 2}, red}}},
        {"a write that goes back overwrites what lies under it", 12,
            {{{0, 4}, &red}, {{4, 4}, &blue}, {{2, 4}, &red}, {{10, 2}, &blue}, {{9, 1}, &red}},
            {{{0, 6}, red}, {{6, 2}, blue}, {{9, 1}, red}, {{10, 2}, blue}}},
        {"a token ending at the text's end", 6, {{{0, 1}, &blue}, {{1, 5}, &red}},
            {{{0, 1}, blue}, {{1, 5}, red}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        BothCollectors collectors(test.length);
        for (const auto& [range, color] : test.writes)
            collectors.write(range, *color);
        EXPECT_EQ(collectors.spans.takeSpans(), test.expected);
        EXPECT_EQ(collectors.runs.takeRuns().spans(), test.expected);
    }
}

TEST(SpanCollector, ManySpansOutgrowTheFirstRoomAndStillMatchTheRuns)
{
    // One-unit tokens of alternating colours: a span per unit, four times
    // what the collector makes room for at first; then one write that goes
    // back, far into the text.
    const qsizetype length = 300000;
    const QColor colors[] = {QColor(1, 2, 3), QColor(4, 5, 6), QColor(7, 8, 9)};
    for (const bool goBack : {false, true}) {
        BothCollectors collectors(length);
        for (qsizetype i = 0; i < length; ++i)
            collectors.write({i, 1}, colors[i % 3]);
        if (goBack)
            collectors.write({1000, 5000}, colors[0]);
        const QList<ColorSpan> spans = collectors.spans.takeSpans();
        // Units 999 and 6000 have the colour written over 1000...5999: the
        // three stretches become one span.
        EXPECT_EQ(spans.size(), goBack ? length - 5001 : length);
        EXPECT_EQ(spans, collectors.runs.takeRuns().spans());
    }
}

} // namespace
