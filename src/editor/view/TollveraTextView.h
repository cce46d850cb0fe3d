// The editor's text surface: a scroll area that shows a TextStorage through a
// per-view cache of line layouts (laid out lazily, wrapped at this view's own
// width), has its TextViewRenderer draw the visible pieces with their
// colours, link underlines, several selections, the 2-point carets and the
// marker, and does the standard editing a user expects. Keys go, in order,
// to the open completion list, a field's key interceptor, the command
// dispatcher and last the standard handling; text insertion and the standard
// actions are offered to the owning pane first. The code is split by purpose:
// TollveraTextView.cpp (storage, scrolling, painting, selection, editing,
// keys), ...Layout.cpp (heights, pieces, geometry), ...Movement.cpp and
// ...Input.cpp (mouse, drops, focus, input methods).
#pragma once

#include "editor/view/LineLayoutCache.h"
#include "editor/view/LongLineRows.h"
#include "editor/view/TextViewRenderer.h"
#include "highlighting/TextRange.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QUrl>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TextViewHost;
class EditorDocument;
class HeldScrollBar;
class EditorKeyDispatcher;
class TextBlocks;
class TextStorage;

class TollveraTextView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TollveraTextView(QWidget* parent = nullptr);
    ~TollveraTextView() override;

    // --- What the owning pane and its host set ---
    // The pane's side of the view (see TextViewHost); the view owns it.
    // Without one the view does the standard thing everywhere.
    void setHost(std::unique_ptr<TextViewHost> host);
    void setCommandDispatcher(std::shared_ptr<EditorKeyDispatcher> dispatcher);
    // Set by what holds a one-line field (the find bar, the line prompt,
    // quick open) for the keys it takes first; true means it took the key.
    void setKeyInterceptor(std::function<bool(QKeyEvent*)> interceptor);
    // While a completion list shows, it gets the keys first.
    void setShowingCompletions(bool showing) { showingCompletions = showing; }
    bool isShowingCompletions() const { return showingCompletions; }
    // The widest the text wraps at, in digits (see updateContainerSize).
    void setColumnWidth(int columns) { wrapColumns = columns; }
    int columnWidth() const { return wrapColumns; }
    // The area around the primary caret painted last, in content coordinates.
    std::optional<QRectF> lastPrimaryCursorRect() const { return primaryCursorArea; }
    // Takes the text of a selection made here as the primary selection (what
    // a middle click pastes elsewhere). Unset, the system clipboard's, where
    // the platform has one; tests set it.
    void setPrimarySelectionSink(std::function<void(const QString&)> sink);

    // --- Text and storage ---
    // The storage shown, to read; the view does not own it. Without one the
    // view shows a private storage of its own (a bare view's text).
    void setTextStorage(const TextStorage* storage);
    // A storage of the caller's own, no document's, that the view changes
    // directly (a bare view).
    void setTextStorage(TextStorage* storage);
    void setTextStorage(std::nullptr_t) { setTextStorage(static_cast<const TextStorage*>(nullptr)); }
    const TextStorage* textStorage() const { return storage; }
    // The document whose storage the view shows and edits: every change the
    // view makes is one edit of it (EditorDocument::Edit, which alone hands
    // out its text to change). A bare view changes its own storage. A
    // document whose text is still being read takes no edits.
    void setEditedDocument(EditorDocument* document);
    QString string() const;
    // Sets the whole text as the program's choice (a field filled in): one
    // edit, an undo step of its own, so undo brings back what was there. An
    // equal text changes nothing. The caret goes to the end.
    void setString(const QString& text);
    qsizetype length() const;

    // --- Layout and metrics ---
    void setEditorFont(const QFont& font);
    QFont editorFont() const { return renderer.font(); }
    void setTextColor(const QColor& color);
    QColor textColor() const { return renderer.textColor(); }
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return renderer.backgroundColor(); }
    void setSelectionColor(const QColor& color);
    void setCursorColor(const QColor& color);
    QColor cursorColor() const { return renderer.cursorColor(); }
    void setMarkerIndicatorColor(const QColor& color);
    QColor markerIndicatorColor() const { return renderer.markerIndicatorColor(); }
    void setTabStopColumns(int columns);

    // One-line field layout: no wrapping, the text clipped and scrolled
    // sideways to keep the caret visible, inset 2 by 3 points.
    void setFieldLayout(bool on);
    bool isFieldLayout() const { return fieldLayout; }

    // Wraps at the narrower of `availableWidth` (the visible width when not
    // given) and `columnWidth` columns; true when that changed the wrap width
    // and the lines were estimated again.
    bool updateContainerSize(std::optional<qreal> availableWidth = std::nullopt);
    qreal containerWidth() const { return wrapWidth; }
    std::optional<qreal> columnWidthInPoints() const;
    qreal defaultLineHeight() const;
    static constexpr qreal lineFragmentPadding = 5.0;
    QPointF textContainerOrigin() const { return inset; }

    // Caret rectangle at a location in content coordinates (y from the top of
    // the text, not of the visible area); width 1.
    std::optional<QRectF> cursorRect(qsizetype location);
    // The character index under a point in viewport coordinates.
    qsizetype characterIndexAtPoint(QPointF viewportPoint);
    // Line number (0-based) and content-coordinate top of each visual line
    // fragment in [top, bottom), for the gutter; found once for as long as
    // the text, its layout and the scroll stay as they are.
    struct Fragment {
        int line;
        qsizetype start; // first character of the fragment
        qreal top;
        qreal height;
        bool startsLine;
    };
    std::vector<Fragment> visibleFragments();
    int lineCount() const;
    // How many lines hold a layout now (lazy layout keeps this small).
    int laidOutLineCount() const { return cache.layoutCount(); }
    // How many pieces of long lines hold a layout now.
    int laidOutPieceCount() const;
    // How many line and piece layouts the view has made since it was made:
    // what an edit or a move cost, without timing it.
    quint64 layoutsMade() const { return madeLayouts; }
    // Whether long lines of a long text are still being estimated.
    bool isEstimatingHeights() const { return estimateTimer.isActive(); }
    // Whether what lies around the view is still being laid out between
    // events (see layOutSomeAhead).
    bool isLayingOutAhead() const { return aheadTimer.isActive(); }
    // Off: the view lays out only what it is asked for (to compare a view
    // with one that laid out ahead).
    void setLaysOutAhead(bool on)
    {
        laysOutAhead = on;
        if (!on)
            aheadTimer.stop();
    }
    // Where the rows of long lines start is walked from each line's start
    // on a worker after the line is cut or edited; held, no walk starts (to
    // see what a jump ahead of the walk shows), and releasing starts them.
    void holdRowWalks(bool held);
    // Whether every long line's rows were walked to its end.
    bool rowWalksDone() const;
    qsizetype lineStart(int line) const;
    int lineForPosition(qsizetype position) const;

    // --- Scrolling ---
    qreal scrollY() const;
    void setScrollY(qreal y);
    qreal contentHeight();
    void scrollRangeToVisible(TextRange range);

    // --- Selection ---
    TextRange selectedRange() const;
    QList<TextRange> selectedRanges() const;
    void setSelectedRange(TextRange range);
    void setSelectedRanges(const QList<TextRange>& ranges);
    std::vector<qsizetype> secondaryCursorLocations() const { return secondaryCursors; }
    void setSecondaryCursorLocations(std::vector<qsizetype> locations);
    // Moves or clears the marker, repainting only its old and new places.
    void setMarkerLocation(std::optional<qsizetype> location);
    std::optional<qsizetype> markerLocation() const { return marker; }
    void selectAll();

    // Whether the last key typed a character of a word (what completion
    // follows); a command, a click or another key ends it.
    bool lastActionWasTyping() const { return lastKeyTyped; }
    void setLastActionWasTyping(bool on) { lastKeyTyped = on; }

    // --- Editing ---
    // The standard insertion: replaces `range` (the selection when not given)
    // as one edit of the document and leaves the caret after it.
    void insertText(const QString& text, std::optional<TextRange> replacementRange = std::nullopt);
    // Replaces a range as one edit of this view (callbacks included).
    void replaceCharacters(TextRange range, const QString& text);
    void deleteBackward();
    void deleteForward();
    void insertNewline();
    void copy();
    void cut();
    void paste();
    // The plain-text parts of the standard actions, for the pane's commands.
    void standardCopy();
    void standardCut();
    void standardPaste();

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // The existing regular files a drop carries, in order; empty for drags
    // that come from a text view (dragged text is never a file drop).
    static QList<QUrl> droppedFileURLs(const QDropEvent* event);

    // Region of the viewport that shows a content rectangle.
    void updateContentRect(const QRectF& contentRect);

