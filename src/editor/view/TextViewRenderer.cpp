// Drawing of a text view's laid-out pieces; see TextViewRenderer.h.
#include "editor/view/TextViewRenderer.h"

#include "editor/view/LineLayoutCache.h"
#include "text/TextStorage.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// Runs setFont on textFont as it stands at construction, so that every metric derived from the
// font holds a value before the first paint.
TextViewRenderer::TextViewRenderer()
{
    setFont(textFont);
}

// Sets the font and recomputes every metric the drawing reads from it; later paints use these
// cached values rather than asking the font again.
void TextViewRenderer::setFont(const QFont& font)
{
    textFont = font;
    const QFontMetricsF metrics(textFont);
    // Rounded up to a whole pixel. rowHeight, rowsMeeting and the caret all use this as the least
    // height of a row.
    fontLineHeight = std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
    fontDigitWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    fontSpaceWidth = metrics.horizontalAdvance(QLatin1Char(' '));
    fontUnderlinePosition = metrics.underlinePos();
    // Kept at one pixel or more, so an underline drawn with this thickness is never zero pixels
    // high.
    fontLineWidth = std::max<qreal>(metrics.lineWidth(), 1);
}

void TextViewRenderer::drawBackground(QPainter& painter, const QRect& clip) const
{
    // Fills the damaged area with the background and leaves the pen set to the text colour for the
    // drawing that follows.
    painter.fillRect(clip, background);
    painter.setPen(foreground);
}

void TextViewRenderer::drawCaretBar(QPainter& painter, const QRectF& rect, QPointF toViewport) const
{
    // The left edge is floored to a whole pixel so the bar stays sharp. Its height is at least one
    // font line, so the caret spans a full line even on a rect that is shorter or empty.
    const QRectF bar(
        std::floor(rect.left()), rect.top(), cursorWidth, std::max(fontLineHeight, rect.height()));
    painter.fillRect(bar.translated(toViewport), cursor);
}

void TextViewRenderer::drawMarker(QPainter& painter, const QRectF& rect, QPointF toViewport) const
{
    // The marker colour is drawn slightly see-through, with alpha 0.9, over whatever lies under
    // it.
    QColor color = marker;
    color.setAlphaF(0.9f);
    painter.setPen(QPen(color, 2));
    // Floored to a pixel and then offset by half of one, so the pen's centre falls on the middle
    // of a pixel column.
    const qreal x = std::floor(rect.left()) + 0.5;
    const QRectF line = QRectF(QPointF(x, rect.top()), QPointF(x, rect.bottom())).translated(toViewport);
    painter.drawLine(line.topLeft(), line.bottomLeft());
}

qreal TextViewRenderer::rowHeight(const QTextLine& row) const
{
    // A row is never shorter than the font's line, even when its own layout height is less.
    // Selections, damage tests and line-break shading all measure rows this way, so they agree
    // with each other.
    return std::max(fontLineHeight, std::ceil(row.height()));
}

