// The editor's text surface; see TollveraTextView.h.
#include "editor/view/TollveraTextView.h"

#include "editor/document/EditorDocument.h"
#include "editor/view/EditorKeyDispatcher.h"
#include "editor/view/HeldScrollBar.h"
#include "editor/view/PrimarySelectionData.h"
#include "editor/view/TextViewHost.h"
#include "editor/view/TextViewKeys.h"
#include "settings/FontSizes.h"
#include "text/GraphemeClusters.h"
#include "text/TextStorage.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

// Relays the storage's signals to the view; kept apart so the view can
// switch storages by dropping one object.
class TextStorageObserverBridge : public QObject
{
public:
    TextStorageObserverBridge(TollveraTextView* view, const TextStorage* storage)
    {
        connect(storage, &TextStorage::textAboutToChange, this,
            [view](TextRange range, const TextBlocks& replacement) {
                view->storageWillChange(range, replacement);
            });
        connect(storage, &TextStorage::textChanged, this,
            [view](TextRange range, qsizetype inserted) { view->storageDidChange(range, inserted); });
        connect(storage, &TextStorage::attributesChanged, this,
            [view](TextRange range) { view->storageAttributesChanged(range); });
        connect(storage, &TextStorage::batchEnded, this, [view] { view->storageBatchEnded(); });
    }
};

namespace
{

// Layouts kept per view beyond those on screen; bounds memory on long scrolls.
constexpr int kLayoutLimit = 3000;

bool isModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta
        || key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

} // namespace

TollveraTextView::TollveraTextView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    ownStorage = std::make_unique<TextStorage>();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    updateOpaquePainting();
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBar(new HeldScrollBar);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    renderer.setFont(monospacedSystemFont(13));
    setTextStorage(nullptr);
}

TollveraTextView::~TollveraTextView()
{
    // A walk of long-line rows lays out text with the application's fonts:
    // none may go on past the view.
    rowWalks->stopAll();
}

void TollveraTextView::setCommandDispatcher(std::shared_ptr<EditorKeyDispatcher> dispatcher)
{
    commandDispatcher = std::move(dispatcher);
}

void TollveraTextView::setKeyInterceptor(std::function<bool(QKeyEvent*)> interceptor)
{
    keyInterceptor = std::move(interceptor);
}

void TollveraTextView::setPrimarySelectionSink(std::function<void(const QString&)> sink)
{
    primarySelectionSink = std::move(sink);
}

// --- Storage -----------------------------------------------------------------

void TollveraTextView::setTextStorage(TextStorage* newStorage)
{
    setTextStorage(static_cast<const TextStorage*>(newStorage));
    editableStorage = newStorage ? newStorage : ownStorage.get();
}

void TollveraTextView::setTextStorage(const TextStorage* newStorage)
{
    const TextStorage* target = newStorage ? newStorage : ownStorage.get();
    editableStorage = newStorage ? nullptr : ownStorage.get();
    if (target == storage)
        return;
    // The storage shown so far may be gone already (its tab closed).
    if (storageAlive)
        stashHeights();
    observer.reset();
    storage = target;
    storageAlive = target;
    renderer.setTextStorage(storage);
    observer = std::make_unique<TextStorageObserverBridge>(this, storage);
    preeditText.clear();
    pendingAttributeRange.reset();
    const qsizetype end = storage->length();
    const TextRange primary = selections.first().clamped(end);
    selections = {primary};
    anchor = std::clamp<qsizetype>(anchor, 0, end);
    caretPosition = primary.end();
    secondaryCursors.clear();
    if (!updateContainerSize())
        resetLayoutCache();
}

QString TollveraTextView::string() const
{
    return storage->wholeText();
}

qsizetype TollveraTextView::length() const
{
    return storage->length();
}

void TollveraTextView::setString(const QString& text)
{
    if (!storage->text().equals(text))
        replaceShownText({0, storage->length()}, text, true);
    setSelectedRange({storage->length(), 0});
}

