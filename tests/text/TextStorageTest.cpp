// The text storage: line starts across every kind of line break and edits
// that split or join a CR LF, attribute runs against a per-unit model, and
// the change signals.
#include "text/TextStorage.h"
#include "text/TextStorageLineIndex.h"

#include "settings/LineBreaks.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>
#include <random>

#include <functional>
#include <future>
#include <optional>

#include <vector>

namespace
{

// The line starts recomputed from scratch: the reference for the index.
std::vector<qsizetype> naiveLineStarts(const QString& text)
{
    std::vector<qsizetype> starts {0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            continue;
        if (isLineBreak(c))
            starts.push_back(i + 1);
    }
    return starts;
}

std::vector<qsizetype> lineStartsOf(const TextStorage& storage)
{
    std::vector<qsizetype> starts;
    for (qsizetype line = 0; line < storage.lineCount(); ++line)
        starts.push_back(storage.lineStart(line));
    return starts;
}

struct EditCase {
    const char16_t* before;
    TextRange range;
    const char16_t* replacement;
    std::vector<qsizetype> starts;
};

TEST(TextStorage, LineStartsFollowEditsAcrossEveryLineBreak)
{
    const std::vector<EditCase> cases = {
        {u"a\nb", {0, 0}, u"", {0, 2}}, {u"a\r\nb", {0, 0}, u"", {0, 3}},
        {u"a\rb\u2028c\u2029d\u0085e", {0, 0}, u"", {0, 2, 4, 6, 8}},
        {u"a\r", {2, 0}, u"\n", {0, 3}}, // CR then LF joins into one break
        {u"a\rb", {2, 0}, u"\n", {0, 3}}, // LF typed after a CR
        {u"a\r\nb", {2, 0}, u"x", {0, 2, 4}}, // splitting a CR LF makes two breaks
        {u"a\r\nb", {1, 1}, u"", {0, 2}}, // deleting the CR leaves the LF
        {u"a\r\nb", {2, 1}, u"", {0, 2}}, // deleting the LF leaves the CR
        {u"a\rx\nb", {2, 1}, u"", {0, 3}}, // deleting between CR and LF joins them
        {u"a\nb\nc\n", {1, 3}, u"", {0, 3}}, // joining lines
        {u"abc", {1, 1}, u"\r\n\r\n", {0, 3, 5}}, // inserting breaks
        {u"\n\n\n", {0, 3}, u"x", {0}}, {u"x", {0, 1}, u"", {0}},
        {u"a\nb", {5, 9}, u"!", {0, 2}}, // out-of-range edits are clamped to the end
    };
    for (const EditCase& c : cases) {
        TextStorage storage(QString::fromUtf16(c.before));
        storage.replace(c.range, QString::fromUtf16(c.replacement));
        EXPECT_EQ(lineStartsOf(storage), c.starts) << QString::fromUtf16(c.before).toStdString();
        EXPECT_EQ(lineStartsOf(storage), naiveLineStarts(storage.wholeText()));
    }
}

TEST(TextStorage, LineLookupsAndRanges)
{
    TextStorage storage(QStringLiteral("ab\r\ncd\n\nef"));
    ASSERT_EQ(storage.lineCount(), 4);
    EXPECT_EQ(storage.lineForPosition(0), 0);
    EXPECT_EQ(storage.lineForPosition(3), 0); // between CR and LF
    EXPECT_EQ(storage.lineForPosition(4), 1);
    EXPECT_EQ(storage.lineForPosition(8), 3);
    EXPECT_EQ(storage.lineForPosition(100), 3);
    EXPECT_EQ(storage.lineRange(0), (TextRange {0, 4}));
    EXPECT_EQ(storage.lineContentRange(0), (TextRange {0, 2}));
    EXPECT_EQ(storage.lineContentRange(2), (TextRange {7, 0}));
    EXPECT_EQ(storage.lineRange(3), (TextRange {8, 2}));
    EXPECT_EQ(storage.lineRangeForRange({1, 4}), (TextRange {0, 7}));
    EXPECT_EQ(storage.lineRangeForRange({5, 0}), (TextRange {4, 3}));

    TextStorage endsWithBreak(QStringLiteral("x\n"));
    EXPECT_EQ(endsWithBreak.lineCount(), 2);
    EXPECT_EQ(endsWithBreak.lineRange(1), (TextRange {2, 0}));
}

TEST(TextStorage, RandomEditsKeepTheIndexEqualToARecount)
{
    QRandomGenerator random(7);
    const QString pieces[] = {"a", "\r", "\n", "\r\n", "xy", "\u2028", "\n\n", "\U0001F600"};
    TextStorage storage;
    for (int step = 0; step < 3000; ++step) {
        const qsizetype size = storage.length();
        const qsizetype at = random.bounded(int(size + 1));
        const qsizetype removed = random.bounded(int(std::min<qsizetype>(size - at, 4) + 1));
        QString inserted;
        for (int n = random.bounded(3); n > 0; --n)
            inserted += pieces[random.bounded(8)];
        storage.replace({at, removed}, inserted);
        ASSERT_EQ(lineStartsOf(storage), naiveLineStarts(storage.wholeText())) << step;
    }
}

TEST(TextStorage, EditsNeverSplitASurrogatePair)
{
    TextStorage storage(QString::fromUtf16(u"a\U0001F600b"));
    // Deleting only the low half removes the whole pair.
    EXPECT_EQ(storage.replace({2, 1}, QString()), (TextRange {1, 2}));
    EXPECT_EQ(storage.wholeText(), QStringLiteral("ab"));

    storage.setText(QString::fromUtf16(u"\U0001F600"));
    EXPECT_EQ(storage.editRange({1, 0}), (TextRange {0, 0}));
    EXPECT_EQ(storage.editRange({1, 5}), (TextRange {0, 2}));
    storage.insert(1, QStringLiteral("x")); // between the halves: inserted before the pair
    EXPECT_EQ(storage.wholeText(), QString::fromUtf16(u"x\U0001F600"));
}

TEST(TextStorage, AttributeRunsMatchAPerUnitModel)
{
    QRandomGenerator random(11);
    const QColor colors[] = {QColor(), QColor(255, 0, 0), QColor(0, 128, 0), QColor(0, 0, 255)};
    // Enough units and steps that runs spill over into several blocks.
    TextStorage storage(QString(1500, u'x'));
    std::vector<int> model(1500, 0);
    std::vector<bool> underline(1500, false);
    size_t mostRuns = 0;
    // A snapshot taken now and then must keep the attributes of its moment
    // while the storage goes on changing the blocks they share.
    std::optional<TextStorageSnapshot> snapshot;
    // Every other snapshot takes a block list of its own on another thread
    // while the storage changes, as a background pass does.
    std::future<void> detaching;
    std::vector<int> snapshotModel;
    std::vector<bool> snapshotUnderline;
    const auto expectSnapshotUnchanged = [&](int step) {
        if (!snapshot)
            return;
        ASSERT_EQ(size_t(snapshot->attributes.length()), snapshotModel.size()) << step;
        snapshot->attributes.forEachRun(
            0, snapshot->attributes.length(), [&](qsizetype start, qsizetype count, TextAttributes a) {
                for (qsizetype i = start; i < start + count; ++i) {
                    ASSERT_EQ(snapshot->palette[a.color], colors[snapshotModel[size_t(i)]]) << step;
                    ASSERT_EQ(a.linkUnderline, snapshotUnderline[size_t(i)]) << step;
                }
            });
    };
    for (int step = 0; step < 3000; ++step) {
        if (step % 150 == 0) {
            if (detaching.valid())
                detaching.get();
            expectSnapshotUnchanged(step);
            snapshot = storage.snapshot();
            snapshotModel = model;
            snapshotUnderline = underline;
            if (step % 300 == 0)
                detaching = std::async(std::launch::async, [&] { snapshot->attributes.detachBlockList(); });
        }
        const qsizetype size = storage.length();
        const qsizetype at = random.bounded(int(size + 1));
        // Mostly token-sized ranges; now and then one across many blocks.
        const qsizetype widest = step % 25 == 0 ? 600 : 12;
        const qsizetype count = random.bounded(int(std::min<qsizetype>(size - at, widest) + 1));
        switch (random.bounded(4)) {
        case 0: {
            const int color = random.bounded(4);
            storage.setForegroundColor({at, count}, colors[color]);
            std::fill(model.begin() + at, model.begin() + at + count, color);
            break;
        }
        case 1: {
            const bool on = random.bounded(2) == 1;
            storage.setLinkUnderline({at, count}, on);
            std::fill(underline.begin() + at, underline.begin() + at + count, on);
            break;
        }
        default: {
            const qsizetype inserted = random.bounded(step % 25 == 0 ? 300 : 5);
            const qsizetype source = count > 0 ? at : at > 0 ? at - 1 : at;
            const int color = size > 0 ? model[size_t(source)] : 0;
            const bool on = size > 0 && underline[size_t(source)];
            storage.replace({at, count}, QString(inserted, u'y'));
            model.erase(model.begin() + at, model.begin() + at + count);
            model.insert(model.begin() + at, size_t(inserted), color);
            underline.erase(underline.begin() + at, underline.begin() + at + count);
            underline.insert(underline.begin() + at, size_t(inserted), on);
        }
        }
        ASSERT_EQ(size_t(storage.length()), model.size());
        qsizetype covered = 0;
        const std::vector<TextAttributeRun> runs = storage.attributeRuns({0, storage.length()});
        mostRuns = std::max(mostRuns, runs.size());
        for (const TextAttributeRun& run : runs) {
            ASSERT_EQ(run.range.location, covered);
            for (qsizetype i = run.range.location; i < run.range.end(); ++i) {
                ASSERT_EQ(run.foreground, colors[model[size_t(i)]]) << step;
                ASSERT_EQ(run.linkUnderline, underline[size_t(i)]) << step;
            }
            covered = run.range.end();
        }
        ASSERT_EQ(covered, storage.length());
    }
    EXPECT_GT(mostRuns, 128u); // more than two blocks hold
    if (detaching.valid())
        detaching.get();
    expectSnapshotUnchanged(3000);
}

// A whole text swapped in takes plain runs whose whole blocks are one block
// shared by every such text. Each case swaps in a text, colours a stretch
// and makes an edit across block edges, and compares every unit with a
// model; a second text of the same size, swapped in beside it, must stay
// plain throughout (nothing is written through the shared block).
TEST(TextStorage, AWholeTextSwappedInIsUncolouredAndColoursAndEditsAsAnyText)
{
    constexpr qsizetype block = TextStorageAttributeRuns::kPlainBlockLength;
    struct Case {
        const char* name;
        qsizetype size;
        TextRange coloured;
        TextRange edited;
        qsizetype insertedLength;
    };
    const Case cases[] = {
        {"shorter than a block", 1000, {10, 20}, {15, 10}, 3},
        {"several blocks: the edit takes out the front of the colour", 4'000'000, {1'000'000, 2'000'000},
            {100, 1'500'000}, 2},
        {"exactly one block, typed at its end", block, {block - 5, 5}, {block, 0}, 2},
        {"typed at a block edge", 2 * block + 7, {block - 1, 2}, {block, 0}, 1},
        {"a whole block removed", 3 * block, {block - 3, 6}, {block, block}, 0},
        {"replaced across two block edges", 3 * block + 1, {block, block}, {block - 2, block + 4}, 5},
    };
    // One colour check per run and a plain scan of its units: the texts span
    // several blocks of millions of units.
    const auto expectRuns = [](const TextStorage& storage, const std::vector<char>& blue) {
        qsizetype covered = 0;
        for (const TextAttributeRun& run : storage.attributeRuns({0, storage.length()})) {
            ASSERT_EQ(run.range.location, covered);
            ASSERT_FALSE(run.linkUnderline);
            const bool runIsBlue = run.foreground == QColor(Qt::blue);
            if (!runIsBlue) {
                ASSERT_EQ(run.foreground, QColor()) << run.range.location;
            }
            const auto begin = blue.begin() + run.range.location;
            const auto end = blue.begin() + run.range.end();
            const auto wrong = std::find(begin, end, char(!runIsBlue));
            ASSERT_EQ(wrong, end) << "unit " << (wrong - blue.begin());
            covered = run.range.end();
        }
        ASSERT_EQ(covered, storage.length());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextStorage storage(QStringLiteral("old text"));
        storage.setForegroundColor({0, 3}, Qt::red);
        storage.setLinkUnderline({4, 4}, true);
        storage.setText(TextBlocks(QString(c.size, u'x')));
        TextStorage beside;
        beside.setText(TextBlocks(QString(c.size, u'y')));
        std::vector<char> blue(size_t(c.size), 0);
        ASSERT_EQ(storage.length(), c.size);
        expectRuns(storage, blue);

        storage.setForegroundColor(c.coloured, Qt::blue);
        std::fill_n(blue.begin() + c.coloured.location, c.coloured.length, char(1));
        storage.replace(c.edited, QString(c.insertedLength, u'z'));
        // The new units take the colour of the first replaced unit, or of the
        // one before an insertion.
        const qsizetype source = c.edited.length > 0 ? c.edited.location : c.edited.location - 1;
        const char insertedBlue = blue[size_t(source)];
        const auto at = blue.begin() + c.edited.location;
        blue.insert(blue.erase(at, at + c.edited.length), size_t(c.insertedLength), insertedBlue);
        expectRuns(storage, blue);
        expectRuns(beside, std::vector<char>(size_t(c.size), 0));
    }
}

TEST(TextStorage, RecolouringTakesOverOnlyAnUnchangedStorageAndReportsWhatDiffers)
{
    const QColor base(Qt::black);
    const QColor red(Qt::red);
    const QColor blue(Qt::blue);
    TextStorage storage(QStringLiteral("0123456789abcdef"));
    storage.setLinkUnderline({4, 6}, true);
    storage.setForegroundColor({12, 2}, blue);
    QList<TextRange> signalled;
    QObject::connect(&storage, &TextStorage::attributesChanged, [&](TextRange r) { signalled.append(r); });
    const auto colourAt = [&](qsizetype i) {
        const QColor c = storage.foregroundColorAt(i);
        return c.isValid() ? c : base;
    };

    const QList<ColorSpan> spans = {{{2, 3}, red}, {{12, 2}, blue}};
    EXPECT_TRUE(storage.applyRecolouring(TextStorage::recoloured(storage.snapshot(), spans, base)));
    for (qsizetype i = 0; i < storage.length(); ++i) {
        EXPECT_EQ(colourAt(i), i >= 2 && i < 5 ? red : i >= 12 && i < 14 ? blue : base) << i;
        EXPECT_EQ(storage.linkUnderlineAt(i), i >= 4 && i < 10) << i;
    }
    EXPECT_EQ(signalled, QList<TextRange>({{2, 3}})); // one signal, for the stretch that differs

    // The same colouring again changes and signals nothing.
    signalled.clear();
    const quint64 before = storage.changeCount();
    EXPECT_TRUE(storage.applyRecolouring(TextStorage::recoloured(storage.snapshot(), spans, base)));
    EXPECT_TRUE(signalled.isEmpty());
    EXPECT_EQ(storage.changeCount(), before);

    // Differences far apart are reported as the stretch that holds them.
    EXPECT_TRUE(storage.applyRecolouring(
        TextStorage::recoloured(storage.snapshot(), {{{0, 1}, red}, {{2, 3}, red}, {{15, 1}, blue}}, base)));
    EXPECT_EQ(signalled, QList<TextRange>({{0, 16}}));
    EXPECT_EQ(colourAt(13), base);

    // A recolouring made before an edit or a colour change is refused.
    signalled.clear();
    for (const auto& change : std::vector<std::function<void()>> {
             [&] { storage.insert(0, QStringLiteral("x")); },
             [&] {
                 storage.setForegroundColor({0, 1}, blue);
             },
         }) {
        TextStorageRecolouring stale = TextStorage::recoloured(storage.snapshot(), {}, base);
        change();
        const QColor first = storage.foregroundColorAt(1);
        signalled.clear();
        EXPECT_FALSE(storage.applyRecolouring(std::move(stale)));
        EXPECT_TRUE(signalled.isEmpty());
        EXPECT_EQ(storage.foregroundColorAt(1), first);
    }
}

TEST(TextStorage, ObserversSeeTheOldTextBeforeAndTheRangeAfter)
{
    TextStorage storage(QStringLiteral("hello world"));
    QString seenBefore;
    TextRange changedRange;
    qsizetype changedLength = -1;
    int batchesEnded = 0;
    QObject::connect(
        &storage, &TextStorage::textAboutToChange, [&](TextRange range, const TextBlocks& replacement) {
            seenBefore = storage.textIn(range) + "->" + replacement.toString();
        });
    QObject::connect(&storage, &TextStorage::textChanged, [&](TextRange range, qsizetype inserted) {
        changedRange = range;
        changedLength = inserted;
    });
    QObject::connect(&storage, &TextStorage::batchEnded, [&] { ++batchesEnded; });

    storage.beginBatch();
    storage.beginBatch();
    storage.replace({6, 5}, QStringLiteral("there"));
    storage.endBatch();
    EXPECT_EQ(batchesEnded, 0);
    storage.endBatch();
    EXPECT_EQ(batchesEnded, 1);
    EXPECT_EQ(seenBefore, QStringLiteral("world->there"));
    EXPECT_EQ(changedRange, (TextRange {6, 5}));
    EXPECT_EQ(changedLength, 5);
}

} // namespace

