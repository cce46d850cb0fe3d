// Drawing of a text view's laid-out pieces; see TextViewRenderer.h.
#include "editor/view/TextViewRenderer.h"

#include "editor/view/LineLayoutCache.h"
#include "text/TextStorage.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

TextViewRenderer::TextViewRenderer()
{
    setFont(textFont);
}

void TextViewRenderer::setFont(const QFont& font)
{
    textFont = font;
    const QFontMetricsF metrics(textFont);
    fontLineHeight = std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
    fontDigitWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    fontSpaceWidth = metrics.horizontalAdvance(QLatin1Char(' '));
}

void TextViewRenderer::drawBackground(QPainter& painter, const QRect& clip) const
{
    painter.fillRect(clip, background);
    painter.setPen(foreground);
}

void TextViewRenderer::drawCaretBar(QPainter& painter, const QRectF& rect, QPointF toViewport) const
{
    const QRectF bar(
        std::floor(rect.left()), rect.top(), cursorWidth, std::max(fontLineHeight, rect.height()));
    painter.fillRect(bar.translated(toViewport), cursor);
}

void TextViewRenderer::drawMarker(QPainter& painter, const QRectF& rect, QPointF toViewport) const
{
    QColor color = marker;
    color.setAlphaF(0.9f);
    painter.setPen(QPen(color, 2));
    const qreal x = std::floor(rect.left()) + 0.5;
    const QRectF line = QRectF(QPointF(x, rect.top()), QPointF(x, rect.bottom())).translated(toViewport);
    painter.drawLine(line.topLeft(), line.bottomLeft());
}

bool TextViewRenderer::makePaintRuns(CachedLineLayout& layout)
{
    if (layout.paintRuns)
        return true;
    const QList<QTextLayout::FormatRange> formats = layout.formats();
    for (const QTextLayout::FormatRange& range : formats) {
        if (range.format.fontUnderline()) {
            layout.drawnByLayout = true;
            return false;
        }
    }
    // The stretches of one colour, in text order and covering the text (the
    // formats were made in text order without overlaps, see layOutPiece);
    // an invalid colour is the view's text colour.
    struct Stretch {
        int start;
        int end;
        QColor color;
    };
    std::vector<Stretch> stretches;
    int at = 0;
    for (const QTextLayout::FormatRange& range : formats) {
        if (range.start > at)
            stretches.push_back({at, range.start, QColor()});
        const QBrush brush = range.format.foreground();
        stretches.push_back({range.start, range.start + range.length,
            brush.style() == Qt::NoBrush ? QColor() : brush.color()});
        at = std::max(at, range.start + range.length);
    }
    const int textEnd = int(layout.text().size());
    if (at < textEnd)
        stretches.push_back({at, textEnd, QColor()});

    // Each row hands out the glyphs of each stretch it shows once, from its
    // own items; glyphs of one colour, font and decoration are gathered into
    // one run by appending, so the work is linear in the glyphs.
    struct Gathered {
        QColor color;
        QGlyphRun run;
        QList<quint32> indexes;
        QList<QPointF> positions;
        QRectF bounds;
    };
    std::vector<Gathered> gathered;
    size_t first = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine row = layout.lineAt(i);
        const int rowStart = row.textStart();
        const int rowEnd = rowStart + row.textLength();
        while (first < stretches.size() && stretches[first].end <= rowStart)
            ++first;
        for (size_t k = first; k < stretches.size() && stretches[k].start < rowEnd; ++k) {
            const int from = std::max(stretches[k].start, rowStart);
            const int to = std::min(stretches[k].end, rowEnd);
            if (to <= from)
                continue;
            for (const QGlyphRun& glyphs : row.glyphRuns(from, to - from)) {
                if (glyphs.isEmpty())
                    continue;
                const QColor& color = stretches[k].color;
                auto same = std::find_if(gathered.begin(), gathered.end(), [&](const Gathered& run) {
                    return run.color == color && run.run.flags() == glyphs.flags()
                        && run.run.rawFont() == glyphs.rawFont();
                });
                if (same == gathered.end()) {
                    gathered.push_back({color, glyphs, {}, {}, {}});
                    same = gathered.end() - 1;
                }
                same->indexes.append(glyphs.glyphIndexes());
                same->positions.append(glyphs.positions());
                same->bounds = same->bounds.united(glyphs.boundingRect());
            }
        }
    }
    std::vector<LinePaintRun> runs;
    runs.reserve(gathered.size());
    for (Gathered& piece : gathered) {
        piece.run.setGlyphIndexes(piece.indexes);
        piece.run.setPositions(piece.positions);
        piece.run.setBoundingRect(piece.bounds);
        runs.push_back({piece.color, std::move(piece.run)});
    }
    layout.paintRuns = std::move(runs);
    return true;
}

void TextViewRenderer::drawPiece(
    QPainter& painter, const LaidOutPiece& piece, const PieceContext& context, const QRect& clip)
{
    const qsizetype contentEnd = storage->lineContentRange(piece.line).end();
    const qsizetype lineEnd = storage->lineRange(piece.line).end();
    const bool lastPiece = piece.end >= contentEnd;
    QList<QTextLayout::FormatRange> selectionFormats;
    bool selectsLineBreak = false;
    for (const TextRange& range : context.selections) {
        if (range.isEmpty())
            continue;
        const qsizetype from = std::max(range.location, piece.start);
        const qsizetype to = std::min(range.end(), piece.end);
        if (to > from) {
            QTextLayout::FormatRange format;
            format.start = int(from - piece.start);
            format.length = int(to - from);
            format.format.setBackground(selection);
            selectionFormats.append(format);
        }
        if (lastPiece && lineEnd > contentEnd && range.location <= contentEnd && range.end() > contentEnd)
            selectsLineBreak = true;
    }
    CachedLineLayout& layout = *piece.layout;
    const QPointF origin = context.origin;
    if (selectsLineBreak && layout.lineCount() > 0) {
        // A selected line break shades the rest of the line's last row.
        const QTextLine lastRow = layout.lineAt(layout.lineCount() - 1);
        const qreal x = lastRow.x() + lastRow.naturalTextWidth();
        const qreal right = context.wrapWidth.value_or(x + fontSpaceWidth);
        painter.fillRect(QRectF(origin.x() + x, origin.y() + lastRow.y(), std::max<qreal>(right - x, 4),
                             std::max(fontLineHeight, std::ceil(lastRow.height()))),
            selection);
    }
    if (selectionFormats.isEmpty() && !context.showsPreedit && !layout.drawnByLayout
        && (layout.paintRuns || ++layout.paintCount > 1) && makePaintRuns(layout)) {
        for (const LinePaintRun& run : *layout.paintRuns) {
            painter.setPen(run.color.isValid() ? run.color : foreground);
            painter.drawGlyphRun(origin, run.glyphs);
        }
    } else {
        painter.setPen(foreground);
        layout.draw(&painter, origin, selectionFormats, clip);
    }
}