int TollveraTextView::lineCount() const
{
    return int(storage->lineCount());
}

qsizetype TollveraTextView::lineStart(int line) const
{
    return storage->lineStart(line);
}

int TollveraTextView::lineForPosition(qsizetype position) const
{
    return int(storage->lineForPosition(position));
}

qsizetype TollveraTextView::lineContentEnd(int line) const
{
    return storage->lineContentRange(line).end();
}

// --- Scrolling ---------------------------------------------------------------

void TollveraTextView::updateScrollBars()
{
    const qreal total = cache.totalHeight() + 2 * inset.y();
    const int page = viewport()->height();
    HeldScrollBar* bar = heldScrollBar();
    bar->setPageStep(page);
    bar->setSingleStep(int(defaultLineHeight()));
    bar->setRangeUpTo(std::max(0, int(std::ceil(total)) - page));
}

qreal TollveraTextView::contentHeight()
{
    return cache.totalHeight() + 2 * inset.y();
}

qreal TollveraTextView::scrollY() const
{
    return verticalScrollBar()->value();
}

void TollveraTextView::setScrollY(qreal y)
{
    verticalScrollBar()->setValue(int(std::lround(y)));
}

void TollveraTextView::scrollContentsBy(int dx, int dy)
{
    if (contentsStayInPlace)
        return;
    caretAnchorTop.reset();
    heldRow.reset();
    // A short scroll moves the pixels already drawn and repaints only the
    // strip that comes into view; Qt blits only for opaque widgets.
    if (dx == 0 && dy != 0 && std::abs(dy) < viewport()->height() / 2
        && viewport()->testAttribute(Qt::WA_OpaquePaintEvent))
        viewport()->scroll(0, dy);
    else
        viewport()->update();
    emit scrolled();
}

HeldScrollBar* TollveraTextView::heldScrollBar() const
{
    return static_cast<HeldScrollBar*>(verticalScrollBar());
}

void TollveraTextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    caretAnchorTop.reset();
    // The viewport has its new size: what it showed is found for the old one.
    std::optional<RowPlace> place;
    if (event->oldSize().isValid() && !fieldLayout) {
        const int oldHeight = viewport()->height() - (event->size().height() - event->oldSize().height());
        place = rowLookedAt(std::max(oldHeight, 0));
    }
    updateContainerSize();
    updateScrollBars();
    // The row looked at stays where it was, whatever the rows now wrap at;
    // the frames after hold it as the heights around it are found.
    heldRow.reset();
    if (place) {
        showRowAt(*place);
        if (!place->caret)
            heldRow = place;
    }
}

std::optional<TollveraTextView::RowPlace> TollveraTextView::rowLookedAt(int viewportHeight)
{
    if (!storage || viewportHeight <= 0)
        return std::nullopt;
    if (const auto caretTop = shownCaretTop(viewportHeight))
        return RowPlace {caretPosition, *caretTop - scrollY(), true};
    const std::vector<Fragment>& rows = shownFragments();
    if (rows.empty())
        return std::nullopt;
    return RowPlace {rows.front().start, rows.front().top - scrollY(), false};
}

void TollveraTextView::showRowAt(const RowPlace& place)
{
    // Finding the row lays out its piece, whose height moves what lies
    // below it: again until it stays.
    constexpr int kPasses = 4;
    for (int pass = 0; pass < kPasses; ++pass) {
        const auto rect = cursorRect(place.at);
        if (!rect)
            return;
        const qreal y = place.caret
            ? std::clamp<qreal>(place.y, 0, std::max<qreal>(viewport()->height() - rect->height(), 0))
            : place.y;
        updateScrollBars();
        const int target = int(std::lround(rect->top() - y));
        if (target == verticalScrollBar()->value())
            return;
        setScrollY(target);
    }
}

// --- Font, colours and field layout --------------------------------------------

