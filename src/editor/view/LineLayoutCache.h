// The per-pane layout cache of a text view: one QTextLayout per text line,
// made only for lines that are shown or asked about, and a height for every
// line. Every line is one uniform height high until the view tells it
// otherwise (a measured or estimated height); the differences live in a
// list and a Fenwick tree over it that are only made once a line differs, so
// showing a text of millions of lines costs nothing per line, and the top of
// a line and the line under a y stay O(log n). A line too long to lay out
// at once is cut into pieces, each laid out on its own when it is shown.
#pragma once

#include "editor/view/LongLineRows.h"
#include "text/TextBlocks.h"

#include <QColor>
#include <QGlyphRun>
#include <QRawFont>
#include <QStringView>
#include <QTextLayout>

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

// The glyphs of one colour in a laid-out line, positioned relative to the
// layout, row after row; `rowStarts[r]` is the first of row r's glyphs (one
// entry per row and one for the end), so a paint takes only the rows it
// shows. An invalid colour stands for the view's text colour.
struct LinePaintRun {
    QColor color;
    QRawFont font;
    QGlyphRun::GlyphRunFlags flags;
    std::vector<quint32> glyphs;
    std::vector<QPointF> positions;
    std::vector<int> rowStarts;
};

// An underlined stretch of one row, relative to the layout.
struct LineUnderline {
    int row = 0;
    qreal left = 0;
    qreal right = 0;
    QColor color;
};

// A line's layout, shaped from its text alone, and the glyphs it draws
// grouped by colour. Colours never reach the layout: shaping is done once
// per text, and a change of colours (every highlighting pass) only drops
// the grouped glyphs, which are gathered again from the kept shapes.
class CachedLineLayout : public QTextLayout
{
public:
    using QTextLayout::QTextLayout;
    struct PaintRuns {
        std::vector<LinePaintRun> runs;
        std::vector<LineUnderline> underlines;
    };
    std::optional<PaintRuns> paintRuns;
};

