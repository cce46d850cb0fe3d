// Row icons of the project tree; see TreeRowIcons.h.
#include "project/TreeRowIcons.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace
{

// The ratio is never below 2, so even on a 1.0 screen or before an application object exists a 16
// x 14 icon is painted into a 32 x 28 pixmap; on a 3.0 screen it becomes 48 x 42.
qreal iconPixelRatio()
{
    return std::max<qreal>(2.0, qApp ? qApp->devicePixelRatio() : 1.0);
}

// Gives `draw` a transparent pixmap of the icon size times that ratio; with the ratio set on the
// pixmap, `draw` works in logical units on a 16 x 14 rectangle whatever the pixel size.
QIcon drawnIcon(const std::function<void(QPainter&, const QRectF&)>& draw)
{
    const qreal ratio = iconPixelRatio();
    QPixmap pixmap(qRound(kTreeIconWidth * ratio), qRound(kTreeIconHeight * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    draw(painter, QRectF(0, 0, kTreeIconWidth, kTreeIconHeight));
    // Painting is finished before the pixmap goes into the icon.
    painter.end();
    return QIcon(pixmap);
}

// Keyed by the tint's ARGB value, so colours with equal rgba share one icon. Each new tint is
// drawn once and stays in the caller's static hash, which nothing empties.
QIcon cachedSymbol(QHash<QRgb, QIcon>& cache, const QColor& tint,
    const std::function<void(QPainter&, const QRectF&, const QColor&)>& draw)
{
    const auto found = cache.constFind(tint.rgba());
    if (found != cache.cend())
        return *found;
    const QIcon icon = drawnIcon([&](QPainter& painter, const QRectF& rect) { draw(painter, rect, tint); });
    cache.insert(tint.rgba(), icon);
    return icon;
}

} // namespace

// Built on the first call as a function-local static and returned by reference. Every label is two
// characters, and several languages share "{}" with different colours.
const QHash<QString, LanguageBadge>& languageBadgeTable()
{
    static const QHash<QString, LanguageBadge> table {
        {"cpp", {"C+", "#519ABA"}},
        {"python", {"Py", "#4B8BBE"}},
        {"swift", {"Sw", "#F05138"}},
        {"javascript", {"JS", "#E8C64A"}},
        {"json", {"{}", "#F69D50"}},
        {"cson", {"{}", "#C678DD"}},
        {"rust", {"Rs", "#CE7B57"}},
        {"perl", {"Pl", "#51A3C7"}},
        {"html", {"<>", "#E4703A"}},
        {"java", {"Jv", "#E76F00"}},
        {"go", {"Go", "#00ADD8"}},
        {"typescript", {"TS", "#3178C6"}},
        {"shell", {"$_", "#7CB342"}},
        {"css", {"{}", "#42A5F5"}},
        {"markdown", {"Md", "#6C8EBF"}},
        {"csharp", {"C#", "#9B4F96"}},
        {"kotlin", {"Kt", "#7F52FF"}},
        {"sql", {"Sq", "#E38C00"}},
        {"yaml", {"Ym", "#CB4B4B"}},
        {"toml", {"Tm", "#9C6B4E"}},
    };
    return table;
}

// Centres by the label's measured advance and the font's line height: the baseline sits at the box
// top plus half the spare height plus the ascent. Saving and restoring keeps the font and pen from
// leaking to the caller's painter. It returns true in every case.
bool drawLanguageBadge(QPainter& painter, const QString& label, const QColor& color, const QRectF& rect)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(9);
    font.setBold(true);
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(label);
    const qreal height = metrics.height();
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    const QPointF origin(rect.x() + (rect.width() - width) * 0.5,
        rect.y() + (rect.height() - height) * 0.5 + metrics.ascent());
    painter.drawText(origin, label);
    painter.restore();
    return true;
}

// Unlike the symbols this is not cached: each call paints a new pixmap.
QIcon makeLanguageBadgeIcon(const QString& label, const QColor& color)
{
    return drawnIcon(
        [&](QPainter& painter, const QRectF& rect) { drawLanguageBadge(painter, label, color, rect); });
}

QIcon folderSymbolImage(const QColor& tint)
{
    static QHash<QRgb, QIcon> cache;
    return cachedSymbol(cache, tint, [](QPainter& painter, const QRectF& rect, const QColor& color) {
        // A filled folder: a tab on the upper left over a rounded body.
        QPainterPath path;
        const qreal left = rect.left() + 1;
        const qreal top = rect.top() + 2;
        const qreal right = rect.right() - 1;
        const qreal bottom = rect.bottom() - 1;
        path.addRoundedRect(QRectF(left, top, 6, 3), 1, 1);
        path.addRoundedRect(QRectF(left, top + 2, right - left, bottom - top - 2), 1.5, 1.5);
        // In the 16 x 14 box the tab spans y 2 to 5 and the body y 4 to 13, so they overlap for
        // two rows; winding fill keeps that overlap solid, where odd-even fill would cut it out.
        path.setFillRule(Qt::WindingFill);
        painter.fillPath(path, color);
    });
}

QIcon documentSymbolImage(const QColor& tint)
{
    static QHash<QRgb, QIcon> cache;
    return cachedSymbol(cache, tint, [](QPainter& painter, const QRectF& rect, const QColor& color) {
        // A page outline with three text lines.
        const QRectF page(rect.center().x() - 5, rect.top() + 0.5, 10, rect.height() - 1);
        QPen pen(color, 1.1);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(page, 1.5, 1.5);
        for (int line = 0; line < 3; ++line) {
            // The page runs from x 3 to 13 and y 0.5 to 13.5, so the three lines fall at y 4.5, 7
            // and 9.5, each from x 5.5 to 10.5.
            const qreal y = page.top() + 4 + line * 2.5;
            painter.drawLine(QPointF(page.left() + 2.5, y), QPointF(page.right() - 2.5, y));
        }
    });
}