void TollveraTextView::setEditorFont(const QFont& font)
{
    renderer.setFont(font);
    updateContainerSize();
    resetLayoutCache();
}

void TollveraTextView::setTextColor(const QColor& color)
{
    renderer.setTextColor(color);
    viewport()->update();
}

void TollveraTextView::setBackgroundColor(const QColor& color)
{
    renderer.setBackgroundColor(color);
    updateOpaquePainting();
    viewport()->update();
}

void TollveraTextView::setSelectionColor(const QColor& color)
{
    renderer.setSelectionColor(color);
    viewport()->update();
}

void TollveraTextView::setCursorColor(const QColor& color)
{
    renderer.setCursorColor(color);
    viewport()->update();
}

void TollveraTextView::setMarkerIndicatorColor(const QColor& color)
{
    renderer.setMarkerIndicatorColor(color);
    viewport()->update();
}

void TollveraTextView::setTabStopColumns(int columns)
{
    tabStopColumns = std::max(columns, 1);
    resetLayoutCache();
}

void TollveraTextView::setFieldLayout(bool on)
{
    fieldLayout = on;
    inset = on ? QPointF(2, 3) : QPointF(0, 0);
    setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (on)
        wrapWidth = 1.0e7;
    resetLayoutCache();
}

void TollveraTextView::updateOpaquePainting()
{
    // paintEvent fills its whole damaged area; with an opaque colour Qt can
    // skip painting the pane's background beneath the viewport first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, renderer.backgroundColor().alpha() == 255);
}

// --- Painting ------------------------------------------------------------------

