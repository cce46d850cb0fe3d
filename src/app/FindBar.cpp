// The window's find bar; see FindBar.h.
#include "app/FindBar.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace
{

QToolButton* makeToggle(const QString& title, const QString& toolTip, QWidget* parent)
{
    // The toggle is checkable and takes no focus, so clicking ".*" or "Aa" leaves the caret in the
    // field being typed in.
    auto* button = new QToolButton(parent);
    button->setText(title);
    button->setToolTip(toolTip);
    button->setCheckable(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedWidth(34);
    return button;
}

QPushButton* makeButton(const QString& title, const QString& toolTip, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setToolTip(toolTip);
    // Tab moves between the fields only.
    button->setFocusPolicy(Qt::NoFocus);
    // With auto-default off, Return in a field does not click this button, and eventFilter alone
    // decides what Return does.
    button->setAutoDefault(false);
    return button;
}

QHBoxLayout* makeRowLayout(QWidget* row)
{
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    return layout;
}

} // namespace

FindBar::FindBar(QWidget* parent)
    : QWidget(parent)
    , queryField(new QLineEdit(this))
    , replacementField(new QLineEdit(this))
    , regexButton(makeToggle(QStringLiteral(".*"), QStringLiteral("Regular Expression"), this))
    , caseButton(makeToggle(QStringLiteral("Aa"), QStringLiteral("Case Sensitive"), this))
    , findButton(makeButton(QStringLiteral("Find"), QStringLiteral("Find the next match"), this))
    , replaceButton(makeButton(
          QStringLiteral("Replace"), QStringLiteral("Replace the selected match and find the next"), this))
    , replaceAllButton(makeButton(QStringLiteral("Replace All"), QStringLiteral("Replace every match"), this))
    , closeButton(new QToolButton(this))
    , replaceRow(new QWidget(this))
{
    // The close button is plain text of fixed width and takes no focus, like the other buttons.
    closeButton->setText(QString(QChar(0x2715)));
    closeButton->setToolTip(QStringLiteral("Hide the find bar (Escape)"));
    closeButton->setFocusPolicy(Qt::NoFocus);
    closeButton->setFixedWidth(28);

    auto* findLabel = new QLabel(QStringLiteral("Find"), this);
    // The label is parented to the Replace row, so it hides and shows together with that row.
    auto* replaceLabel = new QLabel(QStringLiteral("Replace"), replaceRow);
    // The two labels line up.
    const int labelWidth = qMax(findLabel->sizeHint().width(), replaceLabel->sizeHint().width());
    for (QLabel* label : {findLabel, replaceLabel}) {
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setFixedWidth(labelWidth);
    }
    // The query field takes the spare width of its row (stretch 1), but never narrows below 260
    // pixels.
    queryField->setMinimumWidth(260);

    auto* findRow = new QWidget(this);
    QHBoxLayout* findLayout = makeRowLayout(findRow);
    findLayout->addWidget(findLabel);
    findLayout->addWidget(queryField, 1);
    for (QWidget* widget : std::initializer_list<QWidget*> {regexButton, caseButton, findButton, closeButton})
        findLayout->addWidget(widget);

    QHBoxLayout* replaceLayout = makeRowLayout(replaceRow);
    replaceLayout->addWidget(replaceLabel);
    replaceLayout->addWidget(replacementField, 1);
    replaceLayout->addWidget(replaceButton);
    replaceLayout->addWidget(replaceAllButton);

    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(10, 6, 10, 6);
    rows->setSpacing(4);
    rows->addWidget(findRow);
    rows->addWidget(replaceRow);
    // The Replace row starts hidden, and showInMode sets its visibility each time the bar is
    // shown.
    replaceRow->hide();

    // The bar filters key presses in both fields, so Return, Tab, Shift+Tab and Escape are handled
    // here before the line edits see them.
    for (QLineEdit* field : {queryField, replacementField})
        field->installEventFilter(this);
    connect(findButton, &QPushButton::clicked, this, &FindBar::findNextRequested);
    connect(replaceButton, &QPushButton::clicked, this, &FindBar::replaceNextRequested);
    connect(replaceAllButton, &QPushButton::clicked, this, &FindBar::replaceAllRequested);
    connect(closeButton, &QToolButton::clicked, this, &FindBar::hideRequested);
}

void FindBar::showInMode(FindBarMode mode)
{
    barMode = mode;
    // Any mode other than find shows the Replace row.
    replaceRow->setVisible(mode != FindBarMode::find);
    show();
    queryField->setFocus();
    // Selecting the previous query lets typing replace it, while Return repeats the search.
    queryField->selectAll();
}

QString FindBar::query() const
{
    return queryField->text();
}

QString FindBar::replacement() const
{
    return replacementField->text();
}

bool FindBar::isRegex() const
{
    return regexButton->isChecked();
}

bool FindBar::isCaseSensitive() const
{
    return caseButton->isChecked();
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is dropped, so keypad Enter counts as plain Enter.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    // Qt reports Shift+Tab as Backtab with Shift held. It must be caught here, because the
    // no-modifier test below would hand it to the field.
    if (modifiers == Qt::ShiftModifier && key->key() == Qt::Key_Backtab) {
        moveFocus(false);
        return true;
    }
    // Any other modified key, such as a menu shortcut, goes on unhandled.
    if (modifiers != Qt::NoModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return searches in every field; it never replaces.
        emit findNextRequested();
        return true;
    case Qt::Key_Tab:
        // Tab is consumed here, so focus cycles between the fields instead of leaving the bar for
        // the editor or buttons.
        moveFocus(true);
        return true;
    case Qt::Key_Escape:
        emit hideRequested();
        return true;
    default:
        return false;
    }
}

void FindBar::moveFocus(bool forward)
{
    QList<QLineEdit*> fields {queryField};
    if (replaceRow->isVisible())
        fields.append(replacementField);
    // With only the Find field visible, Tab and Shift+Tab do nothing, but the filter still
    // consumes them.
    if (fields.size() < 2)
        return;
    // A focus widget outside the list gives -1, which is counted as the Find field.
    const qsizetype current = qMax<qsizetype>(0, fields.indexOf(focusWidget()));
    // Going backward adds size-1 rather than subtracting 1, so the modulo never sees a negative
    // value. With two fields, both directions go from 0 to 1 and from 1 to 0.
    const qsizetype next = (current + (forward ? 1 : fields.size() - 1)) % fields.size();
    fields[next]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    fields[next]->selectAll();
}
