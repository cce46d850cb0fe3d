// The per-pane layout cache of a text view: one QTextLayout per text line,
// made only for lines that are shown or asked about, and a height for every
// line (measured when laid out, estimated otherwise). Heights sit in a
// Fenwick tree, so the top of a line and the line under a y are O(log n)
// even for files with millions of lines.
#pragma once

#include <QTextLayout>

#include <memory>
#include <vector>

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

    QTextLayout* layout(int line) const { return layouts[size_t(line)].get(); }
    void setLayout(int line, std::unique_ptr<QTextLayout> layout);
    void dropLayout(int line);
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
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    std::vector<int> layoutOrder; // lines in the order they were laid out
    int laidOutCount = 0;
};