void TollveraTextView::paintEvent(QPaintEvent* event)
{
    // Pieces laid out to be drawn find their heights, which changes the
    // scroll bar: drawn after the viewport when this frame draws the bar,
    // else with the next frame input brings, never in a frame of its own.
    const HeldScrollBar::Hold hold(*heldScrollBar());
    // Every row shown is laid out before any is drawn: a height found
    // while drawing would move rows already drawn.
    if (!fieldLayout && layOutShownRows()) {
        // Rows outside the damaged area moved: drawn by the next frame.
        if (!event->region().contains(viewport()->rect()))
            shownRowsMoved();
        else
            emit scrolled();
    }
    QPainter painter(viewport());
    const QRect clip = event->rect();
    const QPointF scrolledAtStart(horizontalOffset, scrollY());
    renderer.drawBackground(painter, clip);

    // Content y, without the inset.
    const qreal top = scrollY() - inset.y();
    const qreal bottom = top + viewport()->height();
    const qreal clipTop = top + clip.top();
    const qreal clipBottom = top + clip.bottom() + 1;
    const auto draw = [&](const Piece& piece) {
        const TextViewRenderer::PieceContext context {
            QPointF(inset.x() + piece.left - horizontalOffset, inset.y() + piece.top - scrollY()), selections,
            showsPreedit(piece), fieldLayout ? std::nullopt : std::optional<qreal>(wrapWidth)};
        renderer.drawPiece(painter, piece, context, event->region());
    };
    const int last = lineCount() - 1;
    if (fieldLayout) {
        // Measuring the pieces of a long line may scroll sideways: every
        // line shown is measured before any is drawn.
        for (int line = firstVisibleLine(); line <= last && cache.lineTop(line) < bottom; ++line)
            layOutPiecesInView(line);
    }
    for (int line = firstVisibleLine(); line <= last; ++line) {
        const qreal lineTop = cache.lineTop(line);
        if (lineTop >= std::min(bottom, clipBottom))
            break;
        if (fieldLayout && piecesOf(line)) {
            // A field's long line: only the pieces in the visible width.
            if (lineTop + cache.height(line) <= clipTop)
                continue;
            const auto [first, lastShown] = layOutPiecesInView(line);
            for (int index = first; index <= lastShown; ++index)
                draw(layOutPiece(line, index));
            continue;
        }
        const int pieces = pieceCount(line);
        for (int index = lineTop < top ? pieceIndexAtY(line, top - lineTop) : 0; index < pieces; ++index) {
            if (PiecedLine* pieced = piecesOf(line)) {
                const qreal knownTop = lineTop + pieced->offset(index);
                if (knownTop >= std::min(bottom, clipBottom))
                    break;
                if (knownTop + pieced->extent(index) <= clipTop && pieced->piece(index).layout)
                    continue; // laid out and outside the damaged area
            } else if (lineTop + cache.height(line) <= clipTop && cache.layout(line)) {
                continue;
            }
            const Piece piece = layOutPiece(line, index);
            if (piece.top >= std::min(bottom, clipBottom))
                break;
            draw(piece);
            // Where its rows start holds from now on (see LinePiece::shown).
            if (PiecedLine* pieced = cache.pieced(line))
                pieced->piece(index).shown = true;
        }
    }

    // Carets: the primary one only with an empty selection; secondary ones
    // whenever this view has the focus. Laying a caret's line out may scroll.
    const auto toViewport = [this] { return QPointF(-horizontalOffset, -scrollY()); };
    const bool focused = hasFocus();
    if (focused && selections.size() == 1 && selections.first().isEmpty()) {
        if (const auto rect = cursorRect(caretPosition)) {
            const QRectF area = rect->adjusted(-4, -2, 4, 2);
            // A caret that moved without telling (an edit put it there)
            // leaves its old place to be cleared: by this paint when it lies
            // within it, as it does for a key's own repaint, else by another.
            const auto clearedHere = [&](const QRectF& old) {
                return QPointF(horizontalOffset, scrollY()) == scrolledAtStart
                    && QRegion(contentToViewport(old).toAlignedRect()).subtracted(event->region()).isEmpty();
            };
            if (primaryCursorArea && *primaryCursorArea != area && !clearedHere(*primaryCursorArea))
                updateContentRect(*primaryCursorArea);
            primaryCursorArea = area;
            renderer.drawCaretBar(painter, *rect, toViewport());
        }
    }
    if (focused) {
        for (qsizetype location : secondaryCursors) {
            if (const auto rect = cursorRect(std::clamp<qsizetype>(location, 0, length())))
                renderer.drawCaretBar(painter, *rect, toViewport());
        }
    }
    if (marker) {
        if (const auto rect = cursorRect(*marker))
            renderer.drawMarker(painter, *rect, toViewport());
    }
    cache.evict(kLayoutLimit, firstVisibleLine(), cache.lineAtY(bottom));
    startLayingOutAhead();
}

// --- Selection -------------------------------------------------------------

TextRange TollveraTextView::selectedRange() const
{
    return selections.first();
}

QList<TextRange> TollveraTextView::selectedRanges() const
{
    return selections;
}

void TollveraTextView::setSelectedRange(TextRange range)
{
    range = range.clamped(length());
    selections = {range};
    anchor = range.location;
    caretPosition = range.end();
    goalX.reset();
    selectionDidChange();
}

void TollveraTextView::setSelectedRanges(const QList<TextRange>& ranges)
{
    QList<TextRange> clamped;
    for (const TextRange& range : ranges)
        clamped.append(range.clamped(length()));
    if (clamped.isEmpty())
        clamped.append(TextRange {});
    selections = clamped;
    anchor = clamped.first().location;
    caretPosition = clamped.first().end();
    goalX.reset();
    selectionDidChange();
}

void TollveraTextView::setSecondaryCursorLocations(std::vector<qsizetype> locations)
{
    if (locations == secondaryCursors)
        return;
    secondaryCursors = std::move(locations);
    viewport()->update();
}

void TollveraTextView::setMarkerLocation(std::optional<qsizetype> location)
{
    if (location == marker)
        return;
    for (const auto& old : {marker, location}) {
        if (!old)
            continue;
        if (const auto rect = cursorRect(*old))
            updateContentRect(rect->adjusted(-6, -4, 6, 4));
    }
    marker = location;
}

