// Attribute runs whose finished blocks are kept compressed: they must mean
// exactly what the same runs mean raw, through lookups, edits, copies and
// readers on other threads, and a colouring of a long repetitive line must
// hold far less than a byte a run.
#include "text/CompressedRunBytes.h"
#include "text/TextStorageAttributeRuns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using Model = std::vector<TextAttributes>;
using Pattern = std::vector<std::pair<qsizetype, quint16>>; // (units, colour), repeated

Model modelOf(const Pattern& pattern, qsizetype length)
{
    Model model;
    model.reserve(size_t(length));
    for (size_t i = 0; qsizetype(model.size()) < length; i = (i + 1) % pattern.size()) {
        const auto [units, color] = pattern[i];
        const qsizetype count = std::min(units, length - qsizetype(model.size()));
        model.insert(model.end(), size_t(count), TextAttributes {color, false});
    }
    return model;
}

Model unitsOf(const TextStorageAttributeRuns& runs)
{
    Model units;
    runs.forEachRun(0, runs.length(), [&](qsizetype, qsizetype count, TextAttributes attributes) {
        units.insert(units.end(), size_t(count), attributes);
    });
    return units;
}

// The model's attributes over plain runs of its length, written the way a
// whole-text colouring writes them: block by block through rewritten().
TextStorageAttributeRuns colouredAs(const Model& model)
{
    const TextStorageAttributeRuns plain = TextStorageAttributeRuns::plain(qsizetype(model.size()));
    return plain.rewritten(
        [&](qsizetype blockStart, const std::vector<TextStorageAttributeRuns::Run>& old, const auto& add) {
            qsizetype end = blockStart;
            for (const TextStorageAttributeRuns::Run& run : old)
                end += run.length;
            for (qsizetype at = blockStart; at < end;) {
                qsizetype count = 1;
                while (at + count < end && count < TextStorageAttributeRuns::kMaxRunLength
                    && model[size_t(at + count)] == model[size_t(at)])
                    ++count;
                add(TextStorageAttributeRuns::Run {
                    TextStorageAttributeRuns::RunLength(count), model[size_t(at)]});
                at += count;
            }
        });
}

// A minified function's colours, item after item: keywords, names of one to
// eight letters, one-unit punctuation in three colours, numbers and strings.
Pattern minifiedPattern()
{
    std::mt19937 random(7);
    Pattern pattern;
    for (int item = 0; item < 400; ++item) {
        const auto name = qsizetype(1 + random() % 8);
        const Pattern one = {{8, 2}, {1, 0}, {name, 3}, {1, 4}, {1, 0}, {1, 4}, {1, 0}, {2, 4}, {6, 2},
            {2, 0}, {1, 5}, {3, 6}, {1, 4}, {1, 0}, {1, 4}, {1, 5}, {5, 7}, {1, 4}, {3, 2}, {3, 0}, {1, 5},
            {1, 4}, {1, 7}, {1, 4}, {1, 7}, {1, 4}, {6, 8}, {2, 4}};
        pattern.insert(pattern.end(), one.begin(), one.end());
    }
    return pattern;
}

Pattern randomPattern(int runs, qsizetype longest, quint16 colours, unsigned seed)
{
    std::mt19937 random(seed);
    Pattern pattern;
    for (int i = 0; i < runs; ++i)
        pattern.emplace_back(qsizetype(1 + random() % size_t(longest)), quint16(random() % colours));
    return pattern;
}

} // namespace

