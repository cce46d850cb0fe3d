// The status line; see StatusTextView.h.
#include "workspace/StatusTextView.h"

#include "settings/FontSizes.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

StatusTextView::StatusTextView(QWidget* parent)
    : QWidget(parent)
    , color(palette().color(QPalette::Disabled, QPalette::WindowText))
{
    QFont textFont = fontOfSize(font(), 11);
    textFont.setWeight(QFont::Medium);
    setFont(textFont);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void StatusTextView::setText(const QString& text)
{
    statusText = text;
    update();
}

void StatusTextView::setTextColor(const QColor& textColor)
{
    color = textColor;
    update();
}

QSize StatusTextView::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return {int(std::ceil(metrics.horizontalAdvance(statusText))), int(std::ceil(metrics.height()))};
}

QString StatusTextView::displayedText(int width) const
{
    return QFontMetricsF(font()).elidedText(statusText, Qt::ElideLeft, width);
}

void StatusTextView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color);
    const qreal lineHeight = QFontMetricsF(font()).height();
    const qreal y = std::floor((height() - lineHeight) * 0.5);
    const QRectF line(0, y, width(), std::ceil(lineHeight));
    painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, displayedText(width()));
}
