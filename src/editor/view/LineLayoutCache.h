// The per-pane layout cache of a text view: one QTextLayout per text line,
// made only for lines that are shown or asked about, and a height for every
// line. Every line is one uniform height high until the view tells it
// otherwise (a measured or estimated height); the differences live in a
// list and a Fenwick tree over it that are only made once a line differs, so
// showing a text of millions of lines costs nothing per line, and the top of
// a line and the line under a y stay O(log n). A line too long to lay out
// at once is cut into pieces, each laid out on its own when it is shown.
#pragma once

#include "text/TextBlocks.h"

#include <QColor>
#include <QGlyphRun>
#include <QStringView>
#include <QTextLayout>

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

// The glyphs of one colour in a laid-out line, positioned relative to the
// layout; an invalid colour stands for the view's text colour.
struct LinePaintRun {
    QColor color;
    QGlyphRun glyphs;
};

// A line's layout together with its glyphs grouped by colour, made when the
// line is painted a second time (a line being typed in is laid out afresh
// for every key and painted once, so it never pays for them), so later
// paints skip the per-item format work. Both go when the line's text or
// colours change (the layout is dropped).
class CachedLineLayout : public QTextLayout
{
public:
    using QTextLayout::QTextLayout;
    std::optional<std::vector<LinePaintRun>> paintRuns;
    int paintCount = 0;
    // Underlined (link) lines are always drawn by the layout, which places
    // the underline where its text starts.
    bool drawnByLayout = false;
};

// Gives memory that reads as zero: large blocks as fresh anonymous pages,
// which the system zeroes only when first touched, small ones from calloc.
// A vector made with a count over it leaves its elements as found (zero)
// rather than writing each, so giving every line of a huge text a height
// slot costs nothing up front. Only a vector's count constructor may rely
// on that: a resize within its capacity would see old values.
template <typename T> struct LazyZeroAllocator {
    using value_type = T;
    static constexpr std::size_t kPageBlockBytes = std::size_t(1) << 20;

    LazyZeroAllocator() = default;
    template <typename U> LazyZeroAllocator(const LazyZeroAllocator<U>&) noexcept { }

    T* allocate(std::size_t n)
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= kPageBlockBytes) {
            void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (block == MAP_FAILED)
                throw std::bad_alloc();
            return static_cast<T*>(block);
        }
        void* block = std::calloc(std::max<std::size_t>(n, 1), sizeof(T));
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t n) noexcept
    {
        if (n * sizeof(T) >= kPageBlockBytes)
            munmap(block, n * sizeof(T));
        else
            std::free(block);
    }
    template <typename U> void construct(U* at) noexcept
    {
        ::new (static_cast<void*>(at)) U; // left as allocated: zero
    }
    template <typename U, typename... Args> void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
    template <typename U> bool operator==(const LazyZeroAllocator<U>&) const noexcept { return true; }
};

// A stretch of a long line laid out on its own.
struct LinePiece {
    qsizetype start = 0; // from the start of the line
    // How far the piece reaches along the line: its height where the line
    // wraps (pieces stacked), its width in a one-line field (pieces side by
    // side). Measured once laid out, estimated before.
    double extent = 0;
    std::unique_ptr<CachedLineLayout> layout;
};

// The pieces of a line longer than kLongLineUnits. The cuts between them
// depend only on the line's text (see nextPieceCut), so a fresh view cuts a
// line where an edited one does, and an edit moves only the cuts near it.
// The pieces follow each other along the line's extent: down the rows of a
// wrapped line, or left to right in a one-line field; which one is the
// view's choice, this class only sums extents.
class PiecedLine
{
public:
    static constexpr qsizetype kLongLineUnits = 8192;
    static constexpr qsizetype kMinPieceUnits = 1024;
    static constexpr qsizetype kMaxPieceUnits = 8192;
    // Units before a cut that decide whether it is one.
    static constexpr qsizetype kCutWindow = 8;

