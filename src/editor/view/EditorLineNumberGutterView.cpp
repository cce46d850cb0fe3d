// The line-number gutter; see EditorLineNumberGutterView.h.
#include "editor/view/EditorLineNumberGutterView.h"

#include "editor/git/GitLineDiff.h"
#include "editor/view/TollveraTextView.h"
#include "settings/FontSizes.h"
#include "settings/PreferencesStore.h"
#include "text/TextStorage.h"
#include "text/Workers.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <QFontMetricsF>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
// The right margin the number box leaves free.
constexpr qreal kNumberMargin = 9;
} // namespace

EditorLineNumberGutterView::EditorLineNumberGutterView(QWidget* parent)
    : QWidget(parent)
    , font(gutterFont(11))
{
}

EditorLineNumberGutterView::~EditorLineNumberGutterView() = default;

QFont EditorLineNumberGutterView::gutterFont(qreal size)
{
    return monospacedSystemFont(size);
}

qreal EditorLineNumberGutterView::lineNumberGutterWidth(const PreferencesStore& preferences)
{
    const QFontMetricsF metrics(gutterFont(preferences.editorGutterFontSize));
    return std::ceil(metrics.horizontalAdvance(QStringLiteral("999999")) + 4 + kNumberMargin);
}

int EditorLineNumberGutterView::lineNumberForLocation(
    qsizetype location, const std::vector<qsizetype>& lineStarts)
{
    const auto end = std::upper_bound(lineStarts.begin(), lineStarts.end(), location);
    return std::max(1, int(end - lineStarts.begin()));
}

void EditorLineNumberGutterView::setTextView(TollveraTextView* view)
{
    textView = view;
    markLineCacheDirty();
}

void EditorLineNumberGutterView::setLineDiff(std::shared_ptr<const GitLineDiff> diff)
{
    lineDiff = std::move(diff);
    update();
}

void EditorLineNumberGutterView::markLineCacheDirty()
{
    isLineCacheDirty = true;
    // Typing inside a line leaves every number where it was: repaint only
    // when the rows on screen start elsewhere than when last painted.
    if (!separatorsPending() && textView && textView->textStorage() == followedStorage && !paintedRows.empty()
        && visibleRows() == paintedRows)
        return;
    update();
}

std::vector<std::pair<qsizetype, qreal>> EditorLineNumberGutterView::visibleRows()
{
    std::vector<std::pair<qsizetype, qreal>> rows;
    if (!textView)
        return rows;
    const qreal scroll = textView->scrollY();
    for (const TollveraTextView::Fragment& fragment : textView->visibleFragments())
        rows.emplace_back(lineNumberAt(fragment.start).number, fragment.top - scroll);
    return rows;
}

const std::vector<qsizetype>& EditorLineNumberGutterView::lineStarts()
{
    if (isLineCacheDirty)
        rebuildLineStarts();
    return starts;
}

void EditorLineNumberGutterView::rebuildLineStarts()
{
    starts.assign(1, 0);
    isLineCacheDirty = false;
    if (!textView)
        return;
    const TextBlocks& text = textView->textStorage()->text();
    // A CR ends a line after the LF that follows it, in this block or the next.
    bool afterCarriageReturn = false;
    text.forEachTextPiece(0, text.size(), [&](const TextPiece& piece, qsizetype pieceStart) {
        piece.visit([&](auto units) {
            for (qsizetype i = 0; i < units.size(); ++i) {
                const char16_t unit = QChar(units[i]).unicode();
                if (afterCarriageReturn) {
                    afterCarriageReturn = false;
                    if (unit == u'\n') {
                        starts.back() = pieceStart + i + 1;
                        continue;
                    }
                }
                if (unit == u'\n' || unit == u'\r') {
                    starts.push_back(pieceStart + i + 1);
                    afterCarriageReturn = unit == u'\r';
                }
            }
        });
    });
}

namespace
{
bool isSeparator(QChar c)
{
    return c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029);
}

// Appends `offset` plus the position of each separator in `text`: eight
// units at a time while none can be a separator (all are below U+0085).
void appendSeparators(QStringView text, qsizetype offset, std::vector<qsizetype>& out)
{
    const char16_t* data = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = 0;
#ifdef __SSE2__
    const __m128i below = _mm_set1_epi16(0x84);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= size; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(units, below), zero)) == 0xFFFF)
            continue;
        for (qsizetype j = i; j < i + 8; ++j)
            if (isSeparator(QChar(data[j])))
                out.push_back(offset + j);
    }
#endif
    for (; i < size; ++i)
        if (isSeparator(QChar(data[i])))
            out.push_back(offset + i);
}

// The separators of a text, block by block.
std::vector<qsizetype> separatorsOf(const TextBlocks& text)
{
    std::vector<qsizetype> found;
    text.forEachPiece(
        0, text.size(), [&](QStringView piece, qsizetype start) { appendSeparators(piece, start, found); });
    return found;
}