void TollveraTextView::selectAll()
{
    selections = {TextRange {0, length()}};
    anchor = 0;
    caretPosition = length();
    selectionDidChange();
}

void TollveraTextView::setCaret(qsizetype position, bool extend)
{
    // A click or a move to a column may land inside a character the layout
    // splits (a family joined by zero-width joiners): the caret goes to its
    // nearer edge.
    position = nearestGrapheme(position);
    if (!extend)
        anchor = position;
    caretPosition = position;
    selections = {TextRange {std::min(anchor, position), std::abs(position - anchor)}};
    selectionDidChange();
}

void TollveraTextView::selectionDidChange()
{
    // Shaded ranges and extra cursors repaint in full; a caret that only
    // moved repaints its old and new areas.
    const auto hasRange
        = [](const QList<TextRange>& ranges) { return ranges.size() > 1 || !ranges.first().isEmpty(); };
    const qsizetype selectionLength = selectedRange().length;
    const bool collapsed = previousSelectionLength >= 1 && selectionLength == 0;
    previousSelectionLength = selectionLength;
    if (hasRange(selections) || hasRange(paintedSelections) || collapsed || !secondaryCursors.empty()) {
        viewport()->update();
    } else {
        if (primaryCursorArea)
            updateContentRect(*primaryCursorArea);
        if (const auto rect = cursorRect(selectedRange().location))
            updateContentRect(rect->adjusted(-4, -2, 4, 2));
    }
    paintedSelections = selections;
    caretAnchorTop.reset();
    heldRow.reset();
    caretAtRowEnd = std::exchange(nextCaretAtRowEnd, false);
    QGuiApplication::inputMethod()->update(
        Qt::ImCursorRectangle | Qt::ImCursorPosition | Qt::ImAnchorPosition);
    schedulePrimarySelection();
}

void TollveraTextView::schedulePrimarySelection()
{
    // As in every text field of the platform, the selection the user makes
    // here becomes the primary selection: from the mouse, the keyboard or a
    // command, as long as the view has the keyboard (a selection restored or
    // made for a view in the background takes nothing from other programs).
    // A drag or Shift+arrow changes the selection many times in one turn of
    // the event loop: the text is taken once, at its end.
    if (primarySelectionScheduled || selectedRange().isEmpty())
        return;
    if (!primarySelectionSink && !QGuiApplication::clipboard()->supportsSelection())
        return;
    primarySelectionScheduled = true;
    QTimer::singleShot(0, this, [this] {
        primarySelectionScheduled = false;
        const TextRange range = selectedRange();
        if (range.isEmpty() || !hasFocus())
            return;
        if (primarySelectionSink)
            primarySelectionSink(storage->textIn(range));
        else
            QGuiApplication::clipboard()->setMimeData(new PrimarySelectionData(this), QClipboard::Selection);
    });
}

void TollveraTextView::ensureCaretVisible()
{
    const auto rect = cursorRect(caretPosition);
    if (!rect)
        return;
    scrollRangeToVisible({caretPosition, 0});
}

void TollveraTextView::scrollRangeToVisible(TextRange range)
{
    const auto rect = cursorRect(range.clamped(length()).location);
    if (!rect)
        return;
    const qreal height = viewport()->height();
    if (rect->top() < scrollY())
        setScrollY(rect->top() - inset.y());
    else if (rect->bottom() > scrollY() + height)
        setScrollY(rect->bottom() - height + inset.y());
    if (fieldLayout) {
        const qreal width = viewport()->width();
        if (rect->left() - horizontalOffset > width - 4)
            horizontalOffset = rect->left() - width + 4;
        else if (rect->left() - horizontalOffset < 0)
            horizontalOffset = std::max<qreal>(rect->left() - inset.x() - lineFragmentPadding, 0);
        viewport()->update();
    }
}

// --- Editing -----------------------------------------------------------------

