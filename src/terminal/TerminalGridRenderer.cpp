// Drawing the terminal's cells; see TerminalGridRenderer.h.
#include "terminal/TerminalGridRenderer.h"

#include "terminal/TerminalCharacters.h"
#include "terminal/TerminalGridSelection.h"
#include "terminal/TerminalGridView.h"

#include <QChar>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QString>
#include <QTextLayout>
#include <QTransform>

#include <algorithm>

namespace
{

constexpr qreal kLeftInset = TerminalGridView::kLeftInset;
constexpr qreal kTopInset = TerminalGridView::kTopInset;
// Horizontal shear for italic text: a point 10 px above the baseline moves 2 px to the right.
constexpr qreal kObliqueness = 0.2;
// Cap on the shaped-glyph cache of each font; shapedGlyphsFor empties the cache once it is
// reached.
constexpr qsizetype kMaxShapedCharacters = 4096;

// Whitespace cells get no glyph, and a run made only of them gets no text pass at all.
bool isBlank(char32_t character)
{
    return QChar::isSpace(character);
}

// An empty range holds no column; otherwise both ends count, so {3, 5} holds 3, 4 and 5.
bool inRange(const TerminalGridRenderer::ColumnRange& range, int column)
{
    return range && column >= range->first && column <= range->second;
}

} // namespace

// Every glyph cache of both fonts is reset, because cached indexes belong to the old fonts; the
// line metrics come from the regular font only and are clamped to at least 1 pixel.
void TerminalGridRenderer::setFonts(const QFont& regular, const QFont& bold)
{
    for (auto [glyphs, font] : {std::pair {&m_regular, &regular}, std::pair {&m_bold, &bold}}) {
        glyphs->font = *font;
        glyphs->raw = QRawFont::fromFont(*font);
        glyphs->ascii.fill(kUnknownGlyph);
        glyphs->others.clear();
        glyphs->shaped.clear();
    }
    const QFontMetricsF metrics(regular);
    underlinePosition = std::max<qreal>(metrics.underlinePos(), 1);
    underlineThickness = std::max<qreal>(metrics.lineWidth(), 1);
    strikeOutPosition = std::max<qreal>(metrics.strikeOutPos(), 1);
}

// Glyph index in the terminal font, cached per font: a flat table for ASCII, where kUnknownGlyph
// means not looked up yet, and a hash for the rest. A result of 0 sends the caller to shaping.
quint32 TerminalGridRenderer::glyphFor(FontGlyphs& glyphs, char32_t character)
{
    quint32* slot = character < 128 ? &glyphs.ascii[character] : nullptr;
    if (slot && *slot != kUnknownGlyph)
        return *slot;
    if (!slot) {
        const auto found = glyphs.others.constFind(character);
        if (found != glyphs.others.constEnd())
            return *found;
    }
    quint32 glyph = 0;
    // Clusters are never looked up or cached here; they always go through shaping.
    if (isTerminalCluster(character))
        return 0;
    if (glyphs.raw.isValid() && glyphs.raw.supportsCharacter(character)) {
        const QList<quint32> indexes = glyphs.raw.glyphIndexesForString(QString::fromUcs4(&character, 1));
        // A character that maps to more than one glyph is cached as 0, like one the font lacks or
        // any character when the raw font is invalid.
        glyph = indexes.size() == 1 ? indexes.front() : 0;
    }
    if (slot)
        *slot = glyph;
    else
        glyphs.others.insert(character, glyph);
    return glyph;
}

// Lays the character out once with QTextLayout, which picks fallback fonts and places combining
// marks, and keeps each glyph with its raw font and its offset from the line's baseline. The
// returned reference points into the cache.
const std::vector<TerminalGridRenderer::ShapedGlyph>& TerminalGridRenderer::shapedGlyphsFor(
    FontGlyphs& glyphs, char32_t character)
{
    const auto found = glyphs.shaped.constFind(character);
    if (found != glyphs.shaped.constEnd())
        return *found;
    // Output with endless distinct marks cannot grow the cache for good.
    if (glyphs.shaped.size() >= kMaxShapedCharacters)
        glyphs.shaped.clear();
    std::vector<ShapedGlyph> shaped;
    QTextLayout layout(terminalCharacterText(character), glyphs.font);
    layout.setCacheEnabled(false);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    if (line.isValid()) {
        // Offsets are taken from this baseline so they line up with the baseline point drawText
        // draws at.
        const QPointF baseline(0, line.y() + line.ascent());
        for (const QGlyphRun& run : layout.glyphRuns()) {
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i)
                shaped.push_back({run.rawFont(), indexes[i], positions[i] - baseline});
        }
    }
    return *glyphs.shaped.insert(character, std::move(shaped));
}

