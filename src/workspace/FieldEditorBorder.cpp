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

constexpr int kShadowBlurRadius = 18;
constexpr int kShadowOffsetY = 4;
constexpr double kShadowOpacity = 0.3;
constexpr int kPanelCornerRadius = 8;
// The blur reaches this far into the shadow from each of its edges before
// it reads a straight edge of the panel alone: inside this margin a row
// (or column) of the shadow is the same all along the edge.
constexpr int kShadowCorner = kShadowBlurRadius + kPanelCornerRadius + kShadowBlurRadius;
// The smallest panel whose shadow has such a row and column between its
// corners: its shadow is the nine-patch any larger panel's is cut from.
constexpr int kPatchPanelSide = 2 * (kPanelCornerRadius + kShadowBlurRadius) + 1;

int shadowBlurs = 0;

// Black where a panel of `panelSize` is, corners rounded, blurred: three
// box blurs across and three down come close to a Gaussian of the blur
// radius. The image is as large as the panel and the blur around it.
QImage blurredShadow(QSize panelSize)
{
    ++shadowBlurs;
    const int width = panelSize.width() + 2 * kShadowBlurRadius;
    const int height = panelSize.height() + 2 * kShadowBlurRadius;
    QImage shape(width, height, QImage::Format_Alpha8);
    shape.fill(0);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(
            QRectF(kShadowBlurRadius, kShadowBlurRadius, panelSize.width(), panelSize.height()),
            kPanelCornerRadius, kPanelCornerRadius);
    }
    std::vector<int> alpha(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uchar* line = shape.constScanLine(y);
        std::copy(line, line + width, alpha.begin() + ptrdiff_t(y) * width);
    }
    const int radius = kShadowBlurRadius / 3;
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

// The shadow of the smallest panel cut into nine pieces, blurred once.
const QImage& shadowPatch()
{
    static const QImage patch = blurredShadow(QSize(kPatchPanelSide, kPatchPanelSide));
    return patch;
}

// Draws the shadow of a panel of `panelSize` with its top left at the
// painter's origin: the patch's corners as they are, the row and the column
// between them stretched along the edges. The middle, under the panel, is
// left out unless `middle`. The blur works on every pixel from its
// neighbours alone, none farther than the blur radius, so each piece is
// the blur of the whole panel to the pixel.
void drawShadowPatch(QPainter& painter, QSize panelSize, bool middle)
{
    const QImage& patch = shadowPatch();
    const int width = panelSize.width() + 2 * kShadowBlurRadius;
    const int height = panelSize.height() + 2 * kShadowBlurRadius;
    const int corner = kShadowCorner;
    const int far = patch.width() - corner; // where the patch's far corners start
    const int spanX = width - 2 * corner;
    const int spanY = height - 2 * corner;
    painter.drawImage(QRect(0, 0, corner, corner), patch, QRect(0, 0, corner, corner));
    painter.drawImage(QRect(width - corner, 0, corner, corner), patch, QRect(far, 0, corner, corner));
    painter.drawImage(QRect(0, height - corner, corner, corner), patch, QRect(0, far, corner, corner));
    painter.drawImage(
        QRect(width - corner, height - corner, corner, corner), patch, QRect(far, far, corner, corner));
    painter.drawImage(QRect(corner, 0, spanX, corner), patch, QRect(corner, 0, 1, corner));
    painter.drawImage(QRect(corner, height - corner, spanX, corner), patch, QRect(corner, far, 1, corner));
    painter.drawImage(QRect(0, corner, corner, spanY), patch, QRect(0, corner, corner, 1));
    painter.drawImage(QRect(width - corner, corner, corner, spanY), patch, QRect(far, corner, corner, 1));
    if (middle)
        painter.drawImage(QRect(corner, corner, spanX, spanY), patch, QRect(corner, corner, 1, 1));
}

bool takesShadowPatch(QSize panelSize)
{
    return panelSize.width() >= kPatchPanelSide && panelSize.height() >= kPatchPanelSide;
}

// The shadow of a floating panel, a widget of its own just beneath the
// panel that follows its place, size and visibility. As the panel's
// graphics effect the shadow had Qt render the whole panel into a pixmap,
// blur it and repaint all beneath it at every change inside the panel (each
// key typed into quick open); here a change inside the panel repaints the
// panel alone, and a new size (a key that changes quick open's list) draws
// the one blurred patch anew, with no blur.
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
        const QSize size = panel->size();
        QPainter painter(this);
        painter.setOpacity(kShadowOpacity);
        if (takesShadowPatch(size)) {
            drawShadowPatch(painter, size, false);
            return;
        }
        // Too small to be cut from the patch: blurred whole, once for
        // each size it takes.
        if (shadowFor != size) {
            shadow = blurredShadow(size);
            shadowFor = size;
        }
        painter.drawImage(0, 0, shadow);
    }

private:
    void follow()
    {
        if (!panel)
            return;
        setGeometry(panel->geometry().adjusted(-kShadowBlurRadius, -kShadowBlurRadius + kShadowOffsetY,
            kShadowBlurRadius, kShadowBlurRadius + kShadowOffsetY));
        setVisible(!panel->isHidden());
        stackUnder(panel);
    }

    QPointer<QWidget> panel;
    QImage shadow;
    QSize shadowFor;
};

} // namespace

int floatingPanelShadowBlurs()
{
    return shadowBlurs;
}

QImage floatingPanelShadowImage(QSize panelSize, bool blurredWhole)
{
    if (blurredWhole || !takesShadowPatch(panelSize))
        return blurredShadow(panelSize);
    QImage image(
        panelSize + QSize(2 * kShadowBlurRadius, 2 * kShadowBlurRadius), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawShadowPatch(painter, panelSize, true);
    return image;
}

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
