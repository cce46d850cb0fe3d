// Quick open; see QuickOpenView.h.
#include "workspace/QuickOpenView.h"

#include "editor/pane/CodeEditorView.h"
#include "editor/view/TollveraTextView.h"
#include "settings/FontSizes.h"
#include "settings/PreferencesStore.h"
#include "text/TextStorage.h"
#include "workspace/FieldEditorBorder.h"
#include "workspace/ProjectFileEnumeration.h"
#include "workspace/QuickOpenFiles.h"

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <utility>

// Prepares the files on the calling thread. setSortedFiles passes the result to setPreparedFiles;
// anything that prepares on another thread can hand its own list to setPreparedFiles in the same
// way.
std::shared_ptr<const QuickOpenFiles> QuickOpenView::prepareFiles(const QList<QUrl>& sortedURLs)
{
    return QuickOpenFiles::prepare(sortedURLs);
}

// The rows of the list: the view's filtered files.
class QuickOpenListModel : public QAbstractListModel
{
public:
    explicit QuickOpenListModel(QuickOpenView* view)
        : QAbstractListModel(view)
        , view(*view)
    {
    }

    // Only the invisible root has rows. The count is every match of the ranking, not just the rows
    // put in order so far, so the scroll range covers all matches from the start.
    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : int(view.ranking.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // The row check keeps a request from an index made before the last reset from reading past
        // the ranking.
        if (role != Qt::DisplayRole || !index.isValid() || size_t(index.row()) >= view.ranking.size())
            return {};
        // Reading a row past the ones already ordered makes fileAt order the rest, so the first
        // paint or scroll beyond the best rows pays for that sort once.
        return QuickOpenFiles::shownPath(view.candidates->urls[view.fileAtRow(size_t(index.row()))]);
    }

    // The reset calls are protected in the model. The view wraps every change of `ranking` in them
    // so the list view drops its indexes into the old rows.
    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }

private:
    const QuickOpenView& view;
};

// One row: the full path, shortened in the middle, 8 points in from both
// sides, in the theme's colours.
class QuickOpenListDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Set by applyTheme and read at each paint, so a theme change only needs a repaint.
    QColor foreground;
    QColor selection;

    // Every row has the same height and spans the full width, matching the arithmetic layout of
    // QuickOpenListView.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), QuickOpenView::kRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The painter is shared by every row of one paintEvent, so font and pen changes are undone
        // before the next row.
        painter->save();
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, selection);
        const QFont font = systemFontOfSize(12);
        painter->setFont(font);
        painter->setPen(foreground);
        const QRect textRect = option.rect.adjusted(8, 0, -8, 0);
        // Eliding in the middle keeps both the start of the path and the file name at its end
        // visible within the inset width.
        const QString text = QFontMetrics(font).elidedText(
            index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, textRect.width());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
        painter->restore();
    }
};

namespace
{

// The list of rows, laid out by arithmetic alone: row r is kRowHeight high
// at r * kRowHeight. The toolkit's list views lay out (and keep a position
// for) every row at each reset, so a key cost work and memory in proportion
// to its matches; here it costs the rows shown.
class QuickOpenListView : public QAbstractItemView
{
public:
    explicit QuickOpenListView(QWidget* parent)
        : QAbstractItemView(parent)
    {
        // Per-pixel scrolling makes the scroll bar's value a pixel offset. verticalOffset,
        // scrollTo and updateGeometries all rely on that.
        setVerticalScrollMode(ScrollPerPixel);
    }

    QRect visualRect(const QModelIndex& index) const override
    {
        if (!index.isValid() || index.model() != model())
            return {};
        // Row r's top is r * kRowHeight minus the scroll offset. For example, row 3 with the view
        // scrolled by 10 pixels starts at 3 * kRowHeight - 10.
        return {0, index.row() * kRowHeight - verticalOffset(), viewport()->width(), kRowHeight};
    }