signals:
    // Emitted after the vertical offset changed, or rows shown moved as
    // their heights were found (the gutter follows).
    void scrolled();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    friend class TextStorageObserverBridge;

    // Storage change observers.
    void storageWillChange(TextRange range, const TextBlocks& replacement);
    // Whether replacing `range` by `replacement` changes no line break:
    // the lines around keep their layouts.
    bool editStaysInLine(TextRange range, const TextBlocks& replacement) const;
    void storageDidChange(TextRange replacedRange, qsizetype insertedLength);
    // Lines first...changeLastLine became first...newLast: their layouts go
    // and they get estimated heights.
    void replaceLineLayouts(int first, int newLast);
    // Repaints what an edit of `removed` units at `offset` in a long line,
    // replaced by `inserted` ones, changed: the rows it changed when its
    // piece is shown and keeps its height, else from its piece down.
    void updateEditedPieces(int line, std::pair<int, int> lost, qsizetype offset, qsizetype removed,
        qsizetype inserted, double heightBefore);
    // The viewport rectangle of the rows showing offsets [from, to) of a
    // line (all of it but for a long line's laid-out pieces), clipped to
    // the viewport.
    QRectF rowsShowing(int line, qsizetype from, qsizetype to);
    void storageAttributesChanged(TextRange range);
    void storageBatchEnded();

    // Layout.
    void resetLayoutCache();
    // The viewport's width, less the vertical scroll bar's when the text
    // needs the bar but it has not appeared yet.
    qreal widthToWrapAt() const;
    double estimatedHeight(int line) const;
    // The estimate for a line of `units` units without its break.
    double estimatedHeightOfUnits(qsizetype units) const;
    // Long lines of a long text get their estimated heights in slices, from
    // `from` on, between events.
    void startEstimatingHeights(int from);
    void estimateSomeHeights();
    // Once a frame is shown, the pages above and below the view and the
    // text's last page are laid out (and their glyphs grouped by colour) a
    // piece at a time between events, so that a page move, Ctrl+End or a
    // key after them lands on rows ready to draw. Input stops it; the
    // frame that input brings starts it again.
    void startLayingOutAhead();
    void layOutSomeAhead();
    // Lays out or prepares for drawing the first line or piece in content
    // y [from, to) that is not, about `budget` units of text at most;
    // returns how many were done (0 when all of it is ready).
    qsizetype layOutAheadIn(qreal from, qreal to, qsizetype budget);
    // The piece of a long line whose neighbours keep their layouts while
    // others are laid out ahead: the one shown, or the line's end that
    // faces the view.
    int pieceFacingView(int line);
    // What line heights depend on besides the lines' own text.
    struct HeightsKey {
        qsizetype length;
        int lines;
        qreal wrapWidth;
        qreal lineHeight;
        qreal digitWidth;
        int tabStopColumns;
        bool fieldLayout;
        bool operator==(const HeightsKey&) const = default;
    };
    HeightsKey heightsKey() const;
    void stashHeights();
    bool restoreStashedHeights();
    using Piece = LaidOutPiece;
    // The pieces of a long line, cut on first use; null for other lines.
    PiecedLine* piecesOf(int line);
    int pieceCount(int line);
    // The piece that shows a position (one on a cut: the piece after it).
    int pieceIndexFor(int line, qsizetype position);
    // The piece at a y from the top of the line (where pieces are stacked),
    // and in a field the piece at a content x without the inset.
    int pieceIndexAtY(int line, qreal yInLine);
    int pieceIndexAtX(int line, qreal x);
    Piece layOutPiece(int line, int index);
    Piece layOutWrappedPiece(int line, PiecedLine& pieces, int index);
    // The layout of a wrapped piece, made when missing.
    CachedLineLayout* layOutPieceText(int line, PiecedLine& pieces, int index);
    // Where the rows a wrapped piece shows begin (from the start of the
    // line): walked, found from the pieces placed before it, or guessed.
    qsizetype shownStart(int line, PiecedLine& pieces, int index);
    // Where a piece's rows start when known (walked or placed), else -1.
    qsizetype placedStart(PiecedLine& pieces, int index);
    void placePiece(PiecedLine& pieces, int index, qsizetype start);
    // The first row start past the next cut, from the piece's own layout.
    qsizetype rowStartPast(int line, PiecedLine& pieces, int index);
    // A guess at where a piece far from any placed one begins its rows.
    qsizetype guessedStart(int line, PiecedLine& pieces, int index);
    // How the view wraps rows that begin at `firstX`.
    RowWrapping rowWrapping(qreal firstX) const;
    // The walk of a long line's rows from its start, a batch of pieces at a
    // time on a worker (see LongLineRows.h): started when the line is cut or
    // edited and again after each batch until the line's end.
    void startRowWalk(int line, PiecedLine& pieces);
    void rowsWalked(const PiecedLine* target, quint64 version, int from, const WalkedRows& rows);
    // Puts a batch's row starts and heights in place of those guessed or
    // estimated, keeping the caret (or the top row) where it is shown.
    void applyWalkedRows(int line, PiecedLine& pieces, int from, const WalkedRows& rows);
    // Sets a wrapped piece's height from the rows it shows, once known.
    void refreshPieceExtent(int line, PiecedLine& pieces, int index);
    // A layout of `content`, its rows from `firstX` in the view's width,
    // the pre-edit text at `preeditAt` when that is not negative.
    std::unique_ptr<CachedLineLayout> makeLayout(
        TextRange content, qsizetype preeditAt, qreal firstX, qreal& advance, qreal& height);
    // Lays out the pieces of a field's long line that the visible width
    // shows and returns the first and last of them.
    std::pair<int, int> layOutPiecesInView(int line);
    // Sets a line's height, whose part from `changedFromY` to `changedToY`
    // in it (its old extent) changed: when that part lies above what the
    // user looks at (see caretAnchorTop), the scroll moves with it, so that
    // what is shown stays in place.
    void setLineHeight(int line, double height, double changedFromY, double changedToY);
    // Lays out every row the view shows, so that a frame draws rows whose
    // heights are known, keeping the caret's row (or the top row) where it
    // is on screen as heights are found; true when that moved rows shown.
    bool layOutShownRows();
    // The content y of the caret's row when the view shows it (or would,
    // `viewportHeight` high).
    std::optional<qreal> shownCaretTop(std::optional<int> viewportHeight = std::nullopt);
    // A row the user looks at and its top in the viewport: the caret's
    // when the view shows it, else the top row (given by its start).
    struct RowPlace {
        qsizetype at = 0;
        qreal y = 0;
        bool caret = false;
    };
    // The content y of the row held by a resize (see heldRow) while shown.
    std::optional<qreal> heldRowTop();
    // That row as a viewport `viewportHeight` high shows it, when it shows one.
    std::optional<RowPlace> rowLookedAt(int viewportHeight);
    // Scrolls so that the row showing `place.at` is at `place.y` in the
    // viewport, with a caret in view kept there (rows laid out anew, at
    // another width or height, put back where the user saw them).
    void showRowAt(const RowPlace& place);
    // The rows shown, as visibleFragments finds them without laying out
    // first what is shown.
    const std::vector<Fragment>& shownFragments();
    // The rows shown moved after a frame drew them: drawn again whole, and
    // the gutter told.
    void shownRowsMoved();
    // Sets the width of a piece in a field, likewise keeping what is shown
    // in place.
    void setPieceWidth(PiecedLine& pieces, int index, double width);
    // A piece's estimated height, or in a field its width.
    double estimatedPieceExtent(qsizetype units) const;
    // Whether the input method's pre-edit text is shown inside `piece`.
    bool showsPreedit(const Piece& piece);
    // The piece of the line whose layout holds the pre-edit text.
    int preeditPiece(int line);
    // A position's offset in the piece's layout (the pre-edit counted).
    int layoutOffset(const Piece& piece, qsizetype position);
    // The piece holding a position and its row there.
    std::pair<Piece, QTextLine> rowAt(int line, qsizetype position);
    // The position under a point given from the text's origin.
    qsizetype positionAtTextPoint(QPointF point);
    qsizetype lineContentEnd(int line) const;
    // The stretch of the caret's line an input method is told about.
    TextRange surroundingTextRange() const;
    // The vertical bar, whose changes made between events wait for the
    // next frame input brings.
    HeldScrollBar* heldScrollBar() const;
    void updateScrollBars();
    // Repaints lines first...last (to the bottom of the view when last < 0).
    void updateLines(int first, int last);
    // Repaints the viewport's full-width band from `top` to `bottom`, and
    // the overhang of the carets on its first and last rows.
    void updateRows(qreal top, qreal bottom);
    int firstVisibleLine();

    // Movement and selection.
    void setCaret(qsizetype position, bool extend);
    void moveCaret(QKeyEvent* event);
    qsizetype nextGrapheme(qsizetype position) const;
    qsizetype previousGrapheme(qsizetype position) const;
    // The edge of the character `position` falls in that is nearer to it.
    qsizetype nearestGrapheme(qsizetype position) const;
    // The character at `position` (the one it falls in).
    TextRange graphemeAt(qsizetype position) const;
    qsizetype wordBoundary(qsizetype position, bool forward) const;
    qsizetype verticalMove(qsizetype position, int visualLines, bool keepGoal);
    // The position whose row a position is shown on: the caret at the end of
    // a row wrapped inside a word belongs to the row before the next one.
    qsizetype rowLookupPosition(qsizetype position) const;
    TextRange wordRangeAt(qsizetype position) const;
    void selectionDidChange();
    void schedulePrimarySelection();
    void ensureCaretVisible();
    bool standardKeyHandling(QKeyEvent* event);
    void updateLastActionWasTyping(QKeyEvent* event);

    QRectF contentToViewport(const QRectF& rect) const;
    QPointF viewportToContent(QPointF point) const;

    const TextStorage* storage = nullptr;
    // `storage` when the view may change it directly: its own, or one a bare
    // view was given; never a document's.
    TextStorage* editableStorage = nullptr;
    std::unique_ptr<TextStorage> ownStorage;
    std::unique_ptr<class TextStorageObserverBridge> observer;
    LineLayoutCache cache;
    QBasicTimer estimateTimer;
    QBasicTimer aheadTimer;
    bool laysOutAhead = true;
    bool rowWalksHeld = false;
    std::shared_ptr<RowWalks> rowWalks = std::make_shared<RowWalks>();
    int aheadTurnsLeft = 0;
    // While laying out ahead: the piece of a long line whose neighbours
    // keep their layouts first (the one shown), not the one laid out.
    std::optional<int> keepPiecesNear;
    int estimateNext = 0;
    std::vector<qsizetype> estimateStarts; // the slice's line starts
    struct StashedHeights {
        QPointer<const TextStorage> storage;
        HeightsKey key;
        LineLayoutCache::Heights heights;
        bool estimating = false;
    };
    std::vector<StashedHeights> stashedHeights;
    QPointer<const TextStorage> storageAlive; // `storage`, while it exists

    void updateOpaquePainting();

    std::shared_ptr<EditorKeyDispatcher> commandDispatcher;
    std::function<bool(QKeyEvent*)> keyInterceptor;
    std::function<void(const QString&)> primarySelectionSink;
    bool showingCompletions = false;
    int wrapColumns = 80;
    std::optional<qsizetype> marker;
    std::optional<QRectF> primaryCursorArea;

    // Colours, the font and its metrics, and the drawing of laid-out pieces.
    TextViewRenderer renderer;
    int tabStopColumns = 4;
    bool fieldLayout = false;
    // Set while the scroll value moves to keep what is shown in place (a
    // height found or an edit above the view): the scroll area hears of the
    // new value, so that later scrolls move the pixels by the scroll alone,
    // but scrollContentsBy moves nothing.
    bool contentsStayInPlace = false;
    QPointF inset {0, 0};
    qreal wrapWidth = 640;
    qreal horizontalOffset = 0;

    // Selection: `selections` in order, the first is the primary one; its
    // anchor is where a shift-extension starts.
    QList<TextRange> selections {TextRange {}};
    QList<TextRange> paintedSelections {TextRange {}};
    qsizetype anchor = 0;
    qsizetype caretPosition = 0;
    std::optional<qreal> goalX;
    std::vector<qsizetype> secondaryCursors;
    // The caret stands at the end of a soft-wrapped row, not at the start of
    // the next row (the same position); set by End, cleared by any other
    // selection change or edit.
    bool caretAtRowEnd = false;
    bool nextCaretAtRowEnd = false;

    // Change bookkeeping between will-change and did-change.
    int changeFirstLine = 0;
    int changeLastLine = 0;
    bool changeStaysInLine = false;
    // The rows (start and length in the piece) of the laid-out piece of a
    // long line an edit inside it is about to change, and where the piece
    // was: the edit repaints the rows it changed alone.
    struct RowBeforeEdit {
        int start;
        int length;
        qreal y;
    };
    struct RowsBeforeEdit {
        int line = -1;
        int index = -1;
        qsizetype start = 0;
        int firstRow = 0; // the rows [firstRow, rowEnd) were shown
        int rowEnd = 0;
        std::vector<RowBeforeEdit> rows;
    };
    // Each piece whose layout holds the edit: the one it is in, and the one
    // before when that one's rows run on over it.
    std::vector<RowsBeforeEdit> rowsBeforeEdit;
    // The band of the rows the edit changed in the layouts that held it
    // (empty when none), or nothing when more than those rows moved.
    std::optional<QRectF> changedRows(int line, const std::vector<RowsBeforeEdit>& before,
        std::pair<int, int> lost, qsizetype offset, qsizetype removed, qsizetype inserted,
        double heightBefore);
    // The content y of the edited line, or in a long line of the edited
    // piece, before the edit.
    double changeTop = 0;

    // The content y of the caret's row as last shown, while the caret is in
    // view: heights found above it move the scroll with them, so that the
    // caret keeps its place on screen (else the row a resize held, see
    // heldRow). Unset, the top of the view is kept. Set when the rows shown
    // are laid out, moved with them, and unset when the caret, the scroll
    // or the text moves.
    std::optional<qreal> caretAnchorTop;
    // The top row a resize put back where it was, while the caret is not
    // shown: held as the caret's row is (see caretAnchorTop) as heights are
    // found, until the scroll, the caret or the text moves.
    std::optional<RowPlace> heldRow;
    // Set when a height found moves rows on screen.
    bool shownRowsShifted = false;

    // Grows whenever a line or piece is laid out anew or a height changes:
    // the visible fragments found at one value hold until it grows.
    quint64 layoutGeneration = 0;
    quint64 madeLayouts = 0;
    struct FragmentsKey {
        const TextStorage* storage = nullptr;
        qreal scroll = -1;
        int viewportHeight = -1;
        quint64 generation = 0;
        bool operator==(const FragmentsKey&) const = default;
    };
    FragmentsKey fragmentsKey;
    std::vector<Fragment> fragments;
    std::optional<TextRange> pendingAttributeRange;

    // Mouse.
    bool selectingWithMouse = false;
    bool selectingWords = false;
    bool primarySelectionScheduled = false;
    TextRange mouseOriginRange;
    QPointF lastMousePoint;
    QBasicTimer autoScrollTimer;

    // Input method.
    QString preeditText;
    int preeditCursor = 0;

    bool editingBegan = false;
    bool lastKeyTyped = false;
    QPointer<EditorDocument> editedDocument;
    std::unique_ptr<TextViewHost> host;
    // Whether the document's text is still being read (input waits for it).
    bool isTextLoading() const;
    // The primary selection's length when the selection last changed: a
    // selection that collapsed repaints in full.
    qsizetype previousSelectionLength = 0;

    // Replaces `range` (clamped) with `text` in the text shown, as one edit
    // of the edited document (with `stepOfItsOwn`, an undo step that no
    // other edit joins), or in the view's own storage; the caret ends after
    // the new text.
    void replaceShownText(TextRange range, const QString& text, bool stepOfItsOwn = false);
    // Whether an insertion is for the host to spread over several places
    // (extra cursors, or selected occurrences of a word).
    bool mayEditSeveralPlaces() const;
};
