// The toolbar row; see WorkspaceToolbar.h.
#include "workspace/WorkspaceToolbar.h"

#include "settings/PreferencesStore.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <functional>

namespace
{

// Side of every toolbar icon in logical points; symbolImage makes the pixmap this size times the
// device pixel ratio, so the glyph coordinates below stay on an 18-point square.
constexpr int kIconSize = 18;

using GlyphPainter = void (*)(QPainter&);

// A small cross reaching 3 points each way from `centre`; at {14, 14} it spans 11 to 17 on both
// axes, the lower right corner that the folder and page outlines leave open.
void drawPlus(QPainter& p, QPointF centre)
{
    p.drawLine(centre + QPointF(-3, 0), centre + QPointF(3, 0));
    p.drawLine(centre + QPointF(0, -3), centre + QPointF(0, 3));
}

// The shaft runs from `tip` towards `back`; each side is a copy cut to 4 points and turned 40
// degrees either way, so both strokes spread back from the tip. For tip {9, 12} and back {9, 1.5}
// the shaft points up and the sides go up-left and up-right: an arrow pointing down.
void drawArrowHead(QPainter& p, QPointF tip, QPointF back)
{
    const QLineF shaft(tip, back);
    for (qreal turn : {-40.0, 40.0}) {
        QLineF side = shaft;
        side.setLength(4);
        side.setAngle(shaft.angle() + turn);
        p.drawLine(side);
    }
}

// Line drawings of the table's symbols on an 18-point square, for systems
// whose icon theme has no symbolic icon for them.
const QHash<QString, std::pair<const char*, GlyphPainter>>& symbolGlyphs()
{
    // Built once, on the first call. Each symbol name maps to a theme icon base name and its
    // fallback painter; an empty theme name, as for "bolt" and "globe", means the painter always
    // draws it.
    static const QHash<QString, std::pair<const char*, GlyphPainter>> glyphs {
        {QStringLiteral("folder.badge.plus"),
            {"folder-new",
                [](QPainter& p) {
                    // The outline stops at {15.5, 9} and restarts at {10, 14.5}, leaving the gap
                    // where the plus at {14, 14} goes.
                    QPainterPath folder;
                    folder.moveTo(1.5, 14.5);
                    folder.lineTo(1.5, 3.5);
                    folder.lineTo(6.5, 3.5);
                    folder.lineTo(8, 5.5);
                    folder.lineTo(15.5, 5.5);
                    folder.lineTo(15.5, 9);
                    folder.moveTo(10, 14.5);
                    folder.lineTo(1.5, 14.5);
                    p.drawPath(folder);
                    drawPlus(p, {14, 14});
                }}},
        {QStringLiteral("doc.badge.plus"),
            {"document-new",
                [](QPainter& p) {
                    // As with the folder, the page edge ends at {9, 16.5} and {13.5, 9.5}, short
                    // of the plus.
                    QPainterPath page;
                    page.moveTo(9, 16.5);
                    page.lineTo(3.5, 16.5);
                    page.lineTo(3.5, 1.5);
                    page.lineTo(10, 1.5);
                    page.lineTo(13.5, 5);
                    page.lineTo(13.5, 9.5);
                    p.drawPath(page);
                    drawPlus(p, {14, 14});
                }}},
        {QStringLiteral("square.and.arrow.down"),
            {"document-save",
                [](QPainter& p) {
                    // The tray is open at the top between x 5.5 and 12.5, where the arrow comes
                    // down into it.
                    p.drawPolyline(QPolygonF(
                        {{5.5, 7.5}, {2.5, 7.5}, {2.5, 16.5}, {15.5, 16.5}, {15.5, 7.5}, {12.5, 7.5}}));
                    p.drawLine(QPointF(9, 1.5), QPointF(9, 12));
                    drawArrowHead(p, {9, 12}, {9, 1.5});
                }}},
        {QStringLiteral("bolt"),
            {"",
                [](QPainter& p) {
                    p.drawPolygon(
                        QPolygonF({{10.5, 1.5}, {3.5, 10}, {8.5, 10}, {7.5, 16.5}, {14.5, 8}, {9.5, 8}}));
                }}},
        {QStringLiteral("magnifyingglass"),
            {"edit-find",
                [](QPainter& p) {
                    // The handle starts near where the diagonal from the lens centre leaves its
                    // radius-5 rim (about 11.0).
                    p.drawEllipse(QPointF(7.5, 7.5), 5, 5);
                    p.drawLine(QPointF(11.2, 11.2), QPointF(16, 16));
                }}},
        {QStringLiteral("terminal"),
            {"utilities-terminal",
                [](QPainter& p) {
                    p.drawRoundedRect(QRectF(1.5, 2.5, 15, 13), 2, 2);
                    p.drawPolyline(QPolygonF({{4.5, 6.5}, {7, 9}, {4.5, 11.5}}));
                    p.drawLine(QPointF(8.5, 12), QPointF(12.5, 12));
                }}},
        {QStringLiteral("rectangle.split.2x1"),
            {"view-dual",
                [](QPainter& p) {
                    p.drawRoundedRect(QRectF(1.5, 3.5, 15, 11), 2, 2);
                    p.drawLine(QPointF(9, 3.5), QPointF(9, 14.5));
                }}},
        {QStringLiteral("arrow.right.to.line"),
            {"go-last",
                [](QPainter& p) {
                    p.drawLine(QPointF(2, 9), QPointF(12, 9));
                    drawArrowHead(p, {12, 9}, {2, 9});
                    p.drawLine(QPointF(15.5, 3.5), QPointF(15.5, 14.5));
                }}},
        {QStringLiteral("globe"),
            {"",
                [](QPainter& p) {
                    p.drawEllipse(QPointF(9, 9), 7, 7);
                    // A narrow ellipse, 3 wide and 7 high, stands for the meridian inside the
                    // 7-radius outline.
                    p.drawEllipse(QPointF(9, 9), 3, 7);
                    p.drawLine(QPointF(2, 9), QPointF(16, 9));
                }}},
        {QStringLiteral("sidebar.left"),
            {"sidebar-show",
                [](QPainter& p) {
                    p.drawRoundedRect(QRectF(1.5, 3.5, 15, 11), 2, 2);
                    // The divider at x 6.5 sets off the left strip that stands for the sidebar.
                    p.drawLine(QPointF(6.5, 3.5), QPointF(6.5, 14.5));
                }}},
        {QStringLiteral("arrow.clockwise"),
            {"view-refresh",
                [](QPainter& p) {
                    // Open at the upper right; the head at the top points on clockwise.
                    p.drawArc(QRectF(2.5, 2.5, 13, 13), 90 * 16, 300 * 16);
                    // The arc starts at the top, {9, 2.5}; this tip sits just past it, pointing
                    // right, which is clockwise on that side of the circle.
                    drawArrowHead(p, {10, 2.5}, {6, 2.5});
                }}},
    };
    return glyphs;
}

} // namespace