    void scrollTo(const QModelIndex& index, ScrollHint hint) override
    {
        if (!index.isValid())
            return;
        // The target value is worked out in content pixels. setValue clamps it to the range set in
        // updateGeometries, so PositionAtTop on one of the last rows stops at the end of the list.
        const int top = index.row() * kRowHeight;
        const int bottom = top + kRowHeight;
        const int height = viewport()->height();
        int value = verticalScrollBar()->value();
        switch (hint) {
        case PositionAtTop:
            value = top;
            break;
        case PositionAtBottom:
            value = bottom - height;
            break;
        case PositionAtCenter:
            // Centring puts half of the viewport's spare height above the row.
            value = top - (height - kRowHeight) / 2;
            break;
        case EnsureVisible:
            // EnsureVisible moves only when the row is cut off: a row above the view is aligned to
            // the top, a row below it to the bottom, and otherwise the value stays.
            if (top < value)
                value = top;
            else if (bottom > value + height)
                value = bottom - height;
            break;
        }
        verticalScrollBar()->setValue(value);
    }

    // Laid out at once: a layout left for later would repaint the rows
    // once more after the frame that shows them, while the field may
    // already show the next key.
    void reset() override
    {
        QAbstractItemView::reset();
        // Forces the delayed layout, which updates the geometries, so the scroll range fits the
        // new row count before the next paint.
        executeDelayedItemsLayout();
    }

    QModelIndex indexAt(const QPoint& point) const override
    {
        // Converts the viewport point to content y. A point left or right of the viewport, above
        // the content or below the last row yields no index, so a click there opens nothing.
        const int y = point.y() + verticalOffset();
        if (!model() || y < 0 || point.x() < 0 || point.x() >= viewport()->width())
            return {};
        const int row = y / kRowHeight;
        return row < rowCount() ? model()->index(row, 0, rootIndex()) : QModelIndex();
    }

protected:
    static constexpr int kRowHeight = QuickOpenView::kRowHeight;

    int rowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }

    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers) override
    {
        const int rows = rowCount();
        if (rows == 0)
            return {};
        // With no current row, current is -1. MoveDown then lands on row 0, and MoveUp gives -2,
        // which is clamped to 0.
        const int current = currentIndex().isValid() ? currentIndex().row() : -1;
        // A page is the number of whole rows the viewport shows, at least one.
        const int page = std::max(1, viewport()->height() / kRowHeight);
        int row = current;
        switch (action) {
        case MoveUp:
        case MovePrevious:
            row = current - 1;
            break;
        case MoveDown:
        case MoveNext:
            row = current + 1;
            break;
        case MovePageUp:
            row = current - page;
            break;
        case MovePageDown:
            row = current + page;
            break;
        case MoveHome:
            row = 0;
            break;
        case MoveEnd:
            row = rows - 1;
            break;
        default:
            break;
        }
        // For example, with 5 rows, current row 3 and a page of 4, MovePageDown gives 7, clamped
        // to row 4.
        return model()->index(std::clamp(row, 0, rows - 1), 0, rootIndex());
    }

    // Rows always span the viewport width, so there is no horizontal offset.
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override { return verticalScrollBar()->value(); }
    bool isIndexHidden(const QModelIndex&) const override { return false; }

    // The rows `area` (viewport coordinates) touches, clamped to the list.
    // None (first after last) in an empty list.
    std::pair<int, int> rowsIn(const QRect& area) const
    {
        // QRect's bottom is inclusive. An area from 0 to kRowHeight - 1 at offset 0 touches row 0
        // alone, not row 1.
        const int last = rowCount() - 1;
        if (last < 0)
            return {0, -1};
        return {std::clamp((area.top() + verticalOffset()) / kRowHeight, 0, last),
            std::clamp((area.bottom() + verticalOffset()) / kRowHeight, 0, last)};
    }

    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override
    {
        // The rectangle is normalised so a drag upwards still gives first before last. An empty
        // list selects nothing.
        const auto [first, last] = rowsIn(rect.normalized());
        if (first > last)
            return;
        selectionModel()->select(
            QItemSelection(model()->index(first, 0, rootIndex()), model()->index(last, 0, rootIndex())),
            flags);
    }

    QRegion visualRegionForSelection(const QItemSelection& selection) const override
    {
        QRegion region;
        for (const QItemSelectionRange& range : selection) {
            // Ranges under another parent are skipped, and each rectangle is clipped to the
            // viewport, so a selection far off screen adds nothing.
            if (range.isValid() && range.parent() == rootIndex())
                region += QRect(0, range.top() * kRowHeight - verticalOffset(), viewport()->width(),
                    (range.bottom() - range.top() + 1) * kRowHeight)
                              .intersected(viewport()->rect());
        }
        return region;
    }

    void updateGeometries() override
    {
        const int height = viewport()->height();
        verticalScrollBar()->setSingleStep(kRowHeight);
        verticalScrollBar()->setPageStep(height);
        // The scroll maximum is the content height minus the viewport height, never below zero.
        // For example, 10 rows in a viewport 4 rows high scroll up to 6 rows' height.
        verticalScrollBar()->setRange(0, std::max(0, rowCount() * kRowHeight - height));
        QAbstractItemView::updateGeometries();
    }

    // Only the rows the dirty area touches are painted, so the cost follows the visible rows
    // rather than the matches.
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(viewport());
        const auto [first, last] = rowsIn(event->rect());
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        // Keeps the base state so Selected and HasFocus from one row are not carried to the next.
        const QStyle::State state = option.state;
        const QModelIndex current = currentIndex();
        for (int row = first; row <= last; ++row) {
            const QModelIndex index = model()->index(row, 0, rootIndex());
            option.rect = visualRect(index);
            option.state = state;
            if (selectionModel()->isSelected(index))
                option.state |= QStyle::State_Selected;
            if (index == current)
                option.state |= QStyle::State_HasFocus;
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
    }
};

} // namespace