void TollveraTextView::setHost(std::unique_ptr<TextViewHost> newHost)
{
    host = std::move(newHost);
}

bool TollveraTextView::isTextLoading() const
{
    return editedDocument && editedDocument->isLoading();
}

void TollveraTextView::setEditedDocument(EditorDocument* document)
{
    editedDocument = document;
}

void TollveraTextView::replaceShownText(TextRange range, const QString& text, bool stepOfItsOwn)
{
    range = range.clamped(length());
    const auto placeCaret = [this, &text](TextRange replaced) {
        const qsizetype caret = replaced.location + text.size();
        selections = {TextRange {caret, 0}};
        anchor = caret;
        caretPosition = caret;
        goalX.reset();
    };
    if (editedDocument && storage == &editedDocument->textStorage()) {
        EditorDocument::Edit edit(*editedDocument, {selectedRange(), secondaryCursors}, this,
            stepOfItsOwn ? EditorDocument::UndoRecording::stepOfItsOwn
                         : EditorDocument::UndoRecording::fromChanges);
        placeCaret(edit.text().replace(range, text));
        edit.end({selectedRange(), secondaryCursors});
    } else if (editableStorage && storage == editableStorage) {
        placeCaret(editableStorage->replace(range, text));
    }
}

void TollveraTextView::replaceCharacters(TextRange range, const QString& text)
{
    // A document whose text is still being read takes no edits.
    if (isTextLoading())
        return;
    editingBegan = true;
    replaceShownText(range, text);
    selectionDidChange();
    ensureCaretVisible();
}

bool TollveraTextView::mayEditSeveralPlaces() const
{
    return !secondaryCursors.empty()
        || std::any_of(selections.begin(), selections.end(), [](const TextRange& r) { return !r.isEmpty(); });
}

void TollveraTextView::insertText(const QString& text, std::optional<TextRange> replacementRange)
{
    if (host && mayEditSeveralPlaces() && host->insertAtEveryCursor(text, replacementRange))
        return;
    replaceCharacters(replacementRange.value_or(selectedRange()), text);
}

void TollveraTextView::deleteBackward()
{
    const TextRange primary = selectedRange();
    if (!primary.isEmpty()) {
        replaceCharacters(primary, QString());
        return;
    }
    const qsizetype previous = previousGrapheme(caretPosition);
    if (previous < caretPosition)
        replaceCharacters({previous, caretPosition - previous}, QString());
}

void TollveraTextView::deleteForward()
{
    const TextRange primary = selectedRange();
    if (!primary.isEmpty()) {
        replaceCharacters(primary, QString());
        return;
    }
    const qsizetype next = nextGrapheme(caretPosition);
    if (next > caretPosition)
        replaceCharacters({caretPosition, next - caretPosition}, QString());
}

void TollveraTextView::insertNewline()
{
    if (host)
        host->runAction(TextViewHost::Action::newLine);
    else
        insertText(QStringLiteral("\n"));
}

void TollveraTextView::copy()
{
    if (host)
        host->runAction(TextViewHost::Action::copy);
    else
        standardCopy();
}

void TollveraTextView::cut()
{
    if (host)
        host->runAction(TextViewHost::Action::cut);
    else
        standardCut();
}

void TollveraTextView::paste()
{
    if (host)
        host->runAction(TextViewHost::Action::paste);
    else
        standardPaste();
}

void TollveraTextView::standardCopy()
{
    QStringList parts;
    for (const TextRange& range : selections)
        if (!range.isEmpty())
            parts.append(storage->textIn(range));
    if (!parts.isEmpty())
        QGuiApplication::clipboard()->setText(parts.join(QLatin1Char('\n')));
}

void TollveraTextView::standardCut()
{
    if (selectedRange().isEmpty())
        return;
    standardCopy();
    replaceCharacters(selectedRange(), QString());
}