    // The cut after `previous` in `line`: past a blank (where a row may
    // wrap) or, rarely, anywhere between two characters, chosen by a hash of
    // the units just before it, at least kMinPieceUnits after `previous` and
    // at most about kMaxPieceUnits; line.size() when the rest is one piece.
    static qsizetype nextPieceCut(const TextBlocksSlice& line, qsizetype previous);

    // Cuts `line` afresh; `estimate` gives the extent of a piece of n units.
    template <typename Estimate> void cut(const TextBlocksSlice& line, Estimate estimate)
    {
        pieces.clear();
        length = line.size();
        for (qsizetype start = 0; start < length;) {
            const qsizetype end = nextPieceCut(line, start);
            pieces.push_back({start, double(estimate(end - start)), nullptr});
            start = end;
        }
        if (pieces.empty())
            pieces.push_back({0, double(estimate(0)), nullptr});
        sumExtents();
    }
    // Follows an edit of `removed` units at `offset` replaced by `inserted`
    // ones; `line` is the new text. Pieces before the edit keep their
    // layouts, those after it are moved; only the pieces between are cut
    // and laid out anew. Returns the first and one past the last piece
    // that lost its layout.
    template <typename Estimate>
    std::pair<int, int> edit(const TextBlocksSlice& line, qsizetype offset, qsizetype removed,
        qsizetype inserted, Estimate estimate)
    {
        const qsizetype delta = inserted - removed;
        // A cut depends on the units up to it and, when forced, on those up
        // to kMaxPieceUnits past the cut before it: the cuts from one that
        // far before the edit are made again.
        const int first = pieceAt(std::max<qsizetype>(offset - kMaxPieceUnits - 2, 0));
        const double firstExtent = pieces[size_t(pieceAt(offset))].extent;
        std::vector<LinePiece> made;
        int resumed = int(pieces.size());
        for (qsizetype start = pieces[size_t(first)].start; start < line.size();) {
            made.push_back({start, 0, nullptr});
            start = nextPieceCut(line, start);
            // Past the edit's reach, a cut the old text had means the rest
            // is cut as before.
            if (start > offset + inserted + kCutWindow && start < line.size()) {
                const auto old = std::lower_bound(pieces.begin() + first + 1, pieces.end(), start - delta,
                    [](const LinePiece& piece, qsizetype at) { return piece.start < at; });
                if (old != pieces.end() && old->start == start - delta) {
                    resumed = int(old - pieces.begin());
                    break;
                }
            }
        }
        // Pieces before the edit that were cut as before keep their layouts
        // and extents; the others are estimated.
        int kept = 0;
        for (size_t i = 0; i < made.size(); ++i) {
            const qsizetype end = i + 1 < made.size() ? made[i + 1].start
                : resumed < int(pieces.size())        ? pieces[size_t(resumed)].start + delta
                                                      : line.size();
            LinePiece& old = pieces[size_t(first) + i];
            if (size_t(kept) == i && size_t(first) + i < pieces.size() && end <= offset
                && old.start == made[i].start && this->end(first + int(i)) == end) {
                made[i].extent = old.extent;
                made[i].layout = std::move(old.layout);
                ++kept;
                continue;
            }
            made[i].extent = double(estimate(end - made[i].start));
        }
        // A piece typed in keeps its laid-out extent as its least: its
        // estimate counts units, not where its words wrap.
        if (int(made.size()) == kept + 1 && resumed == first + kept + 1)
            made.back().extent = std::max(made.back().extent, firstExtent);
        for (size_t i = size_t(resumed); i < pieces.size(); ++i)
            pieces[i].start += delta;
        const int madeCount = int(made.size());
        pieces.erase(pieces.begin() + first, pieces.begin() + resumed);
        pieces.insert(pieces.begin() + first, std::make_move_iterator(made.begin()),
            std::make_move_iterator(made.end()));
        if (pieces.empty())
            pieces.push_back({0, double(estimate(0)), nullptr});
        length = line.size();
        sumExtents();
        return {first + kept, first + madeCount};
    }

