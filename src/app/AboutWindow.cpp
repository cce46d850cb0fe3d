// The About window; see AboutWindow.h.
#include "app/AboutWindow.h"

#include "settings/FontSizes.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFont>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#ifndef TOLLVERA_VERSION
// Defined empty when the build supplies no version, so the literal below still compiles;
// appVersionText() then treats the empty version as none.
#define TOLLVERA_VERSION ""
#endif
#ifndef TOLLVERA_BUILD_NUMBER
// An empty build number adds no parenthesised part, because the two-argument appVersionText skips
// an empty build number the same as a missing one.
#define TOLLVERA_BUILD_NUMBER ""
#endif

QString appVersionText(const std::optional<QString>& shortVersion, const std::optional<QString>& buildNumber)
{
    // For example, short version "2.3" and build number "41" give "Version 2.3 (41)", and no short
    // version with an empty build number gives "Version 1.0".
    QString text = QStringLiteral("Version ") + shortVersion.value_or(QStringLiteral("1.0"));
    if (buildNumber && !buildNumber->isEmpty())
        text += QStringLiteral(" (") + *buildNumber + QLatin1Char(')');
    return text;
}

QString appVersionText()
{
    // An empty compiled-in version becomes nullopt, so "1.0" is shown rather than "Version " with
    // nothing after it.
    const QString version = QStringLiteral(TOLLVERA_VERSION);
    return appVersionText(version.isEmpty() ? std::nullopt : std::optional<QString>(version),
        QStringLiteral(TOLLVERA_BUILD_NUMBER));
}

QIcon applicationIcon()
{
    const QIcon themed = QIcon::fromTheme(QStringLiteral("tollvera-code"));
    // The drawn pixmap is used only when the theme has no icon of that name.
    return themed.isNull() ? QIcon(applicationIconPixmap()) : themed;
}

QPixmap applicationIconPixmap()
{
    const QIcon themed = QIcon::fromTheme(QStringLiteral("tollvera-code"));
    // A themed icon is also rendered at 128 x 128, so callers get the same size either way.
    if (!themed.isNull())
        return themed.pixmap(128, 128);
    // A rounded tile with a pair of braces, drawn so the program has an icon
    // without an image file.
    QPixmap pixmap(128, 128);
    // The transparent fill keeps the corners outside the rounded tile see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    // An 8-pixel margin on each side of the 128-pixel canvas leaves a 112-pixel tile with corners
    // of radius 24.
    tile.addRoundedRect(QRectF(8, 8, 112, 112), 24, 24);
    painter.fillPath(tile, QColor(0x2b, 0x4c, 0x7e));
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(56);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(0xf2, 0xf2, 0xf2));
    // The text uses the tile's own rectangle, so the braces are centred on the tile.
    painter.drawText(QRectF(8, 8, 112, 112), Qt::AlignCenter, QStringLiteral("{ }"));
    return pixmap;
}

// iconView is created here without a parent and becomes a child of the window when makeContentView
// puts it in the layout.
AboutWindowController::AboutWindowController()
    : iconView(new QLabel)
    , aboutWindow(new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint))
{
    aboutWindow->setWindowTitle(QStringLiteral("About Tollvera Code"));
    aboutWindow->setFixedSize(360, 250);
    auto* layout = new QVBoxLayout(aboutWindow);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makeContentView());
}

AboutWindowController::~AboutWindowController()
{
    // Deleting the top-level window also deletes the content view and iconView, which became its
    // children through the layouts.
    delete aboutWindow;
}

QWidget* AboutWindowController::makeContentView()
{
    auto* root = new QWidget;
    auto* stack = new QVBoxLayout(root);
    stack->setSpacing(10);
    stack->setContentsMargins(32, 0, 32, 12); // centred a little above the middle
    stack->addStretch(1);

    // Scaled contents make any pixmap given to setIcon fill the 112-pixel square, whatever its own
    // size (128 from applicationIconPixmap).
    iconView->setFixedSize(112, 112);
    iconView->setScaledContents(true);
    stack->addWidget(iconView, 0, Qt::AlignHCenter);

    auto* name = new QLabel(QStringLiteral("Tollvera Code"));
    QFont nameFont = fontOfSize(name->font(), 24);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    name->setAlignment(Qt::AlignCenter);
    name->setObjectName(QStringLiteral("aboutName"));
    stack->addWidget(name);

    auto* version = new QLabel(appVersionText());
    version->setFont(fontOfSize(version->font(), 13));
    version->setAlignment(Qt::AlignCenter);
    // The placeholder-text colour makes the version line dimmer than the name above it.
    version->setForegroundRole(QPalette::PlaceholderText);
    version->setObjectName(QStringLiteral("aboutVersion"));
    stack->addWidget(version);
    stack->addStretch(1);
    return root;
}

void AboutWindowController::setIcon(const QPixmap& icon)
{
    iconView->setPixmap(icon);
}

void AboutWindowController::showWindow()
{
    // raise and activateWindow bring a window that is already open to the front and give it focus.
    aboutWindow->show();
    aboutWindow->raise();
    aboutWindow->activateWindow();
}
