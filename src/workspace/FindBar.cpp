// The window's find bar; see FindBar.h.
#include "workspace/FindBar.h"

#include "editor/pane/CodeEditorView.h"
#include "editor/view/TollveraTextView.h"
#include "settings/PreferencesStore.h"
#include "workspace/FieldEditorBorder.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <utility>

namespace
{

// A row is this much higher than its fields.
constexpr int kRowPadding = 2;
// Gap between rows and the bar's insets above, below and at the sides. heightForMode repeats the
// layout's sums with these same constants, so the height a caller reserves stays equal to what the
// layout needs only while both use them.
constexpr int kRowSpacing = 4;
constexpr int kVerticalInset = 6;
constexpr int kHorizontalInset = 10;

// A checkable tool button of fixed width that nothing is connected to. Toggling it starts no
// search; the delegate reads its state through isRegularExpression or isCaseSensitive when it
// acts.
QToolButton* makeToggle(const QString& title, const QString& toolTip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(title);
    button->setToolTip(toolTip);
    button->setCheckable(true);
    // Tab moves between the fields only.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedWidth(34);
    return button;
}

// Auto-default is off and the button never takes focus, so Return stays with the focused field's
// key interceptor, which calls findNext.
QPushButton* makeButton(const QString& title, const QString& toolTip, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setToolTip(toolTip);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    return button;
}

QLabel* makeLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QHBoxLayout* makeRowLayout(QWidget* row)
{
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}

} // namespace

FindBar::FindBar(PreferencesStore& preferences, QWidget* parent)
    : QWidget(parent)
    , queryEditor(makeFieldEditor(preferences, this))
    , replacementEditor(makeFieldEditor(preferences, this))
    , locationEditor(makeFieldEditor(preferences, this))
    , findLabel(makeLabel(QStringLiteral("Find"), this))
    , replaceLabel(makeLabel(QStringLiteral("Replace"), this))
    , locationLabel(makeLabel(QStringLiteral("Location"), this))
    , regexButton(makeToggle(QStringLiteral(".*"), QStringLiteral("Regular Expression"), this))
    , caseButton(makeToggle(QStringLiteral("Aa"), QStringLiteral("Case Sensitive"), this))
    , findButton(makeButton(QStringLiteral("Find"), QStringLiteral("Find the next match"), this))
    , replaceButton(makeButton(
          QStringLiteral("Replace"), QStringLiteral("Replace the selected match and find the next"), this))
    , replaceAllButton(makeButton(QStringLiteral("Replace All"), QStringLiteral("Replace every match"), this))
    , closeButton(new QToolButton(this))
    , replaceRow(new QWidget(this))
    , locationRow(new QWidget(this))
{
    closeButton->setText(QString(QChar(0x2715)));
    closeButton->setToolTip(QStringLiteral("Hide the find bar (Escape)"));
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->setFixedWidth(28);

    // The three labels line up at the width of the longest, "Location".
    const int labelWidth = std::max(
        {findLabel->sizeHint().width(), replaceLabel->sizeHint().width(), locationLabel->sizeHint().width()});
    for (QLabel* label : {findLabel, replaceLabel, locationLabel})
        label->setFixedWidth(labelWidth);
    // The fields get stretch factor 1 in their rows, so they take the spare width; this keeps the
    // query field at least 260 wide when the bar is narrow.
    queryEditor->setMinimumWidth(260);

    // findRow is set here rather than in the member list. It must exist before applyTheme at the
    // end, whose fitRowsToFields sizes all three rows.
    findRow = new QWidget(this);
    QHBoxLayout* findLayout = makeRowLayout(findRow);
    findLayout->addWidget(findLabel);
    findLayout->addWidget(queryEditor, 1);
    for (QWidget* widget : std::initializer_list<QWidget*> {regexButton, caseButton, findButton, closeButton})
        findLayout->addWidget(widget);

    QHBoxLayout* replaceLayout = makeRowLayout(replaceRow);
    replaceLayout->addWidget(replaceLabel);
    replaceLayout->addWidget(replacementEditor, 1);
    replaceLayout->addWidget(replaceButton);
    replaceLayout->addWidget(replaceAllButton);

    QHBoxLayout* locationLayout = makeRowLayout(locationRow);
    locationLayout->addWidget(locationLabel);
    locationLayout->addWidget(locationEditor, 1);

    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(kHorizontalInset, kVerticalInset, kHorizontalInset, kVerticalInset);
    rows->setSpacing(kRowSpacing);
    rows->addWidget(findRow);
    rows->addWidget(replaceRow);
    rows->addWidget(locationRow);
    // Pinned to the top: a taller bar leaves the space below the rows.
    rows->addStretch(1);
    // Only the Find row shows at first, which matches barMode's initial find; setMode shows the
    // others.
    replaceRow->hide();
    locationRow->hide();

    // A guarded pointer to the bar: once the bar is gone, the interceptor returns false and leaves
    // the key to the field.
    const QPointer<FindBar> bar(this);
    for (CodeEditorView* field : {queryEditor, replacementEditor, locationEditor}) {
        field->textView()->setKeyInterceptor(
            [bar](QKeyEvent* event) { return bar && bar->handleFieldKey(event); });
    }
    connect(findButton, &QPushButton::clicked, this, &FindBar::findNext);
    connect(replaceButton, &QPushButton::clicked, this, &FindBar::replaceNext);
    connect(replaceAllButton, &QPushButton::clicked, this, &FindBar::replaceAll);
    connect(closeButton, &QToolButton::clicked, this, &FindBar::dismiss);

    // The bar paints its own background, so the panel colour that applyBarColors gives it shows
    // behind the rows.
    setAutoFillBackground(true);
    applyTheme(preferences);
}