constexpr size_t kFollowedTextLimit = 8;
// A whole new text shown here of at least this many units (e.g. from
// Replace All) has its separators found on a worker thread.
constexpr qsizetype kBackgroundScanLimit = qsizetype(1) << 20;
// How often a paint looks again for separators still being found.
constexpr int kSeparatorWaitMs = 10;
} // namespace

bool EditorLineNumberGutterView::separatorsPending() const
{
    return pendingSeparators.isValid() && !pendingSeparators.isFinished();
}

void EditorLineNumberGutterView::settleSeparators(bool wait)
{
    if (!pendingSeparators.isValid() || (!wait && !pendingSeparators.isFinished()))
        return;
    separators = pendingSeparators.takeResult();
    pendingSeparators = {};
}

void EditorLineNumberGutterView::scanInBackground()
{
    separators.clear();
    if (!followedStorage)
        return;
    pendingSeparators
        = workers::runForFuture([snapshot = followedStorage->text()] { return separatorsOf(snapshot); });
}

void EditorLineNumberGutterView::followStorage()
{
    settleSeparators(false);
    const TextStorage* storage = textView ? textView->textStorage() : nullptr;
    if (storage == followedStorage && storage)
        return;
    if (pendingSeparators.isValid()) {
        // The storage left behind has no separators yet: it is scanned
        // afresh when shown again.
        pendingSeparators = {};
        std::erase_if(followedTexts, [this](FollowedText& followed) {
            if (followed.storage != followedStorage)
                return false;
            disconnect(followed.connection);
            disconnect(followed.changedConnection);
            return true;
        });
    } else if (followedSeparators) {
        *followedSeparators = std::move(separators);
    }
    separators.clear();
    followedSeparators.reset();
    followedStorage = storage;
    std::erase_if(followedTexts, [](const FollowedText& followed) { return !followed.storage; });
    if (!storage)
        return;
    auto found = std::find_if(followedTexts.begin(), followedTexts.end(),
        [storage](const FollowedText& followed) { return followed.storage == storage; });
    if (found == followedTexts.end()) {
        // A text is scanned when its tab is first shown here; from then on
        // its separators follow its edits.
        FollowedText followed {storage, std::make_shared<std::vector<qsizetype>>(), {}, {}};
        *followed.separators = separatorsOf(storage->text());
        followed.connection = connect(storage, &TextStorage::textAboutToChange, this,
            [this, storage, list = followed.separators](TextRange range, const TextBlocks& replacement) {
                if (storage != followedStorage) {
                    storageAboutToChange(*list, range.location, range.length, replacement);
                    return;
                }
                if (pendingSeparators.isValid()) {
                    const bool finished = pendingSeparators.isFinished();
                    if (finished)
                        separators = pendingSeparators.takeResult();
                    pendingSeparators = {};
                    if (!finished) {
                        // The scan is of the text before this edit: the new
                        // text is scanned once changed.
                        scanAfterChange = true;
                        return;
                    }
                }
                if (range.location == 0 && range.length == storage->length()
                    && replacement.size() >= kBackgroundScanLimit) {
                    // The old positions all go; the new ones are found off
                    // the GUI thread and taken when next needed.
                    scanAfterChange = true;
                    return;
                }
                storageAboutToChange(separators, range.location, range.length, replacement);
            });
        followed.changedConnection = connect(storage, &TextStorage::textChanged, this, [this, storage] {
            if (storage != followedStorage || !std::exchange(scanAfterChange, false))
                return;
            scanInBackground();
            update();
        });
        followedTexts.push_back(std::move(followed));
        if (followedTexts.size() > kFollowedTextLimit) {
            disconnect(followedTexts.front().connection);
            disconnect(followedTexts.front().changedConnection);
            followedTexts.erase(followedTexts.begin());
        }
        found = followedTexts.end() - 1;
    }
    followedSeparators = found->separators;
    separators = std::move(*followedSeparators);
}

void EditorLineNumberGutterView::storageAboutToChange(
    std::vector<qsizetype>& separators, qsizetype location, qsizetype removed, const TextBlocks& replacement)
{
    const auto first = std::lower_bound(separators.begin(), separators.end(), location);
    const auto last = std::lower_bound(first, separators.end(), location + removed);
    const qsizetype delta = replacement.size() - removed;
    for (auto it = last; it != separators.end(); ++it)
        *it += delta;
    std::vector<qsizetype> added = separatorsOf(replacement);
    for (qsizetype& position : added)
        position += location;
    const auto at = separators.erase(first, last);
    separators.insert(at, added.begin(), added.end());
}