QuickOpenView::QuickOpenView(PreferencesStore& preferences, QWidget* parent)
    : QWidget(parent)
    , queryEditor(makeFieldEditor(preferences, this))
    , queryLabel(new QLabel(QStringLiteral("Open"), this))
    , listView(new QuickOpenListView(this))
    , model(new QuickOpenListModel(this))
    , itemDelegate(new QuickOpenListDelegate(this))
{
    // Puts an empty list in `candidates`, so `candidates` is never null. Every later read of
    // `candidates->urls` relies on this.
    setPreparedFiles(nullptr);
    auto* queryRow = new QHBoxLayout;
    queryRow->setSpacing(8);
    queryRow->addWidget(queryLabel, 0, Qt::AlignVCenter);
    queryRow->addWidget(queryEditor, 1, Qt::AlignVCenter);

    listView->setModel(model);
    listView->setItemDelegate(itemDelegate);
    listView->setSelectionMode(QAbstractItemView::SingleSelection);
    listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView->setFrameShape(QFrame::NoFrame);
    listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The query field keeps the keyboard; a click on a row opens it.
    listView->setFocusPolicy(Qt::NoFocus);
    // One row high until the first updateListHeight, which applyTheme runs at the end of
    // construction.
    listView->setFixedHeight(kRowHeight);
    connect(listView, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // The row is checked against the current ranking and the delegate may be unset, so a stale
        // click or an unattached panel does nothing.
        if (index.isValid() && size_t(index.row()) < ranking.size() && delegate)
            delegate->openChosenFile(candidates->urls[fileAtRow(size_t(index.row()))]);
    });

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    stack->addLayout(queryRow);
    stack->addWidget(listView);

    addFloatingPanelShadow(this);

    // The interceptor can outlive the panel. The guarded pointer makes it return false once the
    // panel is gone instead of calling into a destroyed object.
    const QPointer<QuickOpenView> view(this);
    queryEditor->textView()->setKeyInterceptor(
        [view](QKeyEvent* event) { return view && view->handleQueryKey(event); });
    observeQueryStorage();
    applyTheme(preferences);
}

QuickOpenView::~QuickOpenView() = default;

void QuickOpenView::observeQueryStorage()
{
    // The field's storage is its tab's; a tab command run in the field
    // (closing the file) gives it a new one.
    const TextStorage* storage = queryEditor->textView()->textStorage();
    // Reconnects only when the field's storage object has changed. Disconnecting the old one drops
    // its textChanged link, so edits to a storage the field no longer shows never filter.
    if (storage == observedStorage)
        return;
    if (observedStorage)
        disconnect(observedStorage, nullptr, this, nullptr);
    observedStorage = storage;
    connect(storage, &TextStorage::textChanged, this, &QuickOpenView::queryTextDidChange);
}

void QuickOpenView::show(const QList<QUrl>& urls)
{
    setFiles(urls);
    showWithCurrentFiles();
}