// This changes only which rows and buttons show. The caller must still resize the bar, for example
// to heightForMode(mode).
void FindBar::setMode(FindBarMode mode)
{
    barMode = mode;
    replaceRow->setVisible(mode != FindBarMode::find);
    locationRow->setVisible(mode == FindBarMode::projectFindReplace);
    // Project replace rewrites files only all at once.
    replaceButton->setVisible(mode != FindBarMode::projectFindReplace);
}

// The field's current height plus the padding, for example 24 + 2 = 26. It is only right after
// applyFieldEditorTheme has fitted the field to its font.
int FindBar::rowHeight() const
{
    return queryEditor->height() + kRowPadding;
}

int FindBar::heightForMode(FindBarMode mode) const
{
    // Any mode other than find and findReplace counts as three rows. With a 30-point field,
    // rowHeight is 32 and findReplace gives 2 * 32 + 4 + 12 = 80.
    const int rows = mode == FindBarMode::find ? 1 : mode == FindBarMode::findReplace ? 2 : 3;
    return rows * rowHeight() + (rows - 1) * kRowSpacing + 2 * kVerticalInset;
}

void FindBar::fitRowsToFields()
{
    // Hidden rows are fitted too, so setMode can show them later without a refit.
    for (QWidget* row : {findRow, replaceRow, locationRow})
        row->setFixedHeight(rowHeight());
}

QString FindBar::query() const
{
    return queryEditor->textView()->string();
}

QString FindBar::replacement() const
{
    return replacementEditor->textView()->string();
}

QString FindBar::location() const
{
    return locationEditor->textView()->string();
}

void FindBar::setLocation(const QString& text)
{
    locationEditor->textView()->setString(text);
}

bool FindBar::isRegularExpression() const
{
    return regexButton->isChecked();
}

bool FindBar::isCaseSensitive() const
{
    return caseButton->isChecked();
}

// Selecting all means the next typing replaces the previous query.
void FindBar::focusQueryField()
{
    queryEditor->textView()->setFocus(Qt::OtherFocusReason);
    queryEditor->textView()->selectAll();
}

