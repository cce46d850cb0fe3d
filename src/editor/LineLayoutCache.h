// The per-pane layout cache of a text view: one QTextLayout per text line,
// made only for lines that are shown or asked about, and a height for every
// line. Every line is one uniform height high until the view tells it
// otherwise (a measured or estimated height); only those differences are
// kept, in a map and a Fenwick tree over them, so showing a text of millions
// of lines costs nothing per line, and the top of a line and the line under a
// y stay O(log n).
#pragma once

#include <QColor>
#include <QGlyphRun>
#include <QTextLayout>

#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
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

    // Forgets every layout and height: `lineCount` lines, each `uniformHeight`
    // high.
    void reset(int lineCount, double uniformHeight);
    int lineCount() const { return lines; }
    double uniformHeight() const { return uniform; }

    double lineTop(int line) const;
    double totalHeight() const { return lines * uniform + deltaTotal; }
    double height(int line) const;
    void setHeight(int line, double height);
    // Whether the line was given a height other than the uniform one.
    bool hasOwnHeight(int line) const { return deltas.count(line) > 0; }
    // The line whose vertical extent holds y (clamped to the existing lines).
    int lineAtY(double y) const;

    // The lines whose height differs from the uniform one, and those heights;
    // restoreOwnHeights takes such a list back (for the same lines).
    std::vector<std::pair<int, double>> ownHeights() const;
    void restoreOwnHeights(const std::vector<std::pair<int, double>>& heights);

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
    void rebuildTree();

    int lines = 0;
    double uniform = 16.0;
    // Height minus the uniform height, only for lines where it is not 0.
    std::map<int, double> deltas;
    double deltaTotal = 0;
    // Fenwick tree over the deltas (1-based); empty while there are none.
    std::vector<double> tree;
    std::unordered_map<int, std::unique_ptr<CachedLineLayout>> layouts;
    std::vector<int> layoutOrder; // lines in the order they were laid out
};