void TollveraTextView::standardPaste()
{
    const QMimeData* kept = host ? host->clipboardForReplayedPaste() : nullptr;
    const QString text = kept ? kept->text() : QGuiApplication::clipboard()->text();
    if (!text.isEmpty())
        insertText(text);
}

// --- Keys --------------------------------------------------------------------

bool TollveraTextView::event(QEvent* event)
{
    // Input first: the frame it brings starts laying out ahead again, and
    // shows the scroll bar as the work ahead left it (a modifier pressed
    // alone brings no frame: the key with it does).
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod) {
        aheadTimer.stop();
        if (event->type() == QEvent::InputMethod || !isModifierKey(static_cast<QKeyEvent*>(event)->key()))
            heldScrollBar()->showHeldChanges();
    }
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool bound = !showingCompletions && commandDispatcher && commandDispatcher->claimsKeyEvent(key);
        if (textviewkeys::claimsBeforeShortcuts(*key) || bound) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TollveraTextView::keyPressEvent(QKeyEvent* event)
{
    if (showingCompletions) {
        standardKeyHandling(event);
        return;
    }
    if (keyInterceptor && keyInterceptor(event))
        return;
    // The text is still being read: the key waits for it.
    if (host && isTextLoading() && host->keepKeyUntilTextArrives(event))
        return;
    if (commandDispatcher && commandDispatcher->handleKeyEvent(event)) {
        const auto chord = commandDispatcher->chordForKeyEvent(event);
        if (chord && *chord != QLatin1String("backspace") && *chord != QLatin1String("tab"))
            lastKeyTyped = false;
        return;
    }
    if (!standardKeyHandling(event)) {
        event->ignore();
        return;
    }
    updateLastActionWasTyping(event);
}

void TollveraTextView::updateLastActionWasTyping(QKeyEvent* event)
{
    const QString text = event->text();
    bool typing = false;
    if (!(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) && !text.isEmpty()) {
        const auto scalars = text.toUcs4();
        // One user-perceived character: one scalar, or a base with marks.
        const bool oneCharacter = graphemes::nextBoundary(QStringView(text), 0) == text.size();
        if (oneCharacter && !scalars.isEmpty()) {
            const char32_t last = scalars.last();
            typing = last == U'_' || QChar::isLetterOrNumber(last) || QChar::isMark(last);
        }
    }
    lastKeyTyped = typing;
}

bool TollveraTextView::standardKeyHandling(QKeyEvent* event)
{
    if (!textviewkeys::takes(*event))
        return false;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return true;
    }
    if (event->matches(QKeySequence::Cut)) {
        cut();
        return true;
    }
    if (event->matches(QKeySequence::Paste)) {
        paste();
        return true;
    }
    if (event->matches(QKeySequence::Undo)) {
        if (host)
            host->runAction(TextViewHost::Action::undo);
        return true;
    }
    if (event->matches(QKeySequence::Redo)) {
        if (host)
            host->runAction(TextViewHost::Action::redo);
        return true;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return true;
    }
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        moveCaret(event);
        return true;
    case Qt::Key_Backspace:
        if (ctrl && selectedRange().isEmpty()) {
            // At the start of the text there is no word to delete.
            const qsizetype start = wordBoundary(caretPosition, false);
            if (start < caretPosition)
                replaceCharacters({start, caretPosition - start}, QString());
        } else {
            deleteBackward();
        }
        return true;
    case Qt::Key_Delete:
        if (ctrl && selectedRange().isEmpty()) {
            // At the end of the text there is no word to delete.
            const qsizetype stop = wordBoundary(caretPosition, true);
            if (stop > caretPosition)
                replaceCharacters({caretPosition, stop - caretPosition}, QString());
        } else {
            deleteForward();
        }
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (fieldLayout)
            return false; // the host's field handles Return
        insertNewline();
        return true;
    case Qt::Key_Tab:
        insertText(QStringLiteral("\t"));
        return true;
    default:
        break;
    }
    insertText(event->text());
    return true;
}