    int count() const { return int(pieces.size()); }
    LinePiece& piece(int index) { return pieces[size_t(index)]; }
    const LinePiece& piece(int index) const { return pieces[size_t(index)]; }
    qsizetype lineLength() const { return length; }
    qsizetype end(int index) const { return index + 1 < count() ? pieces[size_t(index) + 1].start : length; }
    // The last piece starting at or before `offset`.
    int pieceAt(qsizetype offset) const;
    // Where a piece begins from the start of the line (the sum of the
    // extents before it), and the piece reaching over a distance.
    double offset(int index) const;
    int pieceAtOffset(double distance) const;
    double totalExtent() const { return total; }
    void setExtent(int index, double extent);
    // Drops the layouts of pieces that hold any of [from, to) (offsets in
    // the line); all of them by default.
    void dropLayouts(qsizetype from = 0, qsizetype to = -1);
    // Keeps at most `limit` layouts, dropping those furthest from `near`.
    void limitLayouts(int limit, int near);
    int layoutCount() const;

private:
    void sumExtents();

    std::vector<LinePiece> pieces;
    qsizetype length = 0;
    double total = 0;
};

class LineLayoutCache
{
public:
    LineLayoutCache();

    // Forgets every layout and height: `lineCount` lines, each `uniformHeight`
    // high.
    void reset(int lineCount, double uniformHeight);
    int lineCount() const { return heights.lines; }
    double uniformHeight() const { return heights.uniform; }

    double lineTop(int line) const;
    double totalHeight() const { return heights.lines * heights.uniform + heights.deltaTotal; }
    double height(int line) const
    {
        return heights.uniform + (heights.deltas.empty() ? 0.0 : heights.deltas[size_t(line)]);
    }
    void setHeight(int line, double height);
    // Whether the line was given a height other than the uniform one.
    bool hasOwnHeight(int line) const { return !heights.deltas.empty() && heights.deltas[size_t(line)] != 0; }
    // The line whose vertical extent holds y (clamped to the existing lines).
    int lineAtY(double y) const;

    // Every line's height, taken out in one step (the cache keeps the
    // uniform heights) and put back in one step, for the same lines.
    using HeightList = std::vector<double, LazyZeroAllocator<double>>;
    struct Heights {
        int lines = 0;
        double uniform = 16.0;
        // Height minus the uniform height per line; empty while all are 0.
        HeightList deltas;
        double deltaTotal = 0;
        // Fenwick tree over the deltas (1-based); empty with them.
        HeightList tree;
    };
    Heights takeHeights();
    void restoreHeights(Heights&& taken);

    CachedLineLayout* layout(int line) const;
    void setLayout(int line, std::unique_ptr<CachedLineLayout> layout);
    void dropLayout(int line);
    // Drops the layouts of lines first...last; costs what the fewer of those
    // lines and the held layouts cost, so a whole-text range is cheap.
    void dropLayouts(int first, int last);
    void dropAllLayouts();
    int layoutCount() const { return int(layouts.size()); }

    // The pieces of a long line, when it was cut into some; they move with
    // the line, go with it, and lose their layouts where its layout would.
    PiecedLine* pieced(int line) const;
    int laidOutPieceCount() const;
    void setPieced(int line, std::unique_ptr<PiecedLine> pieced);

    // Lines [first, first + removed) become `inserted` lines of the uniform
    // height without layouts; the lines after them keep their heights.
    void replaceLines(int first, int removed, int inserted);

    // Keeps memory bounded on long scrolls: when more than `limit` layouts
    // exist, drops the oldest ones outside [keepFirst, keepLast].
    void evict(int limit, int keepFirst, int keepLast);

private:
    void addToTree(int line, double delta);
    // The tree's nodes for the lines from `first` on, the earlier ones kept.
    void rebuildTreeAfter(int first);

    Heights heights;
    std::unordered_map<int, std::unique_ptr<CachedLineLayout>> layouts;
    std::vector<int> layoutOrder; // lines in the order they were laid out
    std::unordered_map<int, std::unique_ptr<PiecedLine>> piecedLines;
};