// Pool of per-font glyph lists reused across drawText calls: fallbackRunCount counts the lists in
// use, and a font already seen in this call gets its existing list. The vector grows only when
// every slot is taken, so cleared lists keep their capacity.
TerminalGridRenderer::FallbackRun& TerminalGridRenderer::fallbackRunFor(const QRawFont& font)
{
    for (size_t i = 0; i < fallbackRunCount; ++i) {
        if (fallbackRuns[i].font == font)
            return fallbackRuns[i];
    }
    if (fallbackRunCount == fallbackRuns.size())
        fallbackRuns.emplace_back();
    FallbackRun& run = fallbackRuns[fallbackRunCount++];
    run.font = font;
    run.indexes.clear();
    run.positions.clear();
    return run;
}

// Palette colors index the style's palette; any kind outside the switch ends up as the default
// foreground.
QColor TerminalGridRenderer::resolve(TerminalColor color, const TerminalGridStyle& style)
{
    switch (color.kind) {
    case TerminalColor::Kind::Palette:
        return (*style.palette)[color.paletteIndex()];
    case TerminalColor::Kind::Rgb:
        return QColor(color.red, color.green, color.blue);
    case TerminalColor::Kind::DefaultForeground:
        return style.defaultForeground;
    case TerminalColor::Kind::DefaultBackground:
        return style.defaultBackground;
    }
    return style.defaultForeground;
}

std::pair<QColor, QColor> TerminalGridRenderer::runColors(
    const TerminalCell& cell, bool isLink, const TerminalGridStyle& style)
{
    // The link color replaces the foreground before Inverse swaps, so an inverse link shows it as
    // its background.
    QColor foreground = isLink ? style.linkColor : resolve(cell.foreground, style);
    QColor background = resolve(cell.background, style);
    if (cell.flags.has(TerminalCellFlags::Inverse))
        std::swap(foreground, background);
    // Dim comes after the swap, so it fades whichever color ends up as the text color.
    if (cell.flags.has(TerminalCellFlags::Dim))
        foreground.setAlphaF(0.6f);
    return {foreground, background};
}

// Draws cells [from, to) of one run: glyphs the terminal font has go into one glyph run, the
// others into a fallback run per font. Each glyph sits at its cell's x rather than the font's
// advance, so with 9 px cells, column 7 of a run starting at column 4 lands at x 27.
void TerminalGridRenderer::drawText(QPainter& painter, const TerminalRow& cells, int from, int to,
    QPointF baseline, FontGlyphs& glyphs, const QColor& color, qreal cellWidth)
{
    m_glyphIndexes.clear();
    glyphPositions.clear();
    painter.setPen(color);
    for (int column = from; column < to; ++column) {
        const char32_t character = cells[size_t(column)].character;
        if (isBlank(character))
            continue;
        const qreal x = (column - from) * cellWidth;
        if (const quint32 glyph = glyphFor(glyphs, character)) {
            m_glyphIndexes.push_back(glyph);
            glyphPositions.emplace_back(x, 0);
            continue;
        }
        // Not in the terminal font, or a character with combining marks: the
        // glyphs Qt's font fallback and shaping gave it once.
        for (const ShapedGlyph& shaped : shapedGlyphsFor(glyphs, character)) {
            FallbackRun& run = fallbackRunFor(shaped.font);
            run.indexes.push_back(shaped.index);
            run.positions.push_back(QPointF(x, 0) + shaped.offset);
        }
    }
    if (!m_glyphIndexes.empty()) {
        // The member glyph run is reused; its font is set only when it changes.
        if (glyphRun.rawFont() != glyphs.raw)
            glyphRun.setRawFont(glyphs.raw);
        glyphRun.setRawData(m_glyphIndexes.data(), glyphPositions.data(), int(m_glyphIndexes.size()));
        painter.drawGlyphRun(baseline, glyphRun);
    }
    for (size_t i = 0; i < fallbackRunCount; ++i) {
        FallbackRun& fallback = fallbackRuns[i];
        QGlyphRun run;
        run.setRawFont(fallback.font);
        run.setRawData(fallback.indexes.data(), fallback.positions.data(), int(fallback.indexes.size()));
        painter.drawGlyphRun(baseline, run);
    }
    // Resetting the count frees the pool for the next call without releasing its buffers.
    fallbackRunCount = 0;
}

