// The per-pane layout cache of a text view: one QTextLayout per text line,
// made only for lines that are shown or asked about, and a height for every
// line. Every line is one uniform height high until the view tells it
// otherwise (a measured or estimated height); the differences live in a
// list and a Fenwick tree over it that are only made once a line differs, so
// showing a text of millions of lines costs nothing per line, and the top of
// a line and the line under a y stay O(log n).
#pragma once

#include <QColor>
#include <QGlyphRun>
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
};
