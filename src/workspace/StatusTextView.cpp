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
    noticeTimer = new QTimer(this);
    noticeTimer->setSingleShot(true);
    noticeTimer->setInterval(kNoticeMilliseconds);
    connect(noticeTimer, &QTimer::timeout, this, &StatusTextView::endNotice);
}

void StatusTextView::setText(const QString& text)
{
    noticeTimer->stop();
    afterNotice.reset();
    statusText = text;
    update();
}

void StatusTextView::showNotice(const QString& text)
{
    setText(text);
    noticeTimer->start();
}

void StatusTextView::setRoutineText(const QString& text)
{
    if (holdsNotice())
        afterNotice = text;
    else
        setText(text);
}

bool StatusTextView::holdsNotice() const
{
    return noticeTimer->isActive();
}

void StatusTextView::endNotice()
{
    noticeTimer->stop();
    if (std::optional<QString> next = std::exchange(afterNotice, std::nullopt))
        setText(*next);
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

namespace
{

// Where the text names a path: from a word that starts with "/" or "~/" to
// the ": " that follows it (what went wrong there), or to the end. Empty
// when it names none.
std::pair<qsizetype, qsizetype> pathIn(const QString& text)
{
    for (qsizetype at = 0; at < text.size(); ++at) {
        const bool wordStart = at == 0 || text.at(at - 1) == QLatin1Char(' ');
        const bool path = text.at(at) == QLatin1Char('/') || QStringView(text).sliced(at).startsWith(u"~/");
        if (!wordStart || !path)
            continue;
        qsizetype end = text.indexOf(QStringLiteral(": "), at);
        if (end < 0)
            end = text.size();
        return {at, end};
    }
    return {0, 0};
}

// What went wrong, when the text ends with it: what follows its last ": ".
QString reasonIn(const QString& text)
{
    const qsizetype colon = text.lastIndexOf(QStringLiteral(": "));
    return colon < 0 ? QString() : text.mid(colon + 2);
}

} // namespace

QString StatusTextView::displayedText(int width) const
{
    const QFontMetricsF metrics(font());
    if (metrics.horizontalAdvance(statusText) <= width)
        return statusText;
    // The path gives way first: the words around it say what happened.
    const auto [start, end] = pathIn(statusText);
    if (end > start) {
        const QString before = statusText.left(start);
        const QString after = statusText.mid(end);
        const qreal room = width - metrics.horizontalAdvance(before + after);
        const QString path = statusText.mid(start, end - start);
        if (room >= metrics.horizontalAdvance(path.left(1) + QChar(0x2026) + path.right(1)))
            return before + metrics.elidedText(path, Qt::ElideMiddle, room) + after;
    }
    // Losing the beginning would cut into the reason itself: its start says
    // more than its end.
    const QString reason = reasonIn(statusText);
    if (!reason.isEmpty() && metrics.horizontalAdvance(QChar(0x2026) + reason) > width)
        return metrics.elidedText(reason, Qt::ElideRight, width);
    return metrics.elidedText(statusText, Qt::ElideLeft, width);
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