EditorLineNumberGutterView::LineNumber EditorLineNumberGutterView::lineNumberAt(qsizetype location)
{
    followStorage();
    settleSeparators(true);
    const TextStorage* storage = followedStorage;
    if (!storage)
        return {1, location == 0};
    const qsizetype line = storage->lineForPosition(location);
    // Separators before `location` started storage lines that are not
    // numbered lines.
    const qsizetype before
        = std::lower_bound(separators.begin(), separators.end(), location) - separators.begin();
    const bool atLineStart = storage->lineStart(line) == location;
    const bool afterSeparator = before > 0 && separators[size_t(before - 1)] == location - 1;
    return {int(line + 1 - before), atLineStart && !afterSeparator};
}

void EditorLineNumberGutterView::drawLineNumber(
    QPainter& painter, int number, qreal y, qreal height, const QRect& dirty)
{
    const QFontMetricsF metrics(font);
    const qreal textHeight = std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
    const qreal top = y + std::max<qreal>((height - textHeight) / 2, 0);
    const QRectF box(0, top, std::max<qreal>(width() - kNumberMargin, 0), textHeight);
    if (!box.intersects(dirty))
        return;
    // Numbers are shaped once and kept: a scroll redraws the same few
    // hundred numbers over and over.
    if (numberFont != font) {
        numberTexts.clear();
        numberFont = font;
    }
    if (numberTexts.size() > 8192)
        numberTexts.clear();
    auto found = numberTexts.find(number);
    if (found == numberTexts.end()) {
        QStaticText text(QString::number(number));
        text.setTextFormat(Qt::PlainText);
        text.prepare(QTransform(), font);
        found = numberTexts.insert(number, text);
    }
    const qreal textWidth = found->size().width();
    painter.drawStaticText(QPointF(std::max<qreal>(box.right() - textWidth, 0), box.top()), *found);
}

void EditorLineNumberGutterView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect dirty = event->rect();
    painter.fillRect(dirty, backgroundColor);
    QColor edge = textColor;
    edge.setAlphaF(0.18f);
    if (backgroundColor.alpha() == 255) {
        // The same pixels as the translucent line, blended once: a
        // translucent line the height of the view goes through Qt's
        // threaded span filler and costs more than the numbers.
        QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
        pixel.fill(backgroundColor);
        QPainter(&pixel).fillRect(0, 0, 1, 1, edge);
        painter.fillRect(QRect(width() - 1, 0, 1, height()), pixel.pixelColor(0, 0));
    } else {
        painter.setPen(QPen(edge, 1));
        painter.drawLine(QPointF(width() - 0.5, 0), QPointF(width() - 0.5, height()));
    }
    if (!textView)
        return;

    painter.setFont(font);
    painter.setPen(textColor);
    const qreal scroll = textView->scrollY();
    const QPointF origin = textView->textContainerOrigin();
    if (textView->length() == 0) {
        drawLineNumber(painter, 1, origin.y() - scroll, textView->defaultLineHeight(), dirty);
        return;
    }
    if (separatorsPending()) {
        // The separators of a whole new text are still being found: the
        // numbers come once they are, rather than the window waiting.
        paintedRows.clear();
        QTimer::singleShot(kSeparatorWaitMs, this, qOverload<>(&QWidget::update));
        return;
    }
    followStorage();
    const int lastLine = int(followedStorage->lineCount() - qsizetype(separators.size()));
    int lastDrawn = 0;
    paintedRows.clear();
    for (const TollveraTextView::Fragment& fragment : textView->visibleFragments()) {
        paintedRows.emplace_back(lineNumberAt(fragment.start).number, fragment.top - scroll);
        const LineNumber number = lineNumberAt(fragment.start);
        const int line = number.number;
        const bool startsLine = number.startsLine;
        const qreal y = fragment.top - scroll;
        const qreal h = fragment.height;
        if (lineDiff) {
            const auto changed = lineDiff->changedLines.find(line);
            if (changed != lineDiff->changedLines.end()) {
                const QRectF bar(0, y, 3, h);
                if (bar.intersects(dirty))
                    painter.fillRect(
                        bar, changed->second == GitLineChangeKind::added ? addedColor : modifiedColor);
            }
            if (startsLine && lineDiff->deletedAfterLines.count(line - 1)) {
                const QRectF tick(0, std::max<qreal>(y - 1, 0), 12, 2);
                if (tick.intersects(dirty))
                    painter.fillRect(tick, removedColor);
            }
            if (startsLine && line == lastLine && lineDiff->deletedAfterLines.count(line)) {
                const QRectF tick(0, std::max<qreal>(y + h - 3, 0), 12, 2);
                if (tick.intersects(dirty))
                    painter.fillRect(tick, removedColor);
            }
        }
        // Fragments come in text order, so a number is drawn once, on the
        // first visible row of its line.
        if (line > lastDrawn) {
            lastDrawn = line;
            drawLineNumber(painter, line, y, h, dirty);
        }
    }
}