void FindBar::applyTheme(PreferencesStore& preferences)
{
    const EditorTheme& theme = preferences.theme;
    applyBarColors(this, {findLabel, replaceLabel, locationLabel}, theme);
    // The corners outside each field's border take the bar's own panel colour, so they blend into
    // the bar.
    for (CodeEditorView* field : {queryEditor, replacementEditor, locationEditor})
        applyFieldEditorTheme(field, preferences, theme.panelBackground);
    // This must come after the fields are re-themed, because applyFieldEditorTheme may change
    // their height and the rows follow it.
    fitRowsToFields();
}

bool FindBar::handleFieldKey(QKeyEvent* event)
{
    // The keypad flag is masked, so keypad Enter counts as unmodified. Shift with Return, Ctrl
    // with anything, and similar combinations return false and reach the field.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    // Shift+Tab may arrive as Tab or as Backtab; both move backward.
    if (modifiers == Qt::ShiftModifier) {
        if (key != Qt::Key_Tab && key != Qt::Key_Backtab)
            return false;
        moveFocus(false);
        return true;
    }
    if (modifiers != Qt::NoModifier)
        return false;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return searches in every field; it never replaces.
        findNext();
        return true;
    case Qt::Key_Tab:
        moveFocus(true);
        return true;
    case Qt::Key_Backtab:
        moveFocus(false);
        return true;
    case Qt::Key_Escape:
        dismiss();
        return true;
    default:
        return false;
    }
}

void FindBar::hideOnEscapeIn(TollveraTextView* view)
{
    // Null views and views already listed are ignored. While the bar is hidden the view is only
    // recorded; setVisible installs the filter when the bar shows.
    if (!view || escapeViews.contains(view))
        return;
    escapeViews.append(view);
    if (!isHidden())
        view->installEventFilter(this);
}

void FindBar::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    // show() and hide() both pass through here, so the filter on the editors follows the bar's
    // visibility.
    watchEscapeViews(!isHidden());
}

void FindBar::watchEscapeViews(bool watch)
{
    // Views that were destroyed have become null in their guarded pointers and are dropped first.
    escapeViews.removeAll(nullptr);
    for (TollveraTextView* view : std::as_const(escapeViews)) {
        if (watch)
            view->installEventFilter(this);
        else
            view->removeEventFilter(this);
    }
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    auto* view = qobject_cast<TollveraTextView*>(watched);
    // Only an unmodified Escape in a text view hides the bar. While that view shows completions,
    // Escape is left to it to close the list.
    if (!view || key->key() != Qt::Key_Escape || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier
        || view->isShowingCompletions())
        return false;
    dismiss();
    return true;
}

void FindBar::moveFocus(bool forward)
{
    QList<CodeEditorView*> candidates;
    for (CodeEditorView* field : {queryEditor, replacementEditor, locationEditor}) {
        // A field counts only when its row is not hidden; in mode find only the query field
        // qualifies, and then Tab does nothing.
        if (field->parentWidget() && !field->parentWidget()->isHidden())
            candidates.append(field);
    }
    if (candidates.size() < 2)
        return;
    const QWidget* focused = window()->focusWidget();
    // When focus is in none of the fields, the move counts from the first field.
    qsizetype current = 0;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (candidates[i]->textView() == focused) {
            current = i;
            break;
        }
    }
    // Adding size - 1 steps backward without a negative remainder. With three fields, backward
    // from 0 gives (0 + 2) % 3 = 2 and forward from 2 gives 0.
    const qsizetype next = (current + (forward ? 1 : candidates.size() - 1)) % candidates.size();
    TollveraTextView* target = candidates[next]->textView();
    target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    target->selectAll();
}

// The action slots only forward to the delegate; without one, they do nothing.
void FindBar::findNext()
{
    if (delegate)
        delegate->findBarFindNext(this);
}

void FindBar::replaceNext()
{
    if (delegate)
        delegate->findBarReplaceNext(this);
}

void FindBar::replaceAll()
{
    if (delegate)
        delegate->findBarReplaceAll(this);
}

void FindBar::dismiss()
{
    if (delegate)
        delegate->hideFindBar();
}
