// Draws what a text view has laid out: a line's colour runs, link
// underlines and the input method's pre-edit text, the shading of
// selections, the 2-point carets and the marker. The view owns one, lays its
// lines out in its LineLayoutCache and says where each piece goes and what is
// selected; the renderer knows the colours and the font's metrics and keeps
// no editing state. Layouts hold shapes only: the renderer takes the colours
// from the storage and keeps the glyphs grouped by colour on the layouts it
// draws, and draws only the rows of a piece that the damaged area meets.
#pragma once

#include "highlighting/TextRange.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QTextLayout>

#include <optional>
#include <utility>

class CachedLineLayout;
class QPainter;
class QRect;
class QRectF;
class QRegion;
class QTextLine;
class TextStorage;

// A laid-out stretch of a line: all of it, or one piece of a long line (see
// PiecedLine). `start` is the text position of its layout's first unit and
// `end` that of the end of what it shows; `left` and `top` are the content x
// and y of its layout's origin, without the inset (`left` is 0 but for the
// pieces of a long line in a one-line field, which lie side by side). It
// shows the rows [firstRow, rowEnd) of its layout: a wrapped piece's first
// rows may be shown by the piece before and its last ones by the next.
struct LaidOutPiece {
    CachedLineLayout* layout = nullptr;
    int line = 0;
    int index = 0;
    qsizetype start = 0;
    qsizetype end = 0;
    qreal left = 0;
    qreal top = 0;
    int firstRow = 0;
    int rowEnd = 0;
};

class TextViewRenderer
{
public:
    static constexpr qreal cursorWidth = 2.0;

    TextViewRenderer();

    // The font lines are laid out in and the metrics taken from it.
    void setFont(const QFont& font);
    QFont font() const { return textFont; }
    qreal lineHeight() const { return fontLineHeight; }
    qreal digitWidth() const { return fontDigitWidth; }
    qreal spaceWidth() const { return fontSpaceWidth; }

    void setTextColor(const QColor& color) { foreground = color; }
    QColor textColor() const { return foreground; }
    void setBackgroundColor(const QColor& color) { background = color; }
    QColor backgroundColor() const { return background; }
    void setSelectionColor(const QColor& color) { selection = color; }
    QColor selectionColor() const { return selection; }
    void setCursorColor(const QColor& color) { cursor = color; }
    QColor cursorColor() const { return cursor; }
    void setMarkerIndicatorColor(const QColor& color) { marker = color; }
    QColor markerIndicatorColor() const { return marker; }

    // The storage whose line breaks a selection may shade.
    void setTextStorage(const TextStorage* shown) { storage = shown; }

    // What the view tells about a piece besides its layout.
    struct PieceContext {
        // Where the layout's origin is in the viewport.
        QPointF origin;
        QList<TextRange> selections;
        // The input method's pre-edit text is shown in the piece.
        bool showsPreedit = false;
        // Where a selected line break's shading ends: the wrap width, or
        // unset for a one-line field, where it covers a space past the text.
        std::optional<qreal> wrapWidth;
    };

    // Fills the damaged area with the background.
    void drawBackground(QPainter& painter, const QRect& clip) const;
    // Draws the rows of a piece that meet `damaged` (viewport coordinates).
    void drawPiece(
        QPainter& painter, const LaidOutPiece& piece, const PieceContext& context, const QRegion& damaged);
    // A caret at a caret rectangle in content coordinates, `toViewport` away
    // from where it is drawn.
    void drawCaretBar(QPainter& painter, const QRectF& rect, QPointF toViewport) const;
    void drawMarker(QPainter& painter, const QRectF& rect, QPointF toViewport) const;
    // Groups a piece's glyphs by the storage's colours, row by row, once:
    // a paint does it when they are missing; done ahead, it only draws.
    // Whether they were missing.
    bool makePaintRuns(const LaidOutPiece& piece) const;

private:
    // The formats of the storage's colours and link underlines over a
    // piece, in text order, for a layout that draws them itself.
    QList<QTextLayout::FormatRange> colourFormats(const LaidOutPiece& piece) const;
    void drawSelections(QPainter& painter, const LaidOutPiece& piece, const PieceContext& context,
        int firstRow, int lastRow) const;
    // The rows that may put ink inside `damaged`, or an empty range.
    std::pair<int, int> rowsMeeting(
        const CachedLineLayout& layout, QPointF origin, const QRegion& damaged) const;
    qreal rowHeight(const QTextLine& row) const;

    const TextStorage* storage = nullptr;
    QFont textFont;
    qreal fontLineHeight = 16;
    qreal fontDigitWidth = 8;
    qreal fontSpaceWidth = 8;
    qreal fontUnderlinePosition = 1;
    qreal fontLineWidth = 1;
    QColor foreground {Qt::black};
    QColor background {Qt::white};
    QColor selection {0xB4, 0xD5, 0xFE};
    QColor cursor {Qt::black};
    QColor marker {0xFF, 0x95, 0x00};
};
