// The toolbar row; see WorkspaceToolbar.h.
#include "workspace/WorkspaceToolbar.h"

#include "settings/PreferencesStore.h"

#include <QApplication>
#include <QBoxLayout>
#include <QHash>
#include <QPainter>
#include <QStyle>
#include <QToolButton>

#include <functional>

namespace
{

constexpr int kIconSize = 18;

struct SymbolSource {
    const char* themeName; // freedesktop icon name
    QStyle::StandardPixmap fallback; // when the icon theme has none
};

// The symbols of the item table, as the icon theme and the style name them.
const QHash<QString, SymbolSource>& symbolSources()
{
    static const QHash<QString, SymbolSource> sources {
        {QStringLiteral("folder.badge.plus"), {"folder-new", QStyle::SP_FileDialogNewFolder}},
        {QStringLiteral("doc.badge.plus"), {"document-open", QStyle::SP_FileIcon}},
        {QStringLiteral("square.and.arrow.down"), {"document-save", QStyle::SP_DialogSaveButton}},
        {QStringLiteral("bolt"), {"system-run", QStyle::SP_MediaSeekForward}},
        {QStringLiteral("magnifyingglass"), {"edit-find", QStyle::SP_FileDialogContentsView}},
        {QStringLiteral("terminal"), {"utilities-terminal", QStyle::SP_ComputerIcon}},
        {QStringLiteral("rectangle.split.2x1"), {"view-split-left-right", QStyle::SP_TitleBarNormalButton}},
        {QStringLiteral("arrow.right.to.line"), {"go-last", QStyle::SP_MediaSkipForward}},
        {QStringLiteral("globe"), {"face-smile", QStyle::SP_DriveNetIcon}},
        {QStringLiteral("sidebar.left"), {"sidebar-show", QStyle::SP_FileDialogListView}},
        {QStringLiteral("arrow.clockwise"), {"view-refresh", QStyle::SP_BrowserReload}},
    };
    return sources;
}

} // namespace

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
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    // The buttons keep to the left.
    row->addStretch(1);
    setAutoFillBackground(true);
}

void WorkspaceToolbar::rebuildToolbar(const PreferencesStore& preferences)
{
    QPalette barPalette = palette();
    barPalette.setColor(QPalette::Window, preferences.theme.panelBackground);
    setPalette(barPalette);

    for (QToolButton* button : std::as_const(toolbarButtons))
        delete button;
    toolbarButtons.clear();
    QHash<QString, const ToolbarItem*> itemsByID;
    for (const ToolbarItem& item : toolbarItemTable())
        itemsByID.insert(item.id, &item);
    for (const QString& id : preferences.toolbarItems) {
        if (const ToolbarItem* item = itemsByID.value(id)) {
            QToolButton* button = makeToolbarButton(
                item->symbol, item->toolTip, item->action, preferences.theme.toolbarForeground);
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
    const std::function<void(WorkspaceToolbarDelegate&)> send = action;
    connect(button, &QToolButton::clicked, this, [this, send] {
        if (delegate)
            send(*delegate);
    });
    return button;
}

QIcon WorkspaceToolbar::symbolImage(const QString& symbol, const QColor& color)
{
    const auto source = symbolSources().constFind(symbol);
    if (source == symbolSources().constEnd())
        return {};
    // Symbolic icons are drawn to be tinted; coloured ones become silhouettes.
    const QString themeName = QString::fromLatin1(source->themeName);
    QIcon icon = QIcon::fromTheme(themeName + QStringLiteral("-symbolic"));
    if (icon.isNull())
        icon = QIcon::fromTheme(themeName);
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(source->fallback);
    const qreal scale = qApp->devicePixelRatio();
    QPixmap shape = icon.pixmap(QSize(kIconSize, kIconSize), scale);
    if (shape.isNull())
        return {};
    // One colour: keep the symbol's shape, paint it in `color`.
    QPainter painter(&shape);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(shape.rect(), color);
    painter.end();
    return QIcon(shape);
}
