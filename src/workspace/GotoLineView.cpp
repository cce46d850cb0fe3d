// The "Line:" prompt; see GotoLineView.h.
#include "workspace/GotoLineView.h"

#include "editor/pane/CodeEditorView.h"
#include "editor/view/TollveraTextView.h"
#include "settings/PreferencesStore.h"
#include "workspace/FieldEditorBorder.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>

GotoLineView::GotoLineView(PreferencesStore& preferences, QWidget* parent)
    : QWidget(parent)
    , lineEditor(makeFieldEditor(preferences, this))
    , titleLabel(new QLabel(QStringLiteral("Line:"), this))
{
    // The number field has a fixed width of 120; the label and the field are centred vertically in
    // the margins.
    lineEditor->setFixedWidth(120);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    layout->addWidget(titleLabel, 0, Qt::AlignVCenter);
    layout->addWidget(lineEditor, 0, Qt::AlignVCenter);

    addFloatingPanelShadow(this);

    // A guarded pointer: once the prompt is gone, keys go to the field as usual.
    const QPointer<GotoLineView> view(this);
    lineEditor->textView()->setKeyInterceptor(
        [view](QKeyEvent* event) { return view && view->handleKey(event); });
    applyTheme(preferences);
}

// This hides QWidget::show rather than overriding it, so a call through a QWidget pointer skips
// the raise and the focusing.
void GotoLineView::show()
{
    QWidget::show();
    raise();
    lineEditor->textView()->setFocus(Qt::OtherFocusReason);
    lineEditor->textView()->selectAll();
}

void GotoLineView::applyTheme(PreferencesStore& preferences)
{
    const EditorTheme& theme = preferences.theme;
    applyBarColors(this, {titleLabel}, theme);
    applyFieldEditorTheme(lineEditor, preferences, theme.panelBackground);
    update();
}

bool GotoLineView::handleKey(QKeyEvent* event)
{
    // Any modifier other than the keypad flag leaves the key to the field.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        submit();
        return true;
    case Qt::Key_Escape:
        // Escape is consumed even without a delegate.
        if (delegate)
            delegate->hideGotoLine(this);
        return true;
    default:
        return false;
    }
}

void GotoLineView::submit()
{
    if (const std::optional<qint64> line = parseLineNumber(lineEditor->textView()->string())) {
        if (delegate)
            delegate->goToLine(this, *line);
    }
}

// For example, " +42 " trims to "+42", passes the digit check and gives 42. "-3" passes the check,
// but -3 < 1 gives none. "+" alone or an empty string stops at the size test, and a number too
// large for 64 bits fails toLongLong.
std::optional<qint64> GotoLineView::parseLineNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    qsizetype digitsStart = 0;
    if (trimmed.startsWith(QLatin1Char('+')) || trimmed.startsWith(QLatin1Char('-')))
        digitsStart = 1;
    if (trimmed.size() == digitsStart)
        return std::nullopt;
    for (qsizetype i = digitsStart; i < trimmed.size(); ++i) {
        if (trimmed[i] < QLatin1Char('0') || trimmed[i] > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 number = trimmed.toLongLong(&ok, 10);
    if (!ok || number < 1)
        return std::nullopt;
    return number;
}

// Only a rounded rectangle of radius 8 in the palette's Window colour is filled; applyBarColors
// sets that colour.
void GotoLineView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}