void QuickOpenView::showWithCurrentFiles()
{
    // The storage may have been swapped while the panel was hidden, so it is checked again before
    // the field is cleared.
    observeQueryStorage();
    queryEditor->textView()->setString(QString());
    showAllFiles();
    // Qualified because this class's own show(urls) hides the base class's show.
    QWidget::show();
    raise();
}

void QuickOpenView::setFiles(const QList<QUrl>& urls)
{
    QList<QUrl> sorted = urls;
    // Sorts a copy, because QuickOpenFiles::prepare reads the list as already in path order.
    sortByPath(sorted);
    setSortedFiles(sorted);
}

void QuickOpenView::setSortedFiles(const QList<QUrl>& sorted)
{
    setPreparedFiles(prepareFiles(sorted));
}

// Swaps in the new list and returns the previous one.
std::shared_ptr<const QuickOpenFiles> QuickOpenView::setPreparedFiles(
    std::shared_ptr<const QuickOpenFiles> prepared)
{
    // The rows are indexes into the old list: none is shown until the
    // next filter, which follows at once.
    lastTokens.reset();
    model->beginReset();
    ranking.clear();
    model->endReset();
    return std::exchange(
        candidates, prepared ? std::move(prepared) : std::make_shared<const QuickOpenFiles>());
}

QList<QUrl> QuickOpenView::files() const
{
    return candidates->urls;
}

QList<QUrl> QuickOpenView::filtered() const
{
    QList<QUrl> shown;
    shown.reserve(qsizetype(ranking.size()));
    // Reads every row through fileAtRow, so the result follows the shown order and orders any rows
    // not yet sorted.
    for (size_t row = 0; row < ranking.size(); ++row)
        shown.append(candidates->urls[fileAtRow(row)]);
    return shown;
}

void QuickOpenView::filterFiles()
{
    // Cleared first, so an edit made while this filter runs can queue the next one.
    filterQueued = false;
    const QString query = queryEditor->textView()->string().toLower();
    if (query.isEmpty()) {
        showAllFiles();
        return;
    }
    // Splits on spaces and skips empty pieces. For example, "  Foo  bar" becomes the tokens "foo"
    // and "bar".
    const QStringList tokens = query.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A query that narrows the last one (a key typed at its end, or
    // anywhere in a token, a token added) can only match files the last
    // one matched: only those are tried.
    const bool narrowing = lastTokens && QuickOpenFiles::narrows(*lastTokens, tokens);
    // The files it matches are the same whichever of them are in order.
    model->beginReset();
    // Only the best kFirstOrderedRows are sorted now; the rest are sorted when a row past them is
    // first read.
    candidates->rank(tokens, narrowing, kFirstOrderedRows, ranking);
    model->endReset();
    // Stored after ranking, so the next key can check whether it narrows these tokens.
    lastTokens = tokens;
    showRows();
}

void QuickOpenView::showAllFiles()
{
    // Every file, in path order: the list's own.
    model->beginReset();
    candidates->rankEveryFile(ranking);
    model->endReset();
    // An every-file ranking holds no match set to narrow within, so the next query must try every
    // file.
    lastTokens.reset();
    showRows();
}

void QuickOpenView::showRows()
{
    // Selecting row 0 also scrolls it into view, so each new query starts at the top.
    if (ranking.size() > 0)
        selectRow(0);
    updateListHeight();
}

qsizetype QuickOpenView::fileAtRow(size_t row) const
{
    return candidates->fileAt(ranking, row);
}

void QuickOpenView::selectRow(int row)
{
    const QModelIndex index = model->index(row, 0);
    // The current index and the selection move together, so selectedRow and the focus frame
    // painted on the row agree.
    listView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    listView->scrollTo(index);
}

std::optional<int> QuickOpenView::selectedRow() const
{
    const QModelIndexList selected = listView->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return std::nullopt;
    // The list is in single-selection mode, so there is at most one selected index.
    return selected.first().row();
}

void QuickOpenView::updateListHeight()
{
    // The list is at least one row high even with no matches, and its height never exceeds
    // kMaximumListHeight.
    const int content = int(std::clamp<size_t>(ranking.size(), 1, kMaximumListHeight)) * kRowHeight;
    listView->setFixedHeight(std::min(content, kMaximumListHeight));
    // The panel follows its list; where it stands is the workspace's choice.
    resize(width(), sizeHint().height());
}

void QuickOpenView::focusQueryField()
{
    queryEditor->textView()->setFocus(Qt::OtherFocusReason);
    // Selecting all the text lets the next keystroke replace the previous query.
    queryEditor->textView()->selectAll();
}

void QuickOpenView::applyTheme(PreferencesStore& preferences)
{
    const EditorTheme& theme = preferences.theme;
    applyBarColors(this, {queryLabel}, theme);
    QPalette listPalette = listView->palette();
    listPalette.setColor(QPalette::Base, theme.panelBackground);
    listPalette.setColor(QPalette::Window, theme.panelBackground);
    listView->setPalette(listPalette);
    itemDelegate->foreground = theme.foreground;
    itemDelegate->selection = theme.selection;
    applyFieldEditorTheme(queryEditor, preferences, theme.panelBackground);
    // The delegate reads its colours at paint time, so repainting the viewport is enough to apply
    // them.
    listView->viewport()->update();
    updateListHeight();
    update();
}

bool QuickOpenView::handleQueryKey(QKeyEvent* event)
{
    observeQueryStorage();
    // Only unmodified keys are handled here. The keypad flag is ignored, so the keypad's Enter
    // opens a file like Return. Returning false leaves the key to the field.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        openSelectedRow();
        return true;
    case Qt::Key_Escape:
        if (delegate)
            delegate->hideQuickOpen();
        return true;
    case Qt::Key_Down:
        moveSelection(1);
        return true;
    case Qt::Key_Up:
        moveSelection(-1);
        return true;
    default:
        return false;
    }
}

