// The per-pane layout cache of a text view: one QTextLayout per text line,
// made only for lines that are shown or asked about, and a height for every
// line (measured when laid out, estimated otherwise). Heights sit in a
// Fenwick tree, so the top of a line and the line under a y are O(log n)
// even for files with millions of lines.
#pragma once

#include <QColor>
#include <QGlyphRun>
#include <QTextLayout>

#include <memory>
#include <optional>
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

class LineLayoutCache
{
public:
    LineLayoutCache();

    // Forgets every layout and sets `lineCount` lines, each `height` high.
    void reset(int lineCount, const std::vector<double>& heights);
    int lineCount() const { return int(heights.size()); }

    double lineTop(int line) const;
    double totalHeight() const { return lineTop(lineCount()); }
    double height(int line) const { return heights[size_t(line)]; }
    void setHeight(int line, double height);
    // The line whose vertical extent holds y (clamped to the existing lines).
    int lineAtY(double y) const;

    CachedLineLayout* layout(int line) const { return layouts[size_t(line)].get(); }
    void setLayout(int line, std::unique_ptr<CachedLineLayout> layout);
    void dropLayout(int line);
    // Drops the layouts of lines first...last; costs what the fewer of those
    // lines and the held layouts cost, so a whole-text range is cheap.
    void dropLayouts(int first, int last);
    void dropAllLayouts();
    int layoutCount() const { return laidOutCount; }

    // Lines [first, first + removed) become `insertedHeights.size()` lines
    // with those heights and no layouts.
    void replaceLines(int first, int removed, const std::vector<double>& insertedHeights);

    // Keeps memory bounded on long scrolls: when more than `limit` layouts
    // exist, drops the oldest ones outside [keepFirst, keepLast].
    void evict(int limit, int keepFirst, int keepLast);

private:
    void rebuildTree();

    std::vector<double> heights;
    std::vector<double> tree; // Fenwick tree over `heights`, 1-based
    std::vector<std::unique_ptr<CachedLineLayout>> layouts;
    std::vector<int> layoutOrder; // lines in the order they were laid out
    int laidOutCount = 0;
};
