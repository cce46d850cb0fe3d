// Drawing for the terminal view: a line of cells as runs of equally
// attributed cells, each run's glyphs placed exactly on the cell grid from a
// per-font glyph cache (characters from fallback fonts and characters with
// marks are shaped once and cached too), and the block cursor. It also remembers what each
// shown line looked like when last drawn, so the view repaints only lines
// that changed. Buffers are reused from line to line: drawing allocates
// nothing per cell.
#pragma once

#include "terminal/TerminalCell.h"

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QPointF>
#include <QRawFont>

#include <array>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

// How the cursor is drawn: the shapes a program may ask for, and an outline
// while the view does not have the keyboard focus.
enum class TerminalCursorShape : uint8_t { Block, Underline, Bar, Hollow };

// What drawing reads of the view: fonts, metrics and colours.
struct TerminalGridStyle {
    qreal cellWidth = 7;
    qreal cellHeight = 15;
    qreal baselineOffset = 3;
    QColor defaultForeground;
    QColor defaultBackground;
    QColor cursorColor;
    QColor selectionColor;
    QColor linkColor;
    const std::array<QColor, 256>* palette = nullptr;
};

class TerminalGridRenderer
{
public:
    using ColumnRange = std::optional<std::pair<int, int>>;

    // The text and background colours of a run of cells like `cell`: the link
    // colour for links, then inverse swaps them, then dim makes the text 60 %
    // opaque.
    static std::pair<QColor, QColor> runColors(
        const TerminalCell& cell, bool isLink, const TerminalGridStyle& style);
    static QColor resolve(TerminalColor color, const TerminalGridStyle& style);

    // The fonts of ordinary and bold text; clears the glyph caches.
    void setFonts(const QFont& regular, const QFont& bold);

    // Draws one line (its cells on absolute line `line`), with `selected`
    // columns shaded and columns marked in `linkMarks` drawn as links (no
    // links when its size is not the row's); the line's rectangle must
    // already show the background. With `columns`, only those cells are
    // drawn: each cell's pixels are the same whatever the run it is drawn in.
    void drawLine(QPainter& painter, const TerminalRow& cells, int line, ColumnRange selected,
        const std::vector<uint8_t>& linkMarks, const TerminalGridStyle& style, ColumnRange columns = {});
    // Draws the cursor over cell `column` of `cells` on `line`; both halves
    // of a wide character.
    void drawCursor(QPainter& painter, const TerminalRow& cells, int line, int column,
        TerminalCursorShape shape, const TerminalGridStyle& style);

    // What was drawn on a line (`linked`: with links), to tell later which
    // of its cells must be drawn again.
    void recordDrawnLine(
        int line, const TerminalRow& cells, ColumnRange selected, bool linked, int visibleLines);
    // The first and last column whose cells differ from those drawn on the
    // line; every column when the line was not drawn as it stands (another
    // selection, another width, nothing recorded); none when it was drawn so.
    ColumnRange changedColumns(int line, const TerminalRow& cells, ColumnRange selected) const;
    bool drawnWithLinks(int line) const;
    void forgetDrawnLines();
    // The drawn pixels moved up by `lines` lines: line l now shows what was
    // drawn for line l + lines.
    void shiftDrawnLines(int lines);

private:
    // A glyph of a character the terminal font lacks (or a character with
    // marks), as shaping placed it from the cell's baseline.
    struct ShapedGlyph {
        QRawFont font;
        quint32 index = 0;
        QPointF offset;
    };
    struct FontGlyphs {
        QFont font;
        QRawFont raw;
        std::array<quint32, 128> ascii {}; // kUnknownGlyph until looked up
        QHash<char32_t, quint32> others;
        // Characters found in a fallback font or shaped with their marks:
        // the font lookup and the shaping run once per character, not on
        // every paint.
        QHash<char32_t, std::vector<ShapedGlyph>> shaped;
    };
    // Glyphs of one fallback font gathered for one run of cells.
    struct FallbackRun {
        QRawFont font;
        std::vector<quint32> indexes;
        std::vector<QPointF> positions;
    };
    struct DrawnLine {
        int line = -1;
        TerminalRow cells;
        ColumnRange selected;
        bool linked = false;
    };
    static constexpr quint32 kUnknownGlyph = 0xFFFFFFFF;

    static quint32 glyphFor(FontGlyphs& glyphs, char32_t character);
    static const std::vector<ShapedGlyph>& shapedGlyphsFor(FontGlyphs& glyphs, char32_t character);
    FallbackRun& fallbackRunFor(const QRawFont& font);
    void drawText(QPainter& painter, const TerminalRow& cells, int from, int to, QPointF baseline,
        FontGlyphs& glyphs, const QColor& color, qreal cellWidth);

    FontGlyphs m_regular;
    FontGlyphs m_bold;
    qreal underlinePosition = 1;
    qreal underlineThickness = 1;
    qreal strikeOutPosition = 4;

    // Reused buffers.
    std::vector<quint32> m_glyphIndexes;
    std::vector<QPointF> glyphPositions;
    QGlyphRun glyphRun;
    std::vector<FallbackRun> fallbackRuns;
    size_t fallbackRunCount = 0;

    std::vector<DrawnLine> m_drawn;
    std::vector<DrawnLine> shifted;
};