void QuickOpenView::keyPressEvent(QKeyEvent* event)
{
    // Keys the query field leaves alone (Shift-Return, ...) bubble up here;
    // they are not the panel's.
    if (!hasFocus() && !listView->hasFocus()) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        if (delegate)
            delegate->hideQuickOpen();
        return;
    case Qt::Key_Return:
        openSelectedRow();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void QuickOpenView::openSelectedRow()
{
    // With no selection, Return opens the first row. An empty ranking or an unset delegate opens
    // nothing.
    const int row = selectedRow().value_or(0);
    if (size_t(row) < ranking.size() && delegate)
        delegate->openChosenFile(candidates->urls[fileAtRow(size_t(row))]);
}

void QuickOpenView::moveSelection(int delta)
{
    if (ranking.size() == 0)
        return;
    const std::optional<int> selected = selectedRow();
    // The target is clamped to the rows. For example, with 3 rows and row 2 selected, Down stays
    // on row 2; with nothing selected, any move selects row 0.
    const int target = selected ? std::clamp(*selected + delta, 0, int(ranking.size()) - 1) : 0;
    selectRow(target);
}

void QuickOpenView::queryTextDidChange()
{
    // Filtering waits one turn, so that it reads the query as the edit
    // left it; a closed panel does not filter. Edits made before it runs
    // share the one filter: it reads the query as the last of them left
    // it, which is all a filter for each of them would show.
    if (isHidden() || sender() != queryEditor->textView()->textStorage() || filterQueued)
        return;
    filterQueued = true;
    // Queued, so the filter runs after the current event finishes and reads the field's final
    // text.
    QMetaObject::invokeMethod(this, &QuickOpenView::filterFiles, Qt::QueuedConnection);
}

std::optional<int> QuickOpenView::matchScore(const QUrl& url, const QStringList& tokens)
{
    // Builds a fresh QuickOpenEntry for each call: the one-file way of matching, taken one URL at
    // a time.
    return QuickOpenEntry(url).score(tokens);
}

bool QuickOpenView::ranksBefore(const QUrl& a, int scoreA, const QUrl& b, int scoreB)
{
    // Both URLs are read into entries on each call, so this suits comparing a few files, not
    // sorting a whole list.
    return QuickOpenEntry::ranksBefore(QuickOpenEntry(a), scoreA, QuickOpenEntry(b), scoreB);
}

void QuickOpenView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Window));
    // Paints only the panel's rounded background in the window colour, with a radius of 8; the
    // field and list paint themselves above it.
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}