// Splits the line into runs of adjacent cells with the same colors, flags, selection and link
// state, and draws each with one background fill, one text pass and its decorations. With
// `columns` set, only that inclusive range is drawn: {3, 10} on an 80-cell row draws columns 3 to
// 10.
void TerminalGridRenderer::drawLine(QPainter& painter, const TerminalRow& cells, int line,
    ColumnRange selected, const std::vector<uint8_t>& linkMarks, const TerminalGridStyle& style,
    ColumnRange columns)
{
    const int count = columns ? std::min(int(cells.size()), columns->second + 1) : int(cells.size());
    // Link marks count only when there is exactly one per cell.
    const bool hasLinks = linkMarks.size() == cells.size() && marksAnyLink(linkMarks);
    const qreal top = kTopInset + line * style.cellHeight;
    const qreal baselineY = top + style.cellHeight - style.baselineOffset;

    for (int from = columns ? std::max(columns->first, 0) : 0; from < count;) {
        const TerminalCell& first = cells[size_t(from)];
        const bool isSelected = inRange(selected, from);
        const bool isLink = hasLinks && linkMarks[size_t(from)];
        int to = from + 1;
        while (to < count) {
            const TerminalCell& cell = cells[size_t(to)];
            if (cell.foreground != first.foreground || cell.background != first.background
                || cell.flags != first.flags || inRange(selected, to) != isSelected
                || (hasLinks && linkMarks[size_t(to)]) != isLink)
                break;
            ++to;
        }

        const auto [foreground, background] = runColors(first, isLink, style);

        const QRectF rect(
            kLeftInset + from * style.cellWidth, top, (to - from) * style.cellWidth, style.cellHeight);
        // The selection color wins over the cell background; a default background is not filled,
        // so what is already painted there stays.
        if (isSelected)
            painter.fillRect(rect, style.selectionColor);
        else if (background != style.defaultBackground)
            painter.fillRect(rect, background);

        const bool underlined = isLink || first.flags.has(TerminalCellFlags::Underline);
        // Concealed or all-whitespace runs skip the text but still get underline and
        // strikethrough.
        const bool blank = first.flags.has(TerminalCellFlags::Conceal)
            || std::all_of(cells.begin() + from, cells.begin() + to,
                [](const TerminalCell& cell) { return isBlank(cell.character); });
        if (!blank) {
            FontGlyphs& glyphs = first.flags.has(TerminalCellFlags::Bold) ? m_bold : m_regular;
            const QPointF baseline(rect.left(), baselineY);
            if (first.flags.has(TerminalCellFlags::Italic)) {
                painter.save();
                // Shearing about the baseline keeps the glyphs' feet in place and tilts their tops
                // right; drawText then gets the origin as its baseline.
                painter.translate(baseline);
                painter.setTransform(QTransform().shear(-kObliqueness, 0), true);
                drawText(painter, cells, from, to, QPointF(0, 0), glyphs, foreground, style.cellWidth);
                painter.restore();
            } else {
                drawText(painter, cells, from, to, baseline, glyphs, foreground, style.cellWidth);
            }
        }
        if (underlined) {
            // The underline is centered underlinePosition below the baseline; strikethrough is
            // centered strikeOutPosition above it, both underlineThickness thick.
            painter.fillRect(QRectF(rect.left(), baselineY + underlinePosition - underlineThickness / 2,
                                 rect.width(), underlineThickness),
                foreground);
        }
        if (first.flags.has(TerminalCellFlags::Strikethrough)) {
            painter.fillRect(QRectF(rect.left(), baselineY - strikeOutPosition - underlineThickness / 2,
                                 rect.width(), underlineThickness),
                foreground);
        }
        from = to;
    }
}

