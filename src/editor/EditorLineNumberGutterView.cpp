// The line-number gutter; see EditorLineNumberGutterView.h.
#include "editor/EditorLineNumberGutterView.h"

#include "editor/GitLineDiff.h"
#include "editor/TextStorage.h"
#include "editor/TollveraTextView.h"
#include "settings/PreferencesStore.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace
{
// The right margin the number box leaves free.
constexpr qreal kNumberMargin = 9;
} // namespace

// The gutter starts with an 11-point font; lineNumberGutterWidth measures with the preferences'
// size instead.
EditorLineNumberGutterView::EditorLineNumberGutterView(QWidget* parent)
    : QWidget(parent)
    , font(gutterFont(11))
{
}

EditorLineNumberGutterView::~EditorLineNumberGutterView() = default;

QFont EditorLineNumberGutterView::gutterFont(qreal pointSize)
{
    // The system's fixed-width font with its weight forced to normal, so every digit has the same
    // advance and numbers line up on the right.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Normal);
    return font;
}

qreal EditorLineNumberGutterView::lineNumberGutterWidth(const PreferencesStore& preferences)
{
    const QFontMetricsF metrics(gutterFont(preferences.editorGutterFontSize));
    // Room for six digits, 4 more and the right margin, rounded up to a whole pixel.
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
    // The starts are only rebuilt on the next lineStarts() call, so several edits before a paint
    // cost a single rebuild.
    isLineCacheDirty = true;
    update();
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
    const QString text = textView->string();
    const QChar* data = text.constData();
    const qsizetype length = text.size();
    // The storage's index knows where lines start; only breaks that are LF,
    // CR or CR LF start a number, so the rare Unicode separators are skipped.
    const TextStorage* storage = textView->textStorage();
    const qsizetype lines = storage ? storage->lineCount() : 0;
    starts.reserve(size_t(lines));
    for (qsizetype line = 1; line < lines; ++line) {
        const qsizetype start = storage->lineStart(line);
        // A start at 0 or past the text reads as a null QChar, which is neither LF nor CR, so that
        // line is skipped.
        const QChar before = start > 0 && start <= length ? data[start - 1] : QChar();
        if (before == u'\n' || before == u'\r')
            starts.push_back(start);
    }
}

void EditorLineNumberGutterView::drawLineNumber(
    QPainter& painter, int number, qreal y, qreal height, const QRect& dirty)
{
    const QFontMetricsF metrics(font);
    const qreal textHeight = std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
    // The number is centred in its row but never placed above the row's top when the row is
    // shorter than the text.
    const qreal top = y + std::max<qreal>((height - textHeight) / 2, 0);
    const QRectF box(0, top, std::max<qreal>(width() - kNumberMargin, 0), textHeight);
    // Numbers outside the repainted area are not drawn, so a small update touches only the rows it
    // needs.
    if (!box.intersects(dirty))
        return;
    painter.drawText(box, Qt::AlignRight | Qt::AlignTop, QString::number(number));
}

void EditorLineNumberGutterView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect dirty = event->rect();
    // Only the dirty rectangle is filled. The edge line sits at width() - 0.5 so that a 1-pixel
    // pen covers exactly the last column.
    painter.fillRect(dirty, backgroundColor);
    QColor edge = textColor;
    edge.setAlphaF(0.18f);
    painter.setPen(QPen(edge, 1));
    painter.drawLine(QPointF(width() - 0.5, 0), QPointF(width() - 0.5, height()));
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
    const std::vector<qsizetype>& lines = lineStarts();
    const int lastLine = int(lines.size());
    int lastDrawn = 0;
    for (const TollveraTextView::Fragment& fragment : textView->visibleFragments()) {
        const int line = lineNumberForLocation(fragment.start, lines);
        // Only the first row of a line matches its start, so wrapped continuation rows get no
        // deletion ticks.
        const bool startsLine = line <= lastLine && lines[size_t(line - 1)] == fragment.start;
        const qreal y = fragment.top - scroll;
        const qreal h = fragment.height;
        if (lineDiff) {
            // Changed lines get a 3-pixel bar on the left, in the added colour or the modified
            // colour.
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
            // Lines deleted after the last line have no following line to mark, so the tick goes
            // at the bottom of the last line's first row.
            if (startsLine && line == lastLine && lineDiff->deletedAfterLines.count(line)) {
                const QRectF tick(0, std::max<qreal>(y + h - 3, 0), 12, 2);
                if (tick.intersects(dirty))
                    painter.fillRect(tick, removedColor);
            }
        }
        // Fragments come in text order, so a number is drawn once, on the
        // first visible row of its line.
        if (line > lastDrawn) {
            // lastDrawn only grows, so each line number is drawn once, on its first visible row.
            lastDrawn = line;
            drawLineNumber(painter, line, y, h, dirty);
        }
    }
}