namespace
{

// Adjacent runs of equal attributes as one: what the runs mean, whatever
// pieces hold them.
std::vector<std::pair<qsizetype, TextAttributes>> mergedRuns(const TextStorageAttributeRuns& runs)
{
    std::vector<std::pair<qsizetype, TextAttributes>> merged;
    runs.forEachRun(0, runs.length(), [&](qsizetype, qsizetype length, TextAttributes attributes) {
        if (!merged.empty() && merged.back().second == attributes)
            merged.back().first += length;
        else
            merged.emplace_back(length, attributes);
    });
    return merged;
}

TEST(TextStorageAttributeRuns, StretchesBeyondTheLongestRunKeepTheirUnitsAndAttributes)
{
    // Only lengths are stored, so texts of billions of units cost nothing.
    constexpr qsizetype limit = TextStorageAttributeRuns::kMaxRunLength;
    const TextAttributes plain {};
    const TextAttributes red {1, false};
    const TextAttributes link {0, true};
    TextStorageAttributeRuns runs;
    runs.replace(0, 0, 3 * limit + 5, plain);
    runs.modify(limit - 2, 2 * limit + 7, [](TextAttributes& a) { a.color = 1; });
    EXPECT_EQ(runs.length(), 3 * limit + 5);
    EXPECT_EQ(runs.at(limit - 3), plain);
    EXPECT_EQ(runs.at(limit - 2), red);
    EXPECT_EQ(runs.at(2 * limit + 6), red);
    EXPECT_EQ(runs.at(2 * limit + 7), plain);
    using Merged = std::vector<std::pair<qsizetype, TextAttributes>>;
    EXPECT_EQ(mergedRuns(runs), (Merged {{limit - 2, plain}, {limit + 9, red}, {limit - 2, plain}}));

    // Inserting more than a run holds next to equal units, removing across
    // run edges, and building front to back.
    runs.replace(limit, 2 * limit, limit + 1, red);
    EXPECT_EQ(mergedRuns(runs), (Merged {{limit - 2, plain}, {limit + 3, red}, {5, plain}}));
    runs.replace(1, 2 * limit, 0, plain);
    EXPECT_EQ(mergedRuns(runs), (Merged {{6, plain}}));
    TextStorageAttributeRuns built;
    built.append(limit + 1, link);
    built.append(2 * limit, link);
    built.append(1, red);
    EXPECT_EQ(mergedRuns(built), (Merged {{3 * limit + 1, link}, {1, red}}));
    EXPECT_EQ(built.at(3 * limit + 1), red);
}

// A run takes one byte while its length and slot are small; a longer run or
// one more colour widens its block. Each case builds short runs, takes a copy,
// makes one change, and compares both with a per-unit model: the change must
// keep every unit's attributes on either side of the widening, and leave the
// copy as it was.
TEST(TextStorageAttributeRuns, ShortRunsWidenWhereALengthOrAColourNoLongerFits)
{
    constexpr qsizetype narrow = 15; // the longest run one byte holds
    constexpr qsizetype longest = TextStorageAttributeRuns::kMaxRunLength;
    enum class Change { insert, remove, recolour };
    struct Case {
        const char* name;
        std::vector<std::pair<qsizetype, quint16>> built; // (units, colour), appended in order
        Change change;
        qsizetype position;
        qsizetype count;
        quint16 color;
        qsizetype runsAfter; // -1: not checked
    };
    // Sixteen one-unit runs of colours 0 to 15, then one of colour `last`.
    const auto colours = [](quint16 last) {
        std::vector<std::pair<qsizetype, quint16>> runs;
        for (quint16 color = 0; color < 16; ++color)
            runs.emplace_back(1, color);
        runs.emplace_back(1, last);
        return runs;
    };
    // Enough short runs of two colours for several blocks.
    std::vector<std::pair<qsizetype, quint16>> manyBlocks;
    for (int i = 0; i < 3000; ++i)
        manyBlocks.emplace_back(1 + i % 7, quint16(i % 2));
    const Case cases[] = {
        {"typing at the end of a full short run", {{narrow, 1}}, Change::insert, narrow, 1, 1, 1},
        {"building a run one unit too long", {{narrow + 1, 1}, {1, 0}}, Change::insert, 0, 0, 0, 2},
        {"a run longer than any run", {{2, 0}}, Change::insert, 1, longest + 1, 1, 4},
        {"splitting a short run", {{narrow, 1}}, Change::insert, 7, 1, 2, 3},
        {"removing across run edges joins equal runs", {{10, 1}, {3, 0}, {10, 1}}, Change::remove, 8, 5, 0, -1},
        {"recolouring the run between two equal ones", {{10, 1}, {3, 0}, {10, 1}}, Change::recolour, 10, 3, 1, 1},
        {"recolouring across run edges", {{4, 1}, {4, 2}, {4, 3}, {4, 4}}, Change::recolour, 2, 12, 5, 3},
        {"the seventeenth colour of a block, built", colours(16), Change::insert, 0, 0, 0, 17},
        {"the seventeenth colour of a block, inserted", colours(3), Change::insert, 8, 1, 40, 18},
        {"the seventeenth colour of a block, recoloured", colours(3), Change::recolour, 16, 1, 40, 17},
        {"a long insertion in the middle of many blocks", manyBlocks, Change::insert, 6000, 5000, 3, -1},
        {"a long removal across many blocks", manyBlocks, Change::remove, 101, 9000, 0, -1},
        {"a long recolouring across many blocks", manyBlocks, Change::recolour, 50, 9000, 20, -1},
    };
    using Model = std::vector<quint16>;
    const auto unitsOf = [](const TextStorageAttributeRuns& runs) {
        Model units;
        runs.forEachRun(0, runs.length(), [&](qsizetype, qsizetype count, TextAttributes attributes) {
            units.insert(units.end(), size_t(count), attributes.color);
        });
        return units;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextStorageAttributeRuns runs;
        Model model;
        for (const auto& [count, color] : c.built) {
            runs.append(count, TextAttributes {color, false});
            model.insert(model.end(), size_t(count), color);
        }
        const TextStorageAttributeRuns copy = runs;
        const Model copyModel = model;
        const auto at = model.begin() + c.position;
        switch (c.change) {
        case Change::insert:
            runs.replace(c.position, 0, c.count, TextAttributes {c.color, false});
            model.insert(at, size_t(c.count), c.color);
            break;
        case Change::remove:
            runs.replace(c.position, c.count, 0, TextAttributes {});
            model.erase(at, at + c.count);
            break;
        case Change::recolour:
            runs.modify(c.position, c.position + c.count, [&](TextAttributes& a) { a.color = c.color; });
            std::fill(at, at + c.count, c.color);
            break;
        }
        EXPECT_EQ(unitsOf(runs), model);
        EXPECT_EQ(runs.length(), qsizetype(model.size()));
        for (qsizetype position : {c.position - 1, c.position, c.position + c.count - 1, c.position + c.count}) {
            if (position >= 0 && position < qsizetype(model.size())) {
                EXPECT_EQ(runs.at(position).color, model[size_t(position)]) << "at " << position;
            }
        }
        if (c.runsAfter >= 0) {
            EXPECT_EQ(runs.runCount(), c.runsAfter);
        }
        EXPECT_EQ(unitsOf(copy), copyModel);
    }
}

TEST(TextStorageAttributeRuns, TypingAndBlocksFillingUpKeepLookupsFarAlongRight)
{
    // Lookups far along follow the blocks before them as those grow with
    // typed units and split when they fill up with runs.
    const QColor colors[] = {QColor(255, 0, 0), QColor(0, 0, 255)};
    TextStorage storage(QString(6000, u'x'));
    std::vector<int> model(6000);
    for (qsizetype at = 0; at < 6000; ++at) {
        model[size_t(at)] = int((at / 3) % 2);
        storage.setForegroundColor({at, 1}, colors[model[size_t(at)]]);
    }
    for (int step = 0; step < 3000; ++step) {
        // A unit near the start recoloured or typed, then a look far along.
        const qsizetype at = step % 700;
        if (step % 2 == 0) {
            model[size_t(at)] = 1 - model[size_t(at)];
        } else {
            storage.replace({at, 0}, QStringLiteral("y"));
            model.insert(model.begin() + at, model[size_t(at)]);
        }
        storage.setForegroundColor({at, 1}, colors[model[size_t(at)]]);
        const qsizetype far = 3000 + (step * 37) % 3000;
        ASSERT_EQ(storage.foregroundColorAt(far), colors[model[size_t(far)]]) << step;
    }
}

// A block keeps a small table of the attributes its runs use. Hundreds of
// distinct attributes among short runs fill it again and again: an edit or a
// colour change that needs one more cuts the block, and must keep every
// unit's attributes, the copies it shares blocks with, and a rewrite that
// brings as many new ones.
TEST(TextStorageAttributeRuns, MoreDistinctAttributesThanABlockHoldsKeepEveryUnit)
{
    std::mt19937 random(21);
    const auto anyAttributes = [&] { return TextAttributes {quint16(random() % 300), random() % 5 == 0}; };
    using Model = std::vector<TextAttributes>;
    // The runs unit by unit: one failure names the first unit that differs.
    const auto expectModel = [](const TextStorageAttributeRuns& runs, const Model& model, int step) {
        Model units;
        runs.forEachRun(0, runs.length(), [&](qsizetype, qsizetype count, TextAttributes attributes) {
            units.insert(units.end(), size_t(count), attributes);
        });
        ASSERT_EQ(units.size(), model.size()) << step;
        ASSERT_EQ(size_t(runs.length()), model.size()) << step;
        const auto differs = std::mismatch(units.begin(), units.end(), model.begin());
        ASSERT_TRUE(differs.first == units.end()) << step << " at " << (differs.first - units.begin());
    };

    TextStorageAttributeRuns runs;
    Model model;
    // Built front to back in runs of one to three units: every built block
    // would need far more slots than its table has.
    while (model.size() < 6000) {
        const TextAttributes attributes = anyAttributes();
        const qsizetype count = 1 + qsizetype(random() % 3);
        runs.append(count, attributes);
        model.insert(model.end(), size_t(count), attributes);
    }
    expectModel(runs, model, -1);

    std::optional<TextStorageAttributeRuns> copy;
    Model copyModel;
    for (int step = 0; step < 2000; ++step) {
        if (step % 200 == 0) {
            if (copy)
                expectModel(*copy, copyModel, step);
            copy = runs;
            copyModel = model;
        }
        const qsizetype size = runs.length();
        const qsizetype at = qsizetype(random() % size_t(size + 1));
        const qsizetype widest = step % 50 == 0 ? 1500 : 6;
        const qsizetype count = qsizetype(random() % size_t(std::min(size - at, widest) + 1));
        const TextAttributes attributes = anyAttributes();
        if (random() % 2 == 0) {
            // A change that depends on the old attributes only, so that it
            // means the same per run as per unit; a wide range brings many
            // new attributes into every block it spans.
            const quint16 shift = quint16(1 + random() % 299);
            const bool flip = random() % 3 == 0;
            const auto change = [shift, flip](TextAttributes& a) {
                a.color = quint16((a.color + shift) % 300);
                a.linkUnderline = a.linkUnderline != flip;
            };
            runs.modify(at, at + count, change);
            std::for_each(model.begin() + at, model.begin() + at + count, change);
        } else {
            const qsizetype inserted = qsizetype(random() % 4);
            runs.replace(at, count, inserted, attributes);
            model.erase(model.begin() + at, model.begin() + at + count);
            model.insert(model.begin() + at, size_t(inserted), attributes);
        }
        expectModel(runs, model, step);
    }
    expectModel(*copy, copyModel, 2000);

    // A rewrite into attributes none of the blocks has yet; the runs it
    // read from stay as they were.
    const auto rewrite = [](TextAttributes& a) { a.color = quint16(a.color + 300); };
    const TextStorageAttributeRuns rewritten = runs.rewritten(
        [&](qsizetype, const std::vector<TextStorageAttributeRuns::Run>& old, const auto& add) {
            for (TextStorageAttributeRuns::Run run : old) {
                rewrite(run.attributes);
                add(run);
            }
        });
    expectModel(runs, model, 2001);
    std::for_each(model.begin(), model.end(), rewrite);
    expectModel(rewritten, model, 2002);
}

TEST(TextStorage, RecolouringALargeTextMatchesAPerUnitModelAndKeepsUnderlines)
{
    // Thousands of runs over many blocks; recoloured again after changes
    // that touch a few blocks only, so that most blocks come out as they
    // were and some do not.
    QRandomGenerator random(15);
    const qsizetype size = 60000;
    TextStorage storage(QString(size, u'x'));
    const QColor base(Qt::black);
    const QColor colors[] = {base, QColor(Qt::red), QColor(Qt::blue), QColor(Qt::darkGreen)};
    std::vector<bool> underline(size_t(size), false);
    for (int i = 0; i < 40; ++i) {
        const qsizetype at = random.bounded(int(size - 50));
        const qsizetype count = random.bounded(50);
        storage.setLinkUnderline({at, count}, true);
        std::fill(underline.begin() + at, underline.begin() + at + count, true);
    }
    std::vector<int> model(size_t(size), 0);
    QList<ColorSpan> spans;
    for (qsizetype at = 0; at < size;) {
        const qsizetype count = 1 + random.bounded(12);
        const int color = random.bounded(4);
        if (color != 0 && at + count <= size)
            spans.append({{at, count}, colors[color]});
        if (at + count <= size)
            std::fill(model.begin() + at, model.begin() + at + count, color);
        at += count + random.bounded(3);
    }
    const auto expectModel = [&](int round) {
        qsizetype covered = 0;
        for (const TextAttributeRun& run : storage.attributeRuns({0, size})) {
            for (qsizetype i = run.range.location; i < run.range.end(); ++i) {
                ASSERT_EQ(run.foreground.isValid() ? run.foreground : base, colors[model[size_t(i)]])
                    << round << " at " << i;
                ASSERT_EQ(run.linkUnderline, underline[size_t(i)]) << round << " at " << i;
            }
            covered = run.range.end();
        }
        ASSERT_EQ(covered, size);
    };
    // Gaps between spans take the default colour: fill them in the model.
    std::fill(model.begin(), model.end(), 0);
    for (const ColorSpan& span : spans) {
        const int color
            = int(std::find(std::begin(colors), std::end(colors), span.color) - std::begin(colors));
        std::fill(model.begin() + span.range.location, model.begin() + span.range.end(), color);
    }
    ASSERT_TRUE(storage.applyRecolouring(TextStorage::recoloured(storage.snapshot(), spans, base)));
    expectModel(0);

    for (int round = 1; round <= 3; ++round) {
        // A few spans change colour, one near each end and one in the middle.
        std::optional<TextRange> expectedChange;
        for (const qsizetype index : {qsizetype(1), spans.size() / 2, spans.size() - 2}) {
            ColorSpan& span = spans[index];
            const int color = 1 + (round + int(index)) % 3;
            if (span.color == colors[color])
                continue;
            span.color = colors[color];
            std::fill(model.begin() + span.range.location, model.begin() + span.range.end(), color);
            expectedChange = expectedChange
                ? TextRange {expectedChange->location, span.range.end() - expectedChange->location}
                : span.range;
        }
        TextStorageRecolouring recolouring = TextStorage::recoloured(storage.snapshot(), spans, base);
        EXPECT_EQ(recolouring.changed, expectedChange) << round;
        ASSERT_TRUE(storage.applyRecolouring(std::move(recolouring)));
        expectModel(round);
    }
}

} // namespace