namespace
{

// A stretch of a piece in one colour, with or without a link underline, in
// layout positions.
struct ColourStretch {
    // start and end are layout positions relative to the piece's start; end is exclusive.
    int start;
    int end;
    // An invalid colour is drawn with the renderer's foreground.
    QColor color; // invalid: the view's text colour
    bool underline;
};

// The piece's colours from the storage, covering its text in order.
std::vector<ColourStretch> colourStretches(const TextStorage& storage, const LaidOutPiece& piece)
{
    // All of the layout's text: rows it holds past what it shows are shaped too.
    const TextRange content {piece.start, piece.layout->text().size()};
    // Skips empty stretches. It also merges a stretch into the one before it when the two touch
    // and match in colour and underline. For example, a 10-unit piece with runs red [2,5) and red
    // [5,8) gives [0,2) default, [2,8) red, [8,10) default.
    std::vector<ColourStretch> stretches;
    const auto append = [&](int start, int end, const QColor& color, bool underline) {
        if (end <= start)
            return;
        if (!stretches.empty() && stretches.back().end == start && stretches.back().color == color
            && stretches.back().underline == underline) {
            stretches.back().end = end;
            return;
        }
        stretches.push_back({start, end, color, underline});
    };
    // `at` is how far the stretches already cover. A gap before a run is filled with the default
    // colour. Taking the max with `at` keeps the stretches from stepping back when a run overlaps
    // ones already covered.
    int at = 0;
    for (const TextAttributeRun& run : storage.attributeRuns(content)) {
        const TextRange within = run.range.intersected(content);
        if (within.isEmpty())
            continue;
        const int start = int(within.location - content.location);
        append(at, start, QColor(), false);
        append(std::max(start, at), int(within.end() - content.location), run.foreground, run.linkUnderline);
        at = std::max(at, int(within.end() - content.location));
    }
    // Covers whatever the last run left of the layout's text with the default colour.
    append(at, int(content.length), QColor(), false);
    return stretches;
}

// The glyphs of one run of a row, as the row hands them out.
struct RowGlyphs {
    // The glyph indexes, positions, font and flags of one glyph run, copied out of a row so the
    // row is asked for them only once.
    QList<quint32> indexes;
    QList<QPointF> positions;
    QRawFont font;
    QGlyphRun::GlyphRunFlags flags;
};

// Glyphs of one colour, font and flags are gathered into one run by
// appending, so the work is linear in the glyphs; a run made at `row` has
// no glyphs in the rows before it.
void appendGlyphs(std::vector<LinePaintRun>& runs, int row, const QColor& color, const QRawFont& font,
    QGlyphRun::GlyphRunFlags flags, const quint32* glyphs, const QPointF* positions, qsizetype count)
{
    // A linear search: a colour, font and flags already seen, on any earlier row, adds to that
    // same run.
    auto same = std::find_if(runs.begin(), runs.end(), [&](const LinePaintRun& run) {
        return run.color == color && run.flags == flags && run.font == font;
    });
    if (same == runs.end()) {
        // A new run gets a zero start for every row up to and including `row`. The caller has
        // already pushed this row's start into the older runs, so every run then has the same
        // number of row entries.
        runs.push_back({color, font, flags, {}, {}, std::vector<int>(size_t(row) + 1, 0)});
        same = runs.end() - 1;
    }
    same->glyphs.insert(same->glyphs.end(), glyphs, glyphs + count);
    same->positions.insert(same->positions.end(), positions, positions + count);
}

} // namespace