// Built once and never changed, so pointers to its rows, such as those rebuildToolbar keeps, stay
// valid. Each action is a pointer to a member of the delegate, called on whatever delegate is set
// at click time.
const std::vector<ToolbarItem>& toolbarItemTable()
{
    using D = WorkspaceToolbarDelegate;
    static const std::vector<ToolbarItem> table {
        {QStringLiteral("openFolder"), QStringLiteral("folder.badge.plus"), QStringLiteral("Open Folder"),
            &D::openFolderAction},
        {QStringLiteral("openFile"), QStringLiteral("doc.badge.plus"), QStringLiteral("Open File"),
            &D::openFileAction},
        {QStringLiteral("save"), QStringLiteral("square.and.arrow.down"), QStringLiteral("Save"),
            &D::saveAction},
        {QStringLiteral("quickOpen"), QStringLiteral("bolt"), QStringLiteral("Quick Open"),
            &D::quickOpenAction},
        {QStringLiteral("find"), QStringLiteral("magnifyingglass"), QStringLiteral("Find/Replace"),
            &D::findAction},
        {QStringLiteral("terminal"), QStringLiteral("terminal"), QStringLiteral("Toggle Terminal"),
            &D::terminalAction},
        {QStringLiteral("newView"), QStringLiteral("rectangle.split.2x1"), QStringLiteral("New View of File"),
            &D::newViewAction},
        {QStringLiteral("goto"), QStringLiteral("arrow.right.to.line"), QStringLiteral("Go to Line"),
            &D::gotoAction},
        {QStringLiteral("emoji"), QStringLiteral("globe"), QStringLiteral("Emoji & Symbols"),
            &D::emojiAction},
        {QStringLiteral("toggleTree"), QStringLiteral("sidebar.left"), QStringLiteral("Toggle Tree"),
            &D::toggleTreeAction},
        {QStringLiteral("refreshTree"), QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh Tree"),
            &D::refreshTreeAction},
    };
    return table;
}

