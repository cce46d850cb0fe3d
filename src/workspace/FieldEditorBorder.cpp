// Field editors of the workspace's bars; see FieldEditorBorder.h.
#include "workspace/FieldEditorBorder.h"

#include "commands/PaneKeyDispatcher.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/view/TollveraTextView.h"
#include "settings/PreferencesStore.h"

#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <vector>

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

namespace
{

// The shadow of a floating panel, a widget of its own just beneath the
// panel that follows its place, size and visibility. As the panel's
// graphics effect the shadow had Qt render the whole panel into a pixmap,
// blur it and repaint all beneath it at every change inside the panel (each
// key typed into quick open); here it is blurred once for each size the
// panel takes, and a change inside the panel repaints the panel alone.
class FloatingPanelShadow : public QWidget
{
public:
    explicit FloatingPanelShadow(QWidget* panel)
        : QWidget(panel->parentWidget())
        , panel(panel)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        panel->installEventFilter(this);
        follow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == panel) {
            switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::ZOrderChange:
                follow();
                break;
            default:
                break;
            }
        }
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        if (shadowFor != panel->size()) {
            shadow = shadowImage(panel->size());
            shadowFor = panel->size();
        }
        QPainter painter(this);
        painter.setOpacity(kOpacity);
        painter.drawImage(0, 0, shadow);
    }

private:
    static constexpr int kBlurRadius = 18;
    static constexpr int kOffsetY = 4;
    static constexpr double kOpacity = 0.3;
    static constexpr int kCornerRadius = 8;

    void follow()
    {
        if (!panel)
            return;
        setGeometry(panel->geometry().adjusted(
            -kBlurRadius, -kBlurRadius + kOffsetY, kBlurRadius, kBlurRadius + kOffsetY));
        setVisible(!panel->isHidden());
        stackUnder(panel);
    }

    // Black where the panel's rounded rectangle is, blurred: three box blurs
    // across and three down come close to a Gaussian of the blur radius.
    static QImage shadowImage(QSize panelSize)
    {
        const int width = panelSize.width() + 2 * kBlurRadius;
        const int height = panelSize.height() + 2 * kBlurRadius;
        QImage shape(width, height, QImage::Format_Alpha8);
        shape.fill(0);
        {
            QPainter painter(&shape);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::black);
            painter.drawRoundedRect(QRectF(kBlurRadius, kBlurRadius, panelSize.width(), panelSize.height()),
                kCornerRadius, kCornerRadius);
        }
        std::vector<int> alpha(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y) {
            const uchar* line = shape.constScanLine(y);
            std::copy(line, line + width, alpha.begin() + ptrdiff_t(y) * width);
        }
        const int radius = kBlurRadius / 3;
        std::vector<int> scratch(size_t(std::max(width, height)));
        const auto blurLine = [&](int start, int step, int count) {
            // A running sum over 2 * radius + 1 values, the line's ends
            // taken as transparent.
            int sum = 0;
            for (int i = 0; i < std::min(radius, count); ++i)
                sum += alpha[size_t(start + i * step)];
            for (int i = 0; i < count; ++i) {
                if (i + radius < count)
                    sum += alpha[size_t(start + (i + radius) * step)];
                if (i - radius - 1 >= 0)
                    sum -= alpha[size_t(start + (i - radius - 1) * step)];
                scratch[size_t(i)] = sum / (2 * radius + 1);
            }
            for (int i = 0; i < count; ++i)
                alpha[size_t(start + i * step)] = scratch[size_t(i)];
        };
        for (int pass = 0; pass < 3; ++pass) {
            for (int y = 0; y < height; ++y)
                blurLine(y * width, 1, width);
            for (int x = 0; x < width; ++x)
                blurLine(x, width, height);
        }
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                line[x] = qRgba(0, 0, 0, alpha[size_t(y) * size_t(width) + size_t(x)]);
        }
        return image;
    }

    QPointer<QWidget> panel;
    QImage shadow;
    QSize shadowFor;
};

} // namespace

void addFloatingPanelShadow(QWidget* panel)
{
    if (panel->parentWidget())
        new FloatingPanelShadow(panel);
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
