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

#include <QAbstractListModel>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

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

    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : int(view.ranking.rows.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid() || size_t(index.row()) >= view.ranking.rows.size())
            return {};
        return QuickOpenFiles::shownPath(view.candidates->urls[view.fileAtRow(size_t(index.row()))]);
    }

    void reload()
    {
        beginResetModel();
        endResetModel();
    }

private:
    const QuickOpenView& view;
};

// One row: the full path, shortened in the middle, 8 points in from both
// sides, in the theme's colours.
class QuickOpenListDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QColor foreground;
    QColor selection;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {option.rect.width(), QuickOpenView::kRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, selection);
        const QFont font = systemFontOfSize(12);
        painter->setFont(font);
        painter->setPen(foreground);
        const QRect textRect = option.rect.adjusted(8, 0, -8, 0);
        const QString text = QFontMetrics(font).elidedText(
            index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, textRect.width());
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text);
        painter->restore();
    }
};

QuickOpenView::QuickOpenView(PreferencesStore& preferences, QWidget* parent)
    : QWidget(parent)
    , queryEditor(makeFieldEditor(preferences, this))
    , queryLabel(new QLabel(QStringLiteral("Open"), this))
    , listView(new QListView(this))
    , model(new QuickOpenListModel(this))
    , itemDelegate(new QuickOpenListDelegate(this))
{
    setPreparedFiles(nullptr);
    auto* queryRow = new QHBoxLayout;
    queryRow->setSpacing(8);
    queryRow->addWidget(queryLabel, 0, Qt::AlignVCenter);
    queryRow->addWidget(queryEditor, 1, Qt::AlignVCenter);

    listView->setModel(model);
    listView->setItemDelegate(itemDelegate);
    listView->setUniformItemSizes(true);
    listView->setSelectionMode(QAbstractItemView::SingleSelection);
    listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView->setFrameShape(QFrame::NoFrame);
    listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The query field keeps the keyboard; a click on a row opens it.
    listView->setFocusPolicy(Qt::NoFocus);
    listView->setFixedHeight(kRowHeight);
    connect(listView, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && size_t(index.row()) < ranking.rows.size() && delegate)
            delegate->openChosenFile(candidates->urls[fileAtRow(size_t(index.row()))]);
    });

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    stack->addLayout(queryRow);
    stack->addWidget(listView);

    addFloatingPanelShadow(this);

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
    observeQueryStorage();
    queryEditor->textView()->setString(QString());
    showAllFiles();
    QWidget::show();
    raise();
}

void QuickOpenView::setFiles(const QList<QUrl>& urls)
{
    QList<QUrl> sorted = urls;
    sortByPath(sorted);
    setSortedFiles(sorted);
}

void QuickOpenView::setSortedFiles(const QList<QUrl>& sorted)
{
    setPreparedFiles(prepareFiles(sorted));
}

std::shared_ptr<const QuickOpenFiles> QuickOpenView::setPreparedFiles(
    std::shared_ptr<const QuickOpenFiles> prepared)
{
    // The rows are indexes into the old list: none is shown until the
    // next filter, which follows at once.
    lastTokens.reset();
    ranking = {};
    model->reload();
    return std::exchange(
        candidates, prepared ? std::move(prepared) : std::make_shared<const QuickOpenFiles>());
}

QList<QUrl> QuickOpenView::files() const
{
    return candidates->urls;
}

QList<QUrl> QuickOpenView::filtered() const
{
    candidates->finishOrdering(ranking);
    QList<QUrl> shown;
    shown.reserve(qsizetype(ranking.rows.size()));
    for (const qsizetype index : ranking.rows)
        shown.append(candidates->urls[index]);
    return shown;
}

void QuickOpenView::filterFiles()
{
    filterQueued = false;
    const QString query = queryEditor->textView()->string().toLower();
    if (query.isEmpty()) {
        showAllFiles();
        return;
    }
    const QStringList tokens = query.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A query that narrows the last one (a key typed at its end, or
    // anywhere in a token, a token added) can only match files the last
    // one matched: only those are tried.
    const bool narrowing = lastTokens && QuickOpenFiles::narrows(*lastTokens, tokens);
    // The files it matches are the same whichever of them are in order.
    QuickOpenFiles::Ranking ranked
        = candidates->ranking(tokens, narrowing ? &ranking.rows : nullptr, kFirstOrderedRows);
    lastTokens = tokens;
    showRows(std::move(ranked));
}

void QuickOpenView::showAllFiles()
{
    // Every file, in path order: the list's own.
    QuickOpenFiles::Ranking all;
    all.rows.resize(size_t(candidates->urls.size()));
    std::iota(all.rows.begin(), all.rows.end(), qsizetype(0));
    all.ordered = all.rows.size();
    lastTokens.reset();
    showRows(std::move(all));
}

void QuickOpenView::showRows(QuickOpenFiles::Ranking newRanking)
{
    ranking = std::move(newRanking);
    model->reload();
    if (!ranking.rows.empty())
        selectRow(0);
    updateListHeight();
}

qsizetype QuickOpenView::fileAtRow(size_t row) const
{
    if (row >= ranking.ordered)
        candidates->finishOrdering(ranking);
    return ranking.rows[row];
}

void QuickOpenView::selectRow(int row)
{
    const QModelIndex index = model->index(row, 0);
    listView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    listView->scrollTo(index);
}

std::optional<int> QuickOpenView::selectedRow() const
{
    const QModelIndexList selected = listView->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return std::nullopt;
    return selected.first().row();
}

void QuickOpenView::updateListHeight()
{
    const int content = int(std::clamp<size_t>(ranking.rows.size(), 1, kMaximumListHeight)) * kRowHeight;
    listView->setFixedHeight(std::min(content, kMaximumListHeight));
    // The panel follows its list; where it stands is the workspace's choice.
    resize(width(), sizeHint().height());
}

void QuickOpenView::focusQueryField()
{
    queryEditor->textView()->setFocus(Qt::OtherFocusReason);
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
    listView->viewport()->update();
    updateListHeight();
    update();
}

bool QuickOpenView::handleQueryKey(QKeyEvent* event)
{
    observeQueryStorage();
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
    const int row = selectedRow().value_or(0);
    if (size_t(row) < ranking.rows.size() && delegate)
        delegate->openChosenFile(candidates->urls[fileAtRow(size_t(row))]);
}

void QuickOpenView::moveSelection(int delta)
{
    if (ranking.rows.empty())
        return;
    const std::optional<int> selected = selectedRow();
    const int target = selected ? std::clamp(*selected + delta, 0, int(ranking.rows.size()) - 1) : 0;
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
    QMetaObject::invokeMethod(this, &QuickOpenView::filterFiles, Qt::QueuedConnection);
}

std::optional<int> QuickOpenView::matchScore(const QUrl& url, const QStringList& tokens)
{
    return QuickOpenEntry(url).score(tokens);
}

bool QuickOpenView::ranksBefore(const QUrl& a, int scoreA, const QUrl& b, int scoreB)
{
    return QuickOpenEntry::ranksBefore(QuickOpenEntry(a), scoreA, QuickOpenEntry(b), scoreB);
}

void QuickOpenView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}