// Each case colours a text as a whole-text pass does (its finished blocks
// compressed where that pays), takes a copy, then edits it: typing into a
// compressed block, a removal across block edges, a recolouring across
// several blocks, and a colour no block has yet. Every step is checked unit
// by unit against a plain model, and the copy must stay as it was.
TEST(CompressedAttributeRuns, MeanWhatTheRawRunsMeanThroughEditsAndCopies)
{
    struct Case {
        const char* name;
        Pattern pattern;
        qsizetype length;
        bool packs; // whether some block must come out compressed
    };
    const Case cases[] = {
        {"a minified line's colours", minifiedPattern(), 200000, true},
        {"one-unit runs of two colours", {{1, 1}, {1, 2}}, 50000, true},
        {"runs too long for a byte, in wide blocks", {{1, 1}, {40, 2}, {2047, 3}, {3, 0}}, 120000, true},
        {"random short runs of many colours", randomPattern(30000, 9, 14, 3), 100000, false},
        {"one unit", {{1, 4}}, 1, false},
        {"no units", {{1, 4}}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model model = modelOf(c.pattern, c.length);
        TextStorageAttributeRuns runs = colouredAs(model);
        ASSERT_EQ(unitsOf(runs), model);
        if (c.packs) {
            EXPECT_GT(runs.footprint().packedBlocks, 0u);
        }
        for (qsizetype at = 0; at < c.length; at += 997)
            ASSERT_EQ(runs.at(at), model[size_t(at)]) << at;

        const TextStorageAttributeRuns copy = runs;
        const Model copyModel = model;
        const qsizetype length = c.length;
        const TextAttributes fresh {40, true};
        // Typing in the middle, the units taking the attributes before them.
        if (length > 0) {
            const qsizetype at = length / 2;
            runs.replace(at, 0, 3, model[size_t(at - (at > 0 ? 1 : 0))]);
            model.insert(model.begin() + at, 3, model[size_t(at - (at > 0 ? 1 : 0))]);
        }
        // A removal across block edges, a recolouring across several blocks,
        // and a unit of a colour no block has.
        if (length > 20000) {
            runs.replace(length / 3, 9000, 0, {});
            model.erase(model.begin() + length / 3, model.begin() + length / 3 + 9000);
            const auto recolour = [](TextAttributes& a) { a.color = quint16(a.color + 1); };
            runs.modify(1000, 15000, recolour);
            std::for_each(model.begin() + 1000, model.begin() + 15000, recolour);
            runs.replace(17, 1, 1, fresh);
            model[17] = fresh;
        }
        EXPECT_EQ(unitsOf(runs), model);
        EXPECT_EQ(runs.length(), qsizetype(model.size()));
        EXPECT_EQ(unitsOf(copy), copyModel);

        // A second colouring of the edited runs reads compressed blocks as
        // its old runs and shares those it leaves as they were.
        const TextStorageAttributeRuns again = colouredAs(model);
        EXPECT_EQ(unitsOf(again), model);
    }
}

// Readers on other threads decode into caches of their own: each reads its
// copy exactly while the original keeps changing, and a walk through the
// whole text decodes each compressed block once, not once a run.
TEST(CompressedAttributeRuns, ReadersOnOtherThreadsDecodeEachBlockOnceAndSeeTheirCopy)
{
    Model model = modelOf(minifiedPattern(), 300000);
    TextStorageAttributeRuns runs = colouredAs(model);
    const TextStorageAttributeRuns::Footprint footprint = runs.footprint();
    ASSERT_GT(footprint.packedBlocks, 10u);
    // Far less than the byte a run that raw blocks hold.
    EXPECT_LT(footprint.runBytes * 3, size_t(runs.runCount()));

    const TextStorageAttributeRuns copy = runs;
    const Model copyModel = model;
    Model seen[2];
    quint64 decodings[2] = {};
    quint64 decodingsForLookups[2] = {};
    std::thread readers[2];
    for (int i = 0; i < 2; ++i) {
        readers[i] = std::thread([&, i] {
            const TextStorageAttributeRuns mine = copy;
            const quint64 before = compressedrunbytes::decodingsOnThisThread();
            seen[i] = unitsOf(mine);
            decodings[i] = compressedrunbytes::decodingsOnThisThread() - before;
            // Many lookups inside one block decode it at most once more.
            const quint64 beforeLookups = compressedrunbytes::decodingsOnThisThread();
            for (qsizetype at = 150000; at < 152000; ++at)
                (void)mine.at(at);
            decodingsForLookups[i] = compressedrunbytes::decodingsOnThisThread() - beforeLookups;
        });
    }
    for (int step = 0; step < 200; ++step) {
        const qsizetype at = (step * 7919) % runs.length();
        runs.replace(at, 2, 1, TextAttributes {quint16(step % 9), false});
        model.erase(model.begin() + at, model.begin() + at + 2);
        model.insert(model.begin() + at, TextAttributes {quint16(step % 9), false});
    }
    for (std::thread& reader : readers)
        reader.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(seen[i], copyModel);
        EXPECT_EQ(decodings[i], footprint.packedBlocks);
        EXPECT_LE(decodingsForLookups[i], 2u);
    }
    EXPECT_EQ(unitsOf(runs), model);
}
