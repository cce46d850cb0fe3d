// Field editors of the workspace's bars; see FieldEditorBorder.h.
#include "workspace/FieldEditorBorder.h"

#include "commands/PaneKeyDispatcher.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/view/TollveraTextView.h"
#include "settings/PreferencesStore.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace
{

constexpr qreal kCornerRadius = 4;
constexpr int kFieldHeight = 24;

QColor halfOpacity(QColor color)
{
    color.setAlphaF(0.5);
    return color;
}

} // namespace

CodeEditorView* makeFieldEditor(PreferencesStore& preferences, QWidget* parent)
{
    auto* field = new CodeEditorView(preferences, true, parent);
    // Key bindings work in a field as in any pane.
    installCommandDispatcher(*field);
    field->setFixedHeight(fieldEditorHeight(field));
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* border = new FieldEditorBorder(field);
    border->borderColor = halfOpacity(preferences.theme.gutter);
    border->outsideColor = preferences.theme.panelBackground;
    return field;
}

int fieldEditorHeight(const CodeEditorView* field)
{
    const TollveraTextView* text = field->textView();
    const qreal needed = text->defaultLineHeight() + 2 * text->textContainerOrigin().y();
    return std::max(kFieldHeight, int(std::ceil(needed)));
}

void applyFieldEditorTheme(CodeEditorView* field, PreferencesStore& preferences, const QColor& outside)
{
    field->applyPreferences(preferences);
    field->setFixedHeight(fieldEditorHeight(field));
    if (auto* border = field->findChild<FieldEditorBorder*>(QString(), Qt::FindDirectChildrenOnly)) {
        border->borderColor = halfOpacity(preferences.theme.gutter);
        border->outsideColor = outside;
        border->update();
    }
}

void applyBarColors(QWidget* bar, std::initializer_list<QLabel*> labels, const EditorTheme& theme)
{
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, theme.panelBackground);
    barPalette.setColor(QPalette::WindowText, theme.foreground);
    bar->setPalette(barPalette);
    for (QLabel* label : labels) {
        QPalette labelPalette = label->palette();
        labelPalette.setColor(QPalette::WindowText, theme.foreground);
        label->setPalette(labelPalette);
    }
}

void addFloatingPanelShadow(QWidget* panel)
{
    auto* shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setColor(QColor(0, 0, 0, 77));
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 4);
    panel->setGraphicsEffect(shadow);
}

FieldEditorBorder::FieldEditorBorder(QWidget* field)
    : QWidget(field)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(field->rect());
    field->installEventFilter(this);
    raise();
}

bool FieldEditorBorder::eventFilter(QObject* watched, QEvent* event)
{
    // Stay on top of the text view and as large as the field.
    if (watched == parentWidget()
        && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
        setGeometry(parentWidget()->rect());
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

void FieldEditorBorder::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath rounded;
    rounded.addRoundedRect(outline, kCornerRadius, kCornerRadius);
    QPainterPath corners;
    corners.addRect(rect());
    painter.fillPath(corners.subtracted(rounded), outsideColor);
    painter.setPen(QPen(borderColor, 1));
    painter.drawPath(rounded);
}