// The index against a plain list of line starts through random edits, in
// chunks of four entries spanning less than 64 units: edits split chunks,
// merge them and cut them where entries lie far apart.
TEST(TextStorageLineIndex, EditsKeepEveryStartAcrossChunks)
{
    std::mt19937 random(40);
    TextStorageLineIndex index(4, 64);
    std::vector<qsizetype> model {0};
    qsizetype mostChunks = 0;
    for (int step = 0; step < 600; ++step) {
        const qsizetype count = qsizetype(model.size());
        const qsizetype from = 1 + qsizetype(random() % size_t(count));
        const qsizetype to = from + qsizetype(random() % size_t(std::min<qsizetype>(count - from + 1, 4)));
        const qsizetype low = model[size_t(from - 1)];
        const int freshCount = int(random() % 3);
        // Growing on average, so that chunks fill, split and pass the span.
        qsizetype delta = qsizetype(random() % 40) - 12;
        if (to < count)
            delta = std::max(delta, low + freshCount + 1 - model[size_t(to)]);
        const qsizetype high
            = to < count ? model[size_t(to)] + delta : low + freshCount + 1 + qsizetype(random() % 30);
        std::vector<qsizetype> fresh;
        for (int i = 0; i < freshCount; ++i)
            fresh.push_back(low + 1 + i
                + qsizetype(random() % size_t(std::max<qsizetype>(1, (high - low - freshCount) / 2))));
        std::sort(fresh.begin(), fresh.end());
        fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
        std::vector<qsizetype> next(model.begin(), model.begin() + from);
        next.insert(next.end(), fresh.begin(), fresh.end());
        for (qsizetype i = to; i < count; ++i)
            next.push_back(model[size_t(i)] + delta);
        index.replace(from, to, fresh, delta);
        model = std::move(next);
        mostChunks = std::max(mostChunks, index.chunkCount());
        ASSERT_EQ(index.count(), qsizetype(model.size())) << "step " << step;
        for (qsizetype i = 0; i < index.count(); ++i)
            ASSERT_EQ(index.at(i), model[size_t(i)]) << "step " << step << " entry " << i;
        // Read in bulk from anywhere, across chunks and past the end.
        std::vector<qsizetype> starts {-1};
        const size_t first = random() % model.size();
        const size_t wanted = random() % 12;
        index.copyRange(qsizetype(first), qsizetype(wanted), starts);
        const auto last = model.begin() + qsizetype(std::min(first + wanted, model.size()));
        ASSERT_EQ(starts, std::vector<qsizetype>(model.begin() + qsizetype(first), last)) << "step " << step;
        // At every start, between starts and past the last one.
        for (qsizetype probe = 0; probe <= model.back() + 1; ++probe) {
            const auto above = std::upper_bound(model.begin(), model.end(), probe);
            ASSERT_EQ(index.lineFor(probe), qsizetype(above - model.begin()) - 1) << "step " << step;
            ASSERT_EQ(index.firstAtOrAfter(probe),
                qsizetype(std::lower_bound(model.begin(), model.end(), probe) - model.begin()))
                << "step " << step;
        }
    }
    EXPECT_GT(mostChunks, 4);
    EXPECT_EQ(index.take(), model);
    EXPECT_EQ(index.count(), 1);
}

// Past 2^32 units a chunk's entries still fit in 32 bits each: a chunk ends
// where the next entry lies too far after its first.
TEST(TextStorageLineIndex, PositionsPastThirtyTwoBitsKeepTheirValues)
{
    constexpr qsizetype kFar = qsizetype(5) << 30;
    TextStorageLineIndex index;
    index.reset({0, 10, kFar, kFar + 10});
    index.replace(2, 2, {kFar / 2}, 0); // a line break inserted between them
    index.replace(1, 1, {}, 3 * kFar); // and a long insertion before them
    const std::vector<qsizetype> expected {0, 10 + 3 * kFar, kFar / 2 + 3 * kFar, 4 * kFar, 4 * kFar + 10};
    ASSERT_EQ(index.count(), qsizetype(expected.size()));
    for (qsizetype i = 0; i < index.count(); ++i)
        EXPECT_EQ(index.at(i), expected[size_t(i)]) << i;
    EXPECT_EQ(index.lineFor(4 * kFar + 5), 3);
    EXPECT_EQ(index.firstAtOrAfter(4 * kFar + 5), 4);
    EXPECT_EQ(index.take(), expected);
}