// Draws the cursor over what drawLine painted: a hollow outline, an underline, a bar, or a block
// on which the character is redrawn in the default background color.
void TerminalGridRenderer::drawCursor(QPainter& painter, const TerminalRow& cells, int line, int column,
    TerminalCursorShape shape, const TerminalGridStyle& style)
{
    const qreal top = kTopInset + line * style.cellHeight;
    // On a wide character the cursor covers both its halves.
    if (column > 0 && column < int(cells.size()) && cells[size_t(column)].isWideRight())
        --column;
    const bool wide = column >= 0 && column < int(cells.size()) && cells[size_t(column)].isWideLeft();
    const QRectF block(
        kLeftInset + column * style.cellWidth, top, style.cellWidth * (wide ? 2 : 1), style.cellHeight);
    QColor color = style.cursorColor;
    color.setAlphaF(0.8f);
    if (shape == TerminalCursorShape::Hollow) {
        // Four edges, each at least 1 pixel, drawn inside the block.
        const qreal pen = std::max<qreal>(1, underlineThickness);
        painter.fillRect(QRectF(block.left(), block.top(), block.width(), pen), color);
        painter.fillRect(QRectF(block.left(), block.bottom() - pen, block.width(), pen), color);
        painter.fillRect(QRectF(block.left(), block.top(), pen, block.height()), color);
        painter.fillRect(QRectF(block.right() - pen, block.top(), pen, block.height()), color);
        return;
    }
    if (shape == TerminalCursorShape::Underline) {
        // An 18 px cell gives round(2.25) = 2 px; never less than 2.
        const qreal height = std::max<qreal>(2, std::round(style.cellHeight / 8));
        painter.fillRect(QRectF(block.left(), block.bottom() - height, block.width(), height), color);
        return;
    }
    if (shape == TerminalCursorShape::Bar) {
        // A 9 px cell gives round(1.5) = 2 px; never less than 2.
        const qreal width = std::max<qreal>(2, std::round(style.cellWidth / 6));
        painter.fillRect(QRectF(block.left(), block.top(), width, block.height()), color);
        return;
    }
    painter.fillRect(block, color);
    // Past the line's end, on whitespace or on concealed text, only the block is drawn.
    if (column < 0 || column >= int(cells.size()) || isBlank(cells[size_t(column)].character)
        || cells[size_t(column)].flags.has(TerminalCellFlags::Conceal))
        return;
    // The character is redrawn in the regular font and the default background color so it stands
    // out against the block.
    drawText(painter, cells, column, column + 1,
        QPointF(block.left(), top + style.cellHeight - style.baselineOffset), m_regular,
        style.defaultBackground, style.cellWidth);
}

// Keeps a copy of a line as drawn, with its selection and link state, for changedColumns to
// compare with later; slots are picked by line number modulo the slot count.
void TerminalGridRenderer::recordDrawnLine(
    int line, const TerminalRow& cells, ColumnRange selected, bool linked, int visibleLines)
{
    // Enough slots that no two shown lines share one.
    const size_t wanted = size_t(std::max(visibleLines, 1)) * 2 + 8;
    if (m_drawn.size() < wanted)
        m_drawn.resize(wanted);
    DrawnLine& slot = m_drawn[size_t(line) % m_drawn.size()];
    slot.line = line;
    slot.cells.assign(cells.begin(), cells.end());
    slot.selected = selected;
    slot.linked = linked;
}

// Columns that differ from the line's last drawn copy: nullopt when nothing changed, the whole row
// when the slot holds another line, another selection or another width, else first to last
// differing column. If only columns 3 and 10 of 80 differ, the result is {3, 10}.
TerminalGridRenderer::ColumnRange TerminalGridRenderer::changedColumns(
    int line, const TerminalRow& cells, ColumnRange selected) const
{
    const std::pair<int, int> every {0, std::max(int(cells.size()) - 1, 0)};
    if (m_drawn.empty() || line < 0)
        return every;
    const DrawnLine& slot = m_drawn[size_t(line) % m_drawn.size()];
    if (slot.line != line || slot.selected != selected || slot.cells.size() != cells.size())
        return every;
    const auto first = std::mismatch(cells.begin(), cells.end(), slot.cells.begin()).first;
    if (first == cells.end())
        return std::nullopt;
    // Scanning backwards: rend() - last is one past the last differing index, hence the - 1.
    const auto last = std::mismatch(cells.rbegin(), cells.rend(), slot.cells.rbegin()).first;
    return std::pair {int(first - cells.begin()), int(cells.rend() - last) - 1};
}

bool TerminalGridRenderer::drawnWithLinks(int line) const
{
    if (m_drawn.empty() || line < 0)
        return false;
    const DrawnLine& slot = m_drawn[size_t(line) % m_drawn.size()];
    return slot.line == line && slot.linked;
}

// Marks every slot unknown, so the next changedColumns call returns whole rows.
void TerminalGridRenderer::forgetDrawnLines()
{
    for (DrawnLine& slot : m_drawn)
        slot.line = -1;
}

void TerminalGridRenderer::shiftDrawnLines(int lines)
{
    shifted.resize(m_drawn.size());
    for (DrawnLine& slot : shifted)
        slot.line = -1;
    for (DrawnLine& slot : m_drawn) {
        if (slot.line < lines)
            continue;
        const int line = slot.line - lines;
        DrawnLine& target = shifted[size_t(line) % shifted.size()];
        // Swapping moves the copied cells without reallocating; the target's old contents go to
        // the slot being left, which is discarded.
        std::swap(target, slot);
        target.line = line;
    }
    std::swap(m_drawn, shifted);
}