WorkspaceToolbar::WorkspaceToolbar(QWidget* parent)
    : QWidget(parent)
    , row(new QHBoxLayout(this))
{
    // These margins are the row's defaults; the workspace sets the left inset again on each
    // layout.
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    // The buttons keep to the left.
    row->addStretch(1);
    // Without this the Window colour that rebuildToolbar puts in the palette would not be painted
    // behind the buttons.
    setAutoFillBackground(true);
}

void WorkspaceToolbar::rebuildToolbar(const PreferencesStore& preferences)
{
    QPalette barPalette = palette();
    barPalette.setColor(QPalette::Window, preferences.theme.panelBackground);
    setPalette(barPalette);

    // Deleting a button also takes it out of the row layout; the trailing stretch stays.
    for (QToolButton* button : std::as_const(toolbarButtons))
        delete button;
    toolbarButtons.clear();
    QHash<QString, const ToolbarItem*> itemsByID;
    for (const ToolbarItem& item : toolbarItemTable())
        itemsByID.insert(item.id, &item);
    for (const QString& id : preferences.toolbarItems) {
        // An unknown id finds no row (the hash gives nullptr) and is skipped; a repeated id gets a
        // button of its own.
        if (const ToolbarItem* item = itemsByID.value(id)) {
            QToolButton* button = makeToolbarButton(
                item->symbol, item->toolTip, item->action, preferences.theme.toolbarForeground);
            // Inserting at the count of buttons placed so far keeps them in the setting's order
            // and before the stretch: with two buttons placed, the third goes at index 2 and the
            // stretch moves to 3.
            row->insertWidget(int(toolbarButtons.size()), button, 0, Qt::AlignVCenter);
            toolbarButtons.append(button);
        }
    }
}

QToolButton* WorkspaceToolbar::makeToolbarButton(
    const QString& symbol, const QString& toolTip, ToolbarAction action, const QColor& color)
{
    auto* button = new QToolButton(this);
    button->setIcon(symbolImage(symbol, color));
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setAccessibleName(toolTip);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(32, 28);
    // The std::function calls the pointer-to-member on the delegate it is given.
    const std::function<void(WorkspaceToolbarDelegate&)> send = action;
    connect(button, &QToolButton::clicked, this, [this, send] {
        // The delegate is read at each click, so a click after it was cleared does nothing.
        if (delegate)
            send(*delegate);
    });
    return button;
}

QIcon WorkspaceToolbar::symbolImage(const QString& symbol, const QColor& color)
{
    // An unknown symbol returns a null icon before any pixmap is made.
    const auto glyph = symbolGlyphs().constFind(symbol);
    if (glyph == symbolGlyphs().constEnd())
        return {};
    // The application-wide ratio is used, not that of the screen the window is on.
    const qreal scale = qGuiApp->devicePixelRatio();
    // The desktop's symbolic icon when it has one: drawn to be tinted.
    const QString themeName = QString::fromLatin1(glyph->first);
    // The theme is asked for the "-symbolic" variant, e.g. "edit-find-symbolic".
    const QIcon themed
        = themeName.isEmpty() ? QIcon() : QIcon::fromTheme(themeName + QStringLiteral("-symbolic"));
    QPixmap shape = themed.isNull() ? QPixmap() : themed.pixmap(QSize(kIconSize, kIconSize), scale);
    // Fallback when the theme has no such icon: at a ratio of 2 the pixmap is 36 by 36 pixels but
    // paints in 18-point coordinates. Only its alpha matters, so black is enough; the fill below
    // recolours it.
    if (shape.isNull()) {
        shape = QPixmap(QSize(kIconSize, kIconSize) * scale);
        shape.setDevicePixelRatio(scale);
        shape.fill(Qt::transparent);
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        glyph->second(painter);
    }
    // One colour: keep the symbol's shape, paint it in `color`.
    QPainter painter(&shape);
    // SourceIn keeps the pixmap's alpha and replaces its colour: the symbol's coverage takes
    // `color`, transparent pixels stay transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The rectangle is in logical units: 36 pixels at a ratio of 2 give 18, the whole pixmap.
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(shape.size()) / shape.devicePixelRatio()), color);
    // The painter must end before the icon takes the pixmap.
    painter.end();
    return QIcon(shape);
}
