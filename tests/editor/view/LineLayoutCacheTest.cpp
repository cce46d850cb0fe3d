// The line height bookkeeping of the layout cache against a plain list of
// heights, through a seeded run of height changes and line replacements.
#include "editor/view/LineLayoutCache.h"
#include "support/TestFonts.h"

#include <gtest/gtest.h>

#include <QTextLayout>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <utility>

namespace
{

// A line as the view hands it over: the units of a text in blocks.
TextBlocksSlice unitsOf(const TextBlocks& text)
{
    return TextBlocksSlice(text, 0, text.size());
}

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
    // memory; each text reuses what the one before it let go of. One cache
    // takes each text whole, as a view does: a text after one whose table
    // was large starts with a table of its own, all uniform.
    LineLayoutCache cache;
    for (const int lines : {1000, 300000, 1000, 300000, 300000}) {
        cache.replaceLines(0, cache.lineCount(), lines);
        cache.setHeight(0, 16);
        EXPECT_DOUBLE_EQ(cache.totalHeight(), lines * 16.0);
        EXPECT_FALSE(cache.hasOwnHeight(lines / 2));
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

namespace
{

std::vector<qsizetype> startsOf(const PiecedLine& line)
{
    std::vector<qsizetype> starts;
    for (int i = 0; i < line.count(); ++i)
        starts.push_back(line.piece(i).start);
    return starts;
}

double unitsHeight(qsizetype units)
{
    return double(units / 100 + 1);
}

// Long lines of the kinds a code editor meets: minified code (blanks now and
// then), a blob without blanks, and text of wide, combined and paired
// characters.
std::vector<QString> longLines()
{
    std::mt19937 random(7);
    QString minified;
    while (minified.size() < 60000) {
        const int word = int(random() % 12) + 1;
        for (int i = 0; i < word; ++i)
            minified += QChar(u'a' + char16_t(random() % 26));
        minified += random() % 3 ? QStringLiteral("(),") : QStringLiteral(" ");
    }
    QString blob;
    while (blob.size() < 60000)
        blob += QChar(u'A' + char16_t(random() % 60));
    QString wide;
    while (wide.size() < 60000) {
        switch (random() % 4) {
        case 0:
            wide += QStringLiteral("\u4E2D\u6587");
            break;
        case 1:
            wide += QStringLiteral("e\u0301");
            break;
        case 2:
            wide += QStringLiteral("\U0001F468\u200D\U0001F469");
            break;
        default:
            wide += QStringLiteral("x ");
            break;
        }
    }
    return {minified, blob, wide};
}

} // namespace

TEST(PiecedLineTest, CutsFallBetweenCharactersWithinTheirBoundsAndAfterBlanksWhenThereAreAny)
{
    for (const QString& text : longLines()) {
        const TextBlocks blocks(text);
        PiecedLine line;
        line.cut(unitsOf(blocks), unitsHeight);
        ASSERT_GT(line.count(), 3);
        const bool blanks = text.contains(u' ');
        int afterBlank = 0;
        for (int i = 1; i < line.count(); ++i) {
            const qsizetype at = line.piece(i).start;
            const qsizetype size = at - line.piece(i - 1).start;
            EXPECT_GE(size, PiecedLine::kMinPieceUnits);
            EXPECT_LE(size, PiecedLine::kMaxPieceUnits);
            EXPECT_FALSE(text[at].isLowSurrogate() || text[at].isMark() || text[at] == QChar(0x200D)
                || text[at - 1] == QChar(0x200D))
                << "cut at " << at;
            afterBlank += text[at - 1] == u' ';
        }
        EXPECT_LE(line.lineLength() - line.piece(line.count() - 1).start, PiecedLine::kMaxPieceUnits);
        if (blanks) {
            EXPECT_GT(afterBlank, (line.count() - 1) / 2);
        }
    }
}

TEST(PiecedLineTest, PiecesFoundInAnyOrderAreThoseOfACutFromTheStart)
{
    std::mt19937 random(5);
    for (const QString& text : longLines()) {
        const TextBlocks blocks(text);
        PiecedLine inOrder;
        inOrder.cut(unitsOf(blocks), unitsHeight);
        std::vector<qsizetype> starts = startsOf(inOrder);
        // Another line asked about offsets far apart, as a caret jumping
        // along the line would.
        PiecedLine asked;
        asked.cut(unitsOf(blocks), unitsHeight);
        for (int i = 0; i < 300; ++i) {
            const qsizetype at = qsizetype(random() % quint32(text.size() + 1));
            const int index = asked.pieceAt(at);
            const auto holding = std::upper_bound(starts.begin(), starts.end(), at) - starts.begin() - 1;
            ASSERT_EQ(index, int(holding)) << "offset " << at;
            EXPECT_LE(asked.piece(index).start, at);
            EXPECT_TRUE(at < asked.end(index) || index == asked.count() - 1) << "offset " << at;
        }
        EXPECT_EQ(asked.pieceAt(-5), 0);
        EXPECT_EQ(asked.pieceAt(text.size() + 5), asked.count() - 1);
        EXPECT_EQ(startsOf(asked), starts);
    }
}

TEST(PiecedLineTest, OffsetsAndThePieceAtADistanceFollowTheExtentsSet)
{
    const QString text = longLines().front();
    const TextBlocks blocks(text);
    PiecedLine line;
    line.cut(unitsOf(blocks), unitsHeight);
    std::vector<double> extents;
    for (int i = 0; i < line.count(); ++i)
        extents.push_back(line.extent(i));
    std::mt19937 random(9);
    for (int step = 0; step < 200; ++step) {
        const int index = int(random() % quint32(line.count()));
        const double extent = double(random() % 50);
        line.setExtent(index, extent);
        extents[size_t(index)] = extent;
        double sum = 0;
        for (int i = 0; i < line.count(); ++i) {
            ASSERT_DOUBLE_EQ(line.offset(i), sum) << "step " << step;
            if (extents[size_t(i)] > 0) {
                EXPECT_EQ(line.pieceAtOffset(sum), i);
                EXPECT_EQ(line.pieceAtOffset(sum + extents[size_t(i)] - 0.5), i);
            }
            sum += extents[size_t(i)];
        }
        ASSERT_DOUBLE_EQ(line.totalExtent(), sum);
        EXPECT_EQ(line.pieceAtOffset(sum + 10), line.count() - 1);
        EXPECT_EQ(line.pieceAtOffset(-1), 0);
    }
}

TEST(PiecedLineTest, EditsCutTheLineAsAFreshCutWouldAndKeepTheLayoutsOfPiecesTheyMiss)
{
    std::mt19937 random(11);
    std::mt19937 measures(5);
    int lost = 0;
    int edits = 0;
    for (QString text : longLines()) {
        auto blocks = std::make_unique<TextBlocks>(text);
        PiecedLine line;
        line.cut(unitsOf(*blocks), unitsHeight);
        for (int round = 0; round < 60; ++round) {
            // Every piece laid out and measured, some above their estimate
            // and some below it (a touched piece keeps the larger).
            std::map<qsizetype, double> measured;
            for (int i = 0; i < line.count(); ++i) {
                line.piece(i).layout
                    = std::make_unique<CachedLineLayout>(QString::number(line.piece(i).start));
                line.setExtent(i, unitsHeight(PiecedLine::kPieceUnits) - 3 + measures() % 7);
                measured[line.piece(i).start] = line.extent(i);
            }
            const std::vector<qsizetype> before = startsOf(line);
            qsizetype offset = qsizetype(random() % quint32(text.size()));
            qsizetype removed = std::min<qsizetype>(random() % 3 ? 0 : random() % 40, text.size() - offset);
            QString inserted = round % 5 == 0 ? QStringLiteral(" ") : QString(int(random() % 20), u'q');
            if (round >= 58) {
                // Two short edits far from the end: the first leaves the line
                // three units short of another piece, the second adds it.
                const qsizetype past = (text.size() - PiecedLine::kCutReach) % PiecedLine::kPieceUnits;
                const qsizetype toNext = PiecedLine::kPieceUnits - 3 - past;
                offset = text.size() / 3;
                removed = round == 58 && toNext > PiecedLine::kPieceUnits / 2 ? past + 3 : 0;
                inserted = QString(int(round == 59 ? 6 : removed > 0 ? 0 : toNext), u'q');
            }
            const qsizetype delta = inserted.size() - removed;
            text.replace(offset, removed, inserted);
            blocks = std::make_unique<TextBlocks>(text);
            const auto [first, pastLast]
                = line.edit(unitsOf(*blocks), offset, removed, inserted.size(), unitsHeight);
            ++edits;

            PiecedLine fresh;
            fresh.cut(unitsOf(*blocks), unitsHeight);
            ASSERT_EQ(startsOf(line), startsOf(fresh)) << "round " << round;
            // The pieces of the old text, each as it reads in the new one.
            const qsizetype oldLength = text.size() - delta;
            std::set<std::pair<qsizetype, qsizetype>> untouched;
            for (size_t k = 0; k < before.size(); ++k) {
                const qsizetype end = k + 1 < before.size() ? before[k + 1] : oldLength;
                if (end <= offset)
                    untouched.insert({before[k], end});
                else if (before[k] >= offset + removed)
                    untouched.insert({before[k] + delta, end + delta});
            }
            for (int i = 0; i < line.count(); ++i) {
                const CachedLineLayout* layout = line.piece(i).layout.get();
                if (!layout) {
                    EXPECT_TRUE(i >= first && i < pastLast) << "piece " << i << " round " << round;
                    EXPECT_FALSE(untouched.count({line.piece(i).start, line.end(i)}))
                        << "piece " << i << " round " << round;
                    ++lost;
                    continue;
                }
                // A kept layout is the one of the same text, moved with it,
                // and so is its measured extent.
                const qsizetype start = line.piece(i).start;
                const qsizetype oldStart = start < offset ? start : start - delta;
                EXPECT_EQ(layout->text().toLongLong(), oldStart) << "piece " << i << " round " << round;
                EXPECT_EQ(line.extent(i), measured[oldStart]) << "piece " << i << " round " << round;
                EXPECT_TRUE(line.end(i) <= offset || start >= offset + qsizetype(inserted.size()));
            }
            // Where each piece begins is the sum of the extents before it.
            double sum = 0;
            for (int i = 0; i < line.count(); ++i) {
                ASSERT_DOUBLE_EQ(line.offset(i), sum) << "piece " << i << " round " << round;
                EXPECT_EQ(line.pieceAtOffset(sum + 0.5), i) << "piece " << i << " round " << round;
                sum += line.extent(i);
            }
            EXPECT_DOUBLE_EQ(line.totalExtent(), sum);
        }
    }
    // An edit costs the pieces it touched and, now and then, one whose cut
    // its shift moved.
    EXPECT_LE(lost, 3 * edits);
}

namespace
{

// How the row walks of these tests wrap: rows of about forty columns.
RowWrapping testWrapping()
{
    RowWrapping wrapping;
    wrapping.font = testsupport::fixedPitchTestFont();
    wrapping.width = 300;
    wrapping.rowHeight = 15;
    return wrapping;
}

// Walks the line's rows from where its walk stands, as the view does, at
// most `jobs` jobs of a few pieces each (all of them by default); returns
// the pieces laid out.
int walkOn(PiecedLine& line, const TextBlocks& text, int jobs = -1)
{
    const std::atomic<bool> stopped {false};
    int laidOut = 0;
    if (line.exactCount() == 0)
        line.addExact(0, 0);
    for (int job = 0; job != jobs && line.exactCount() < line.count(); ++job) {
        RowWalk walk;
        walk.text = text;
        walk.lineLength = text.size();
        walk.pieceCount = line.count();
        walk.overhang = line.overhangUnits();
        walk.wrapping = testWrapping();
        walk.from = line.exactCount() - 1;
        walk.fromCut = line.exactCut(walk.from);
        walk.fromStart = line.exactStart(walk.from);
        walk.pieces = 4;
        walk.beforeEdit = line.walkedBeforeEdit();
        const WalkedRows rows = walkRows(walk, stopped);
        for (size_t k = 0; k < rows.starts.size(); ++k) {
            if (walk.from + int(k) >= line.exactCount())
                line.addExact(rows.cuts[k], rows.starts[k]);
        }
        for (size_t k = 0; k < rows.extents.size(); ++k)
            line.setWalkedExtent(walk.from + int(k), rows.extents[k]);
        laidOut += rows.laidOut;
    }
    return laidOut;
}

// The line cut afresh and walked from its start.
struct FreshWalk {
    PiecedLine line;
    int laidOut = 0;
};
std::unique_ptr<FreshWalk> freshWalk(const TextBlocks& text)
{
    auto fresh = std::make_unique<FreshWalk>();
    fresh->line.setOverhang(PiecedLine::kOverhangUnits);
    fresh->line.cut(unitsOf(text), unitsHeight);
    fresh->laidOut = walkOn(fresh->line, text);
    return fresh;
}

TEST(PiecedLineTest, RowsWalkedAfterEditsAreThoseOfAFreshWalkAndOfOneLayoutOfTheLine)
{
    // Past an edit the walk takes the rows walked before it once its rows
    // start where those did: they must be what a walk of the new line from
    // its start finds, and what one layout of the whole line shows, whether
    // the rows after the edit meet those before soon, late or never.
    struct Edit {
        const char* what;
        double at; // of the line's length
        qsizetype removed;
        QString inserted;
        // Jobs of the walk after the edit before the next edit comes (-1:
        // the walk finishes, and its rows are checked).
        int jobsAfter = -1;
    };
    const Edit edits[] = {
        {"a letter in the middle", 0.5, 0, QStringLiteral("x")},
        {"three units deleted near the start", 0.05, 3, {}},
        {"a row's worth of words", 0.3, 0, QStringLiteral("wrapping words ").repeated(3)},
        {"five thousand units become a hundred", 0.4, 5000, QString(100, u'z')},
        {"a paste longer than a piece", 0.6, 0, QStringLiteral("pasted(a,b) ").repeated(900)},
        {"a letter, the walk stopped after two jobs", 0.3, 0, QStringLiteral("y"), 2},
        {"then another far ahead of the walk", 0.8, 1, QStringLiteral("qq"), 1},
        {"and one behind it", 0.1, 0, QStringLiteral("z")},
        {"a letter in the last piece", 0.995, 0, QStringLiteral("w")},
        {"the whole tail deleted but one piece", 0.1, -1, QStringLiteral("tail ")},
    };
    int taken = 0;
    int freshTail = 0;
    for (QString text : longLines()) {
        auto blocks = std::make_unique<TextBlocks>(text);
        PiecedLine line;
        line.setOverhang(PiecedLine::kOverhangUnits);
        line.cut(unitsOf(*blocks), unitsHeight);
        walkOn(line, *blocks);
        for (const Edit& edit : edits) {
            SCOPED_TRACE(edit.what);
            const qsizetype offset = qsizetype(edit.at * double(text.size()));
            const qsizetype removed
                = edit.removed < 0 ? text.size() - offset - 3 * PiecedLine::kPieceUnits : edit.removed;
            text.replace(offset, removed, edit.inserted);
            blocks = std::make_unique<TextBlocks>(text);
            line.edit(unitsOf(*blocks), offset, removed, edit.inserted.size(), unitsHeight);
            const int laidOut = walkOn(line, *blocks, edit.jobsAfter);
            if (edit.jobsAfter >= 0)
                continue;

            const auto fresh = freshWalk(*blocks);
            ASSERT_EQ(line.exactCount(), fresh->line.count());
            ASSERT_EQ(fresh->line.exactCount(), fresh->line.count());
            QTextLayout whole(text, testWrapping().font);
            qreal advance = 0;
            qreal height = 0;
            layOutRows(whole, testWrapping(), advance, height);
            for (int i = 0; i < line.count(); ++i) {
                ASSERT_EQ(line.exactCut(i), fresh->line.exactCut(i)) << "piece " << i;
                ASSERT_EQ(line.exactStart(i), fresh->line.exactStart(i)) << "piece " << i;
                if (i > 0) {
                    ASSERT_EQ(line.exactStart(i),
                        rowStartFrom(whole, 0, line.exactCut(i), text.size(), text.size()))
                        << "piece " << i;
                }
            }
            // The heights walked are those the fresh walk found.
            for (int i = 0; i + 1 < line.count(); ++i)
                ASSERT_EQ(line.walkedExtent(i), fresh->line.walkedExtent(i)) << "piece " << i;
            // What the walk laid out after the edit, beside a walk from it
            // to the end.
            const int tail = fresh->line.count() - fresh->line.pieceAt(offset);
            taken += tail - laidOut;
            freshTail += tail;
        }
    }
    // Most pieces past an edit in text with blanks are taken, not laid out.
    EXPECT_GT(taken, freshTail / 3);
}

TEST(PiecedLineTest, RowsWalkedTakeTheStartsShownAsFound)
{
    // Rows the view showed from a guessed start keep it: the walk takes it
    // as found, the rows before it end there (their last row short when
    // they start no row there), and the rows after it go on from it.
    struct Shown {
        const char* what;
        int piece;
        qsizetype past; // units past the start a walk finds
    };
    const Shown cases[] = {
        {"the start the walk finds", 5, 0},
        {"a few units past it, inside a row", 5, 7},
        {"past it, the piece after the walk's first", 1, 3},
        {"past it, the line's last piece", -1, 5},
    };
    const std::atomic<bool> stopped {false};
    for (const QString& text : longLines()) {
        const TextBlocks blocks(text);
        const auto fresh = freshWalk(blocks);
        for (const Shown& shown : cases) {
            SCOPED_TRACE(shown.what);
            const int index = shown.piece < 0 ? fresh->line.count() - 1 : shown.piece;
            ASSERT_LT(index, fresh->line.count());
            // Between characters, as every start shown is.
            qsizetype start = fresh->line.exactStart(index) + shown.past;
            while (shown.past > 0
                && (text[start].isLowSurrogate() || text[start].isMark() || text[start] == QChar(0x200D)
                    || text[start - 1] == QChar(0x200D)))
                ++start;
            RowWalk walk;
            walk.text = blocks;
            walk.lineLength = text.size();
            walk.pieceCount = fresh->line.count();
            walk.overhang = PiecedLine::kOverhangUnits;
            walk.wrapping = testWrapping();
            walk.pieces = walk.pieceCount;
            walk.shown = {{index, start}};
            const WalkedRows rows = walkRows(walk, stopped);
            ASSERT_EQ(int(rows.starts.size()), fresh->line.count());
            ASSERT_EQ(int(rows.extents.size()), fresh->line.count());
            // Before the piece shown, the rows are those of a walk without it.
            for (int i = 0; i < index; ++i)
                ASSERT_EQ(rows.starts[size_t(i)], fresh->line.exactStart(i)) << "piece " << i;
            for (int i = 0; i + 1 < index; ++i)
                ASSERT_EQ(rows.extents[size_t(i)], fresh->line.walkedExtent(i)) << "piece " << i;
            EXPECT_EQ(rows.starts[size_t(index)], start);
            // The rows before it run up to it, as one layout of that text has them.
            const qsizetype before = fresh->line.exactStart(index - 1);
            QTextLayout upTo(text.mid(before, start - before), testWrapping().font);
            qreal advance = 0;
            qreal height = 0;
            layOutRows(upTo, testWrapping(), advance, height);
            EXPECT_EQ(rows.extents[size_t(index - 1)],
                rowsBottom(upTo, upTo.lineCount(), testWrapping().rowHeight));
            if (shown.past == 0) {
                for (int i = index; i < fresh->line.count(); ++i)
                    ASSERT_EQ(rows.starts[size_t(i)], fresh->line.exactStart(i)) << "piece " << i;
                continue;
            }
            // After it, each piece's rows go on from the start shown.
            const qsizetype layoutEnd = std::min<qsizetype>(
                index + 1 < walk.pieceCount ? rows.cuts[size_t(index + 1)] + walk.overhang : text.size(),
                text.size());
            QTextLayout from(text.mid(start, layoutEnd - start), testWrapping().font);
            layOutRows(from, testWrapping(), advance, height);
            if (index + 1 < walk.pieceCount) {
                EXPECT_EQ(rows.starts[size_t(index + 1)],
                    rowStartFrom(from, start, rows.cuts[size_t(index + 1)], layoutEnd, text.size()));
            }
        }
    }
}

} // namespace