// Gives memory that reads as zero: blocks of 64 KB or more as fresh
// anonymous pages, which the system zeroes only when first touched (calloc
// would clear what the heap hands back, all of it, at once), smaller ones
// from calloc.
// A vector made with a count over it leaves its elements as found (zero)
// rather than writing each, so giving every line of a huge text a height
// slot costs nothing up front. Only a vector's count constructor may rely
// on that: a resize within its capacity would see old values.
template <typename T> struct LazyZeroAllocator {
    using value_type = T;
    static constexpr std::size_t kPageBlockBytes = std::size_t(1) << 16;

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

// A row's start in its layout's text, an input method's pre-edit text not
// counted.
qsizetype rowTextStart(const QTextLayout& layout, int row);
// The first row of a layout starting at or after `offset` in its text, or
// its row count.
int firstRowFrom(const QTextLayout& layout, qsizetype offset);

// A stretch of a long line laid out on its own.
struct LinePiece {
    qsizetype start = 0; // from the start of the line
    std::unique_ptr<CachedLineLayout> layout;
    // Where the rows this piece shows begin (from the start of the line):
    // the first row start at or past its cut of one layout of the whole
    // line, or a guess at it for a piece placed before the rows above it
    // were walked (see LongLineRows.h); -1 until found.
    qsizetype shownFrom = -1;
    // The layout starts at `shownFrom`, a row start, not at the cut.
    bool chained = false;
    // How many times the layout was made longer past the next cut for a row
    // to start there (rows wider than the overhang).
    int longerReach = 0;
    // Placed before an edit before it: holds until the piece before, laid
    // out anew, starts a row at the same place (where it does, the rows
    // after it are those they were).
    bool placedBeforeEdit = false;
    // Its rows were shown: where they start holds until the line is cut
    // afresh (a new width or font) or an edit reaches them, and the walk of
    // the line's rows takes it as found rather than finding its own (see
    // RowWalk::shown), so no frame shows them wrapped otherwise.
    bool shown = false;
    // Where the layout's text ends when the next piece's rows start at a
    // place its own rows do not start a row at (a start kept as shown
    // before the rows before it were walked): its last row ends there,
    // short. -1: the layout reaches past the next cut (see layoutEnd).
    qsizetype endsAt = -1;
    qsizetype layoutStart() const { return chained ? shownFrom : start; }
    void dropLayout()
    {
        layout.reset();
        endsAt = -1;
    }
};

// The pieces of a line longer than kLongLineUnits. Piece i starts within
// kCutReach of i * kPieceUnits, at the place the text around there chooses
// (see cutStart), so any piece is found from the units near it alone: a
// caret, a selection end or a scroll far along the line costs what the few
// pieces there cost, never a pass over the line. A cut follows its text
// when the text before it shifts a little, so an edit moves few cuts.
// Starts and layouts are kept only for the pieces asked about; each piece
// has an extent (how far it reaches along the line: its height where the
// line wraps, its width in a one-line field), measured once laid out and
// estimated before, summed in a Fenwick tree. Which way the pieces follow
// each other is the view's choice. Where they wrap, a piece's layout begins
// at the row start its rows begin at and runs `overhang` units past its
// end, so that its rows go on across the next cut to the first row start
// there, where the next piece's rows begin. Row starts walked from the
// line's start are exact; those past the walk are guesses until it comes.
class PiecedLine
{
public:
    static constexpr qsizetype kLongLineUnits = 8192;
    static constexpr qsizetype kPieceUnits = 2048;
    static constexpr qsizetype kCutReach = 512;
    // Bounds of every piece but the last, which may be shorter.
    static constexpr qsizetype kMinPieceUnits = kPieceUnits - 2 * kCutReach;
    static constexpr qsizetype kMaxPieceUnits = kPieceUnits + 2 * kCutReach;
    // Units before a cut that decide whether it is one.
    static constexpr qsizetype kCutWindow = 8;
    // How far a wrapped piece's layout reaches past its end: several rows,
    // and less than any piece, so only the next piece is reached into.
    static constexpr qsizetype kOverhangUnits = kCutReach;
    static_assert(kOverhangUnits < kMinPieceUnits);
    // Where the layout of a piece whose next cut is `cut` ends, made longer
    // `attempt` times (each doubling how far it reaches past the cut).
    static qsizetype reachPast(qsizetype cut, qsizetype overhang, int attempt, qsizetype length)
    {
        return std::min(cut + (overhang << std::min(attempt, 40)), length);
    }

    // How many pieces a line of `length` units has: one for each i * kPieceUnits
    // whose reach lies within the line.
    static int countFor(qsizetype length);
    // Where piece `index` of `line` starts: in reach of its place, after a
    // blank (where a row may wrap) when one is there, else between two
    // characters, chosen by a hash of the units just before it.
    static qsizetype cutStart(const TextBlocksSlice& line, int index);

    // Cuts `line` afresh; `estimate` gives the extent of a piece of n units.
    template <typename Estimate> void cut(const TextBlocksSlice& line, Estimate estimate)
    {
        text = line;
        length = line.size();
        pieceCount = countFor(length);
        known.clear();
        exact.clear();
        beforeEdit.reset();
        version = nextVersion();
        knownAfterForgetting = 0;
        laidOutAtLastCount = 0;
        extents.assign(size_t(pieceCount), double(estimate(kPieceUnits)));
        extents.back() = double(estimate(length - qsizetype(pieceCount - 1) * kPieceUnits));
        buildTree();
    }
    // The line's text again, after the text before it moved (same units).
    void setText(const TextBlocksSlice& line) { text = line; }
    // Until setText, the text may have moved: no piece is looked for.
    void forgetText() { text.reset(); }
    // Follows an edit of `removed` units at `offset` replaced by `inserted`
    // ones; `line` is the new text. Pieces whose text and cuts stay keep
    // their layouts (moved with their text), the extents of the others are
    // kept or estimated. Returns the first and one past the last piece
    // that lost its layout (approximately, by index, for pieces far apart)
    // or, added at the line's end, shows what another piece drew.
    template <typename Estimate>
    std::pair<int, int> edit(const TextBlocksSlice& line, qsizetype offset, qsizetype removed,
        qsizetype inserted, Estimate estimate)
    {
        return editWith(line, offset, removed, inserted, double(estimate(kPieceUnits)));
    }

    // Whether layouts reach past their pieces' ends (see kOverhangUnits).
    void setOverhang(qsizetype units) { overhang = units; }
    qsizetype overhangUnits() const { return overhang; }

    int count() const { return pieceCount; }
    // The piece, its start found on first use.
    LinePiece& piece(int index) const;
    qsizetype lineLength() const { return length; }
    qsizetype end(int index) const { return index + 1 < count() ? piece(index + 1).start : length; }
    // Where the text of the piece's layout ends.
    qsizetype layoutEnd(int index) const
    {
        const LinePiece& laidOut = piece(index);
        if (laidOut.endsAt >= 0)
            return laidOut.endsAt;
        return index + 1 < count() ? reachPast(end(index), overhang, laidOut.longerReach, length) : length;
    }
    // The pieces whose rows were shown, after piece `from`, and where their
    // rows start.
    std::vector<std::pair<int, qsizetype>> shownStartsAfter(int from) const;
    // The last piece starting at or before `offset`.
    int pieceAt(qsizetype offset) const;
    double extent(int index) const { return extents[size_t(index)]; }
    // Where a piece begins from the start of the line (the sum of the
    // extents before it), and the piece reaching over a distance.
    double offset(int index) const;
    int pieceAtOffset(double distance) const;
    double totalExtent() const { return total; }
    void setExtent(int index, double extent);
    // Where the rows of pieces [0, exactCount()) start as one layout of the
    // whole line wraps them, walked from its start, and their cuts.
    int exactCount() const { return int(exact.size()); }
    qsizetype exactStart(int index) const { return exact[size_t(index)].start; }
    qsizetype exactCut(int index) const { return exact[size_t(index)].cut; }
    void addExact(qsizetype cut, qsizetype start)
    {
        exact.push_back({cut, start, -1, exactCount() + 1 == count()});
        // Walked to its end: nothing from before the last edits is needed.
        if (exact.back().last)
            beforeEdit.reset();
    }
    // The height of the rows of exact piece `index` as the walk found it.
    void setWalkedExtent(int index, double extent) { exact[size_t(index)].extent = extent; }
    double walkedExtent(int index) const { return exact[size_t(index)].extent; }
    // Pieces walked before the last edits that may hold after them (see
    // RowWalk::beforeEdit); none after a cut afresh.
    const std::shared_ptr<const WalkedBeforeEdit>& walkedBeforeEdit() const { return beforeEdit; }
    // New at every cut and edit, and never the same in two lines: a walk
    // begun before is out of date.
    quint64 textVersion() const { return version; }
    // Whether a walk of the rows is under way.
    bool isWalking() const { return walking; }
    void setWalking(bool on) { walking = on; }
    // The piece when its start is known, without finding it.
    LinePiece* knownPiece(int index) const
    {
        const auto found = known.find(index);
        return found == known.end() ? nullptr : &found->second;
    }
    // Drops the layouts of pieces whose layouts hold any of [from, to)
    // (offsets in the line), and every chained piece after them; all of
    // them by default (their text stays, and with it where their rows start).
    void dropLayouts(qsizetype from = 0, qsizetype to = -1);
    // Drops the glyphs grouped by colour of pieces whose layouts hold any
    // of [from, to); their layouts stay.
    void dropPaintRuns(qsizetype from, qsizetype to);
    // Keeps at most `limit` layouts, dropping those furthest from `near`,
    // and forgets the starts of pieces far from it.
    void limitLayouts(int limit, int near);
    int layoutCount() const;

private:
    struct Edit;
    class EditedExtents;
    // Follows an edit (see edit) in steps: the line's new length and which
    // pieces the edit leaves be; the rows walked that still hold; the
    // extents kept or estimated; the layouts moved with their text, and
    // which pieces lost theirs.
    std::pair<int, int> editWith(const TextBlocksSlice& line, qsizetype offset, qsizetype removed,
        qsizetype inserted, double estimate);
    Edit startEdit(const TextBlocksSlice& line, qsizetype offset, qsizetype removed, qsizetype inserted);
    void keepWalkedRows(const Edit& edit);
    void carryExtents(const Edit& edit, EditedExtents& extents, double estimate);
    std::pair<int, int> carryLayouts(std::map<int, LinePiece>& old, const Edit& edit, EditedExtents& extents);
    void buildTree();
    // A bound past the end of a known piece, found without the text.
    qsizetype endBound(std::map<int, LinePiece>::const_iterator at) const;
    // Likewise past the end of the piece's layout.
    qsizetype layoutEndBound(std::map<int, LinePiece>::const_iterator at) const;

    std::optional<TextBlocksSlice> text;
    static quint64 nextVersion();
    // Pieces walked before the last edits that may hold after them, kept
    // for the walks after them.
    void keepWalkedPast(
        const std::vector<WalkedPiece>& walked, qsizetype offset, qsizetype removed, qsizetype inserted);
    std::vector<WalkedPiece> exact;
    std::shared_ptr<const WalkedBeforeEdit> beforeEdit;
    quint64 version = 0;
    bool walking = false;
    qsizetype overhang = 0;
    qsizetype length = 0;
    int pieceCount = 1;
    mutable std::map<int, LinePiece> known;
    // How many starts were known after far ones were last forgotten, and
    // how many layouts there were when last counted and calls to limit
    // them came since.
    size_t knownAfterForgetting = 0;
    static constexpr int kForceCount = 1 << 20;
    int laidOutAtLastCount = 0;
    int limitCallsSinceCount = 0;
    std::vector<double> extents;
    std::vector<double> tree; // Fenwick tree over the extents, 1-based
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
    // Drops the glyphs grouped by colour of lines first...last (colours
    // changed there); the layouts and the pieces of long lines stay.
    void dropPaintRuns(int first, int last);
    int layoutCount() const { return int(layouts.size()); }
    // The line whose pieces `pieces` are, or -1; `pieces` is not read.
    int lineOfPieces(const PiecedLine* pieces) const;

    // The pieces of a long line, when it was cut into some; they move with
    // the line, go with it, and lose their layouts where its layout would.
    PiecedLine* pieced(int line) const;
    template <typename Visit> void forEachPieced(Visit&& visit) const
    {
        for (const auto& [line, pieces] : piecedLines)
            visit(line, *pieces);
    }
    int laidOutPieceCount() const;
    void setPieced(int line, std::unique_ptr<PiecedLine> pieced);

    // Lines [first, first + removed) become `inserted` lines of the uniform
    // height without layouts; the lines after them keep their heights.
    void replaceLines(int first, int removed, int inserted);

    // Keeps memory bounded on long scrolls: when more than `limit` layouts
    // exist, drops the oldest ones outside [keepFirst, keepLast].
    void evict(int limit, int keepFirst, int keepLast);

private:
    // A zero delta and tree node for every line.
    void allocateHeights();
    void addToTree(int line, double delta);
    // The tree's nodes for the lines from `first` on, the earlier ones kept.
    void rebuildTreeAfter(int first);

    Heights heights;
    std::unordered_map<int, std::unique_ptr<CachedLineLayout>> layouts;
    std::vector<int> layoutOrder; // lines in the order they were laid out
    std::unordered_map<int, std::unique_ptr<PiecedLine>> piecedLines;
};