// Builds the piece's paint runs once and caches them on the layout. It returns false when they
// already exist and true when it built them.
bool TextViewRenderer::makePaintRuns(const LaidOutPiece& piece) const
{
    CachedLineLayout& layout = *piece.layout;
    if (layout.paintRuns)
        return false;
    const std::vector<ColourStretch> stretches = colourStretches(*storage, piece);
    CachedLineLayout::PaintRuns made;
    std::vector<LinePaintRun>& runs = made.runs;
    const QString text = layout.text();
    const int rows = layout.lineCount();
    // The index of the first stretch that can reach the current row. Rows run in text order, so
    // this index only moves forward.
    size_t first = 0;
    for (int i = 0; i < rows; ++i) {
        // Each run records its glyph count where row i begins. Drawing rows [a, b] later slices
        // glyphs from rowStarts[a] to rowStarts[b + 1].
        for (LinePaintRun& run : runs)
            run.rowStarts.push_back(int(run.glyphs.size()));
        const QTextLine row = layout.lineAt(i);
        const int rowStart = row.textStart();
        const int rowEnd = rowStart + row.textLength();
        while (first < stretches.size() && stretches[first].end <= rowStart)
            ++first;
        // A row of printable ASCII with a glyph for each unit (but for its
        // trailing spaces) has glyph k for unit k: its glyphs are asked for
        // once and split by colour here. Asking the row for the glyphs of
        // each stretch walks its item from the item's start every time,
        // which is slow in a piece shaped as one item.
        const QStringView units = QStringView(text).mid(rowStart, rowEnd - rowStart);
        // Only printable ASCII qualifies, from space (0x20) up to but not including 0x7F.
        const bool ascii = std::all_of(
            units.begin(), units.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
        std::vector<RowGlyphs> rowRuns;
        qsizetype glyphCount = 0;
        if (ascii) {
            for (const QGlyphRun& glyphs : row.glyphRuns()) {
                rowRuns.push_back(
                    {glyphs.glyphIndexes(), glyphs.positions(), glyphs.rawFont(), glyphs.flags()});
                glyphCount += rowRuns.back().indexes.size();
            }
        }
        // A wrapped row's trailing spaces may have no glyphs.
        qsizetype trailing = 0;
        while (trailing < units.size() && units[units.size() - 1 - trailing] == u' ')
            ++trailing;
        // For example, the row "ab  " has 4 units and 2 trailing spaces. With 4 glyphs, or with 2,
        // glyph k is taken to belong to unit k.
        const bool oneToOne = ascii && (glyphCount == units.size() || glyphCount == units.size() - trailing);
        for (size_t k = first; k < stretches.size() && stretches[k].start < rowEnd; ++k) {
            const ColourStretch& stretch = stretches[k];
            const int from = std::max(stretch.start, rowStart);
            const int to = std::min(stretch.end, rowEnd);
            if (to <= from)
                continue;
            if (oneToOne) {
                // Maps the unit range [from, to) onto each glyph run in turn. runStart is the unit
                // of a run's first glyph, which holds because glyphs and units pair one to one.
                int runStart = rowStart;
                for (const RowGlyphs& glyphs : rowRuns) {
                    const int runEnd = runStart + int(glyphs.indexes.size());
                    const int a = std::max(from, runStart);
                    const int b = std::min(to, runEnd);
                    if (b > a)
                        appendGlyphs(runs, i, stretch.color, glyphs.font, glyphs.flags,
                            glyphs.indexes.constData() + (a - runStart),
                            glyphs.positions.constData() + (a - runStart), b - a);
                    runStart = runEnd;
                }
                // Underlined stretches still go to the per-stretch query below, which measures the
                // underline's extent. In that query the glyphs are not appended a second time.
                if (!stretch.underline)
                    continue;
            }
            QRectF bounds;
            for (const QGlyphRun& glyphs : row.glyphRuns(from, to - from)) {
                if (glyphs.isEmpty())
                    continue;
                bounds = bounds.united(glyphs.boundingRect());
                // Without the one-to-one pairing, the stretch's glyphs come from the row's own
                // query for that unit range.
                if (!oneToOne) {
                    const QList<quint32> indexes = glyphs.glyphIndexes();
                    const QList<QPointF> positions = glyphs.positions();
                    appendGlyphs(runs, i, stretch.color, glyphs.rawFont(), glyphs.flags(),
                        indexes.constData(), positions.constData(), indexes.size());
                }
            }
            // An underline is recorded per row and stretch, spanning the bounds of the glyphs it
            // covers.
            if (stretch.underline && !bounds.isEmpty())
                made.underlines.push_back({i, bounds.left(), bounds.right(), stretch.color});
        }
    }
    // A closing entry, so each run holds rowCount + 1 starts and rowStarts[last + 1] exists for
    // the last row.
    for (LinePaintRun& run : runs)
        run.rowStarts.push_back(int(run.glyphs.size()));
    // Cached on the layout, so later paints of the same layout reuse it.
    layout.paintRuns = std::move(made);
    return true;
}

std::pair<int, int> TextViewRenderer::rowsMeeting(
    const CachedLineLayout& layout, QPointF origin, const QRegion& damaged) const
{
    // Glyphs may reach a little past their row (accents, tall marks): the
    // rows next to the damaged area are drawn too.
    const QRect bounds = damaged.boundingRect();
    // The bottom gets + 1 because a QRect's bottom is inclusive. Both edges are then widened by
    // one font line.
    const qreal top = bounds.top() - origin.y() - fontLineHeight;
    const qreal bottom = bounds.bottom() + 1 - origin.y() + fontLineHeight;
    const int rows = layout.lineCount();
    int low = 0;
    int high = rows;
    // A binary search for the first row whose bottom lies below the widened top. It relies on rows
    // being stacked in order.
    while (low < high) {
        const int middle = (low + high) / 2;
        const QTextLine row = layout.lineAt(middle);
        if (row.y() + rowHeight(row) <= top)
            low = middle + 1;
        else
            high = middle;
    }
    // Extends through the rows whose top lies above the widened bottom. When no row qualifies,
    // last is low - 1, and callers read that as an empty range.
    int last = low - 1;
    while (last + 1 < rows && layout.lineAt(last + 1).y() < bottom)
        ++last;
    return {low, last};
}

void TextViewRenderer::drawSelections(QPainter& painter, const LaidOutPiece& piece,
    const PieceContext& context, int firstRow, int lastRow) const
{
    const CachedLineLayout& layout = *piece.layout;
    // The line's last row: a selection going on past it takes its line
    // break, shaded apart; any other row is shaded to its edge.
    const int lastInLayout = piece.end >= storage->lineContentRange(piece.line).end()
        ? piece.rowEnd - 1
        : std::numeric_limits<int>::max();
    for (const TextRange& range : context.selections) {
        // The selection clipped to the piece, in layout positions.
        const qsizetype from = std::max(range.location, piece.start) - piece.start;
        const qsizetype to = std::min(range.end(), piece.end) - piece.start;
        if (to <= from)
            continue;
        for (int i = firstRow; i <= lastRow; ++i) {
            const QTextLine row = layout.lineAt(i);
            const int rowStart = row.textStart();
            const int rowEnd = rowStart + row.textLength();
            // Rows are in text order, so no later row can hold the selection either.
            if (rowStart >= to)
                break;
            // A row that ends exactly where the selection begins is passed over, except when it is
            // the line's last row.
            if (rowEnd < from || (rowEnd == from && i < lastInLayout))
                continue;
            const qreal top = context.origin.y() + row.y();
            const qreal height = rowHeight(row);
            // A row the selection goes through is shaded to its edge; one it
            // starts or ends in only under its selected characters.
            if (from <= rowStart && to >= rowEnd && i < lastInLayout) {
                // Spans the row's full layout width, which is the edge of the wrap.
                painter.fillRect(QRectF(context.origin.x() + row.x(), top, row.width(), height), selection);
                continue;
            }
            const int start = int(std::max<qsizetype>(from, rowStart));
            const int end = int(std::min<qsizetype>(to, rowEnd));
            if (end <= start)
                continue;
            // A row the selection starts or ends in is shaded under the bounds of each of its
            // selected glyph runs.
            for (const QGlyphRun& glyphs : row.glyphRuns(start, end - start)) {
                const QRectF bounds = glyphs.boundingRect();
                painter.fillRect(
                    QRectF(context.origin.x() + bounds.left(), top, bounds.width(), height), selection);
            }
        }
    }
}

QList<QTextLayout::FormatRange> TextViewRenderer::colourFormats(const LaidOutPiece& piece) const
{
    const CachedLineLayout& layout = *piece.layout;
    // -1 when there is no pre-edit text.
    const int preeditAt = layout.preeditAreaText().isEmpty() ? -1 : layout.preeditAreaPosition();
    const int preeditLength = int(layout.preeditAreaText().size());
    QList<QTextLayout::FormatRange> formats;
    for (const ColourStretch& stretch : colourStretches(*storage, piece)) {
        // Default-coloured stretches without an underline need no format, because the pen draws
        // them.
        if (!stretch.color.isValid() && !stretch.underline)
            continue;
        QTextLayout::FormatRange range;
        range.start = stretch.start;
        range.length = stretch.end - stretch.start;
        // The layout's text holds the pre-edit text at its position, so stretches at or after it
        // move by its length. For example, pre-edit "ka" at 3 moves a stretch starting at 5 to 7.
        if (preeditAt >= 0 && range.start >= preeditAt)
            range.start += preeditLength;
        if (stretch.color.isValid())
            range.format.setForeground(stretch.color);
        if (stretch.underline)
            range.format.setFontUnderline(true);
        formats.append(range);
    }
    return formats;
}

void TextViewRenderer::drawPiece(
    QPainter& painter, const LaidOutPiece& piece, const PieceContext& context, const QRegion& damaged)
{
    // The line's content end. The line's end lies past it when the line has a line break.
    const qsizetype contentEnd = storage->lineContentRange(piece.line).end();
    const qsizetype lineEnd = storage->lineRange(piece.line).end();
    const bool lastPiece = piece.end >= contentEnd;
    bool selectsLineBreak = false;
    // The line break counts as selected only in the line's last piece, when the line has a break,
    // and when a non-empty selection starts at or before the content end and runs past it.
    for (const TextRange& range : context.selections) {
        if (!range.isEmpty() && lastPiece && lineEnd > contentEnd && range.location <= contentEnd
            && range.end() > contentEnd)
            selectsLineBreak = true;
    }
    CachedLineLayout& layout = *piece.layout;
    const QPointF origin = context.origin;
    if (selectsLineBreak && piece.rowEnd > 0) {
        // A selected line break shades the rest of the line's last row.
        const QTextLine lastRow = layout.lineAt(piece.rowEnd - 1);
        const qreal x = lastRow.x() + lastRow.naturalTextWidth();
        // With wrapping, the shading runs to the wrap width; without it, it extends one space
        // width past the text. It is drawn at least 4 pixels wide either way.
        const qreal right = context.wrapWidth.value_or(x + fontSpaceWidth);
        painter.fillRect(QRectF(origin.x() + x, origin.y() + lastRow.y(), std::max<qreal>(right - x, 4),
                             rowHeight(lastRow)),
            selection);
    }
    if (context.showsPreedit) {
        // The pre-edit text is part of the layout: the layout draws it, with
        // the colours and selections given as formats of this paint.
        QList<QTextLayout::FormatRange> formats = colourFormats(piece);
        // Selections become background formats, because the layout itself draws the whole piece in
        // this path.
        for (const TextRange& range : context.selections) {
            const qsizetype from = std::max(range.location, piece.start);
            const qsizetype to = std::min(range.end(), piece.end);
            if (to <= from)
                continue;
            QTextLayout::FormatRange format;
            format.start = int(from - piece.start);
            format.length = int(to - from);
            format.format.setBackground(selection);
            formats.append(format);
        }
        // Only the rows the piece shows.
        const QTextLine firstShown = layout.lineAt(piece.firstRow);
        const QTextLine lastShown = layout.lineAt(piece.rowEnd - 1);
        const qreal top = origin.y() + firstShown.y();
        const QRectF shown(damaged.boundingRect().left(), top, damaged.boundingRect().width(),
            origin.y() + lastShown.y() + rowHeight(lastShown) - top);
        painter.save();
        // The layout may hold rows beyond those the piece shows, so the clip limits the drawing to
        // rows firstRow through rowEnd - 1.
        painter.setClipRect(shown, Qt::IntersectClip);
        painter.setPen(foreground);
        layout.draw(&painter, origin, formats, damaged.boundingRect());
        painter.restore();
        return;
    }
    // Only the rows that both meet the damage and belong to the piece are drawn.
    const auto [meetingFirst, meetingLast] = rowsMeeting(layout, origin, damaged);
    const int firstRow = std::max(meetingFirst, piece.firstRow);
    const int lastRow = std::min(meetingLast, piece.rowEnd - 1);
    if (lastRow < firstRow)
        return;
    // Selections are painted before the glyphs, so the text lies on top of the shading.
    drawSelections(painter, piece, context, firstRow, lastRow);
    // Builds the paint runs on the first paint of this layout; later paints reuse the cache.
    makePaintRuns(piece);
    for (const LinePaintRun& run : layout.paintRuns->runs) {
        // The glyphs of rows firstRow through lastRow form one contiguous slice of each run.
        const int from = run.rowStarts[size_t(firstRow)];
        const int to = run.rowStarts[size_t(lastRow) + 1];
        if (to <= from)
            continue;
        QGlyphRun glyphs;
        glyphs.setRawFont(run.font);
        glyphs.setFlags(run.flags);
        glyphs.setRawData(run.glyphs.data() + from, run.positions.data() + from, to - from);
        painter.setPen(run.color.isValid() ? run.color : foreground);
        painter.drawGlyphRun(origin, glyphs);
    }
    for (const LineUnderline& underline : layout.paintRuns->underlines) {
        if (underline.row < firstRow || underline.row > lastRow)
            continue;
        const QTextLine row = layout.lineAt(underline.row);
        // The underline sits at the row's baseline, which is its top plus its ascent, moved down
        // by the font's underline position.
        const qreal y = origin.y() + row.y() + row.ascent() + fontUnderlinePosition;
        painter.fillRect(
            QRectF(origin.x() + underline.left, y, underline.right - underline.left, fontLineWidth),
            underline.color.isValid() ? underline.color : foreground);
    }
}
