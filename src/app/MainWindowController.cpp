// The main window controller; see MainWindowController.h.
#include "app/MainWindowController.h"

#include "editor/document/DocumentFile.h"
#include "editor/pane/CodeEditorView.h"
#include "settings/FontSizes.h"
#include "settings/PreferencesStore.h"
#include "settings/UserDefaults.h"
#include "workspace/FindBar.h"
#include "workspace/FrameWorkArea.h"
#include "workspace/WorkspaceViewController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{

constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 820;
constexpr int kMinimumWidth = 860;
constexpr int kMinimumHeight = 560;
constexpr int kLabelInset = 12; // from the band's right edge and from the menus

} // namespace

ClickThroughLabel::ClickThroughLabel(QWidget* parent)
    : QLabel(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setForegroundRole(QPalette::PlaceholderText);
    setFont(fontOfSize(font(), 11));
}

QSize ClickThroughLabel::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(text()) + 2, fontMetrics().height());
}

QSize ClickThroughLabel::minimumSizeHint() const
{
    return QSize(0, fontMetrics().height());
}

void ClickThroughLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(rect(), Qt::AlignCenter, fontMetrics().elidedText(text(), Qt::ElideLeft, width()));
}

MainWindow::MainWindow(MainWindowController& owner)
    : controller(owner)
{
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    controller.windowFrameMayHaveChanged();
    controller.windowDidMove();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    controller.windowFrameMayHaveChanged();
    // The program's own resizes (the find bar, the column fitting) arrive at
    // once from the resize call; only the window system's come spontaneously,
    // and only those can be the user dragging the window's edge.
    controller.windowDidResize(event->spontaneous());
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (controller.hasClosed()) { // already closed once; nothing more to store
        event->accept();
        return;
    }
    if (controller.windowShouldClose && !controller.windowShouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    controller.windowWillClose();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    controller.windowFrameMayHaveChanged();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        controller.activationSerial = quint64(std::chrono::steady_clock::now().time_since_epoch().count());
}

MainWindowController::MainWindowController(bool restoresRememberedProject)
    : mainWindow(new MainWindow(*this))
    , menuBar(mainWindow->menuBar())
    , liveResizeEnd(new QTimer(this))
{
    filePathLabel = new ClickThroughLabel(menuBar);
    filePathLabel->hide();
    menuBar->installEventFilter(this);
    workspaceViewController
        = new WorkspaceViewController(PreferencesStore::shared(), restoresRememberedProject);
    const std::optional<QRect> saved = savedFrame();
    shouldCenterOnFirstLaunch = !saved;

    mainWindow->setWindowTitle(QStringLiteral("Tollvera Code"));
    mainWindow->resize(kDefaultWidth, kDefaultHeight);
    mainWindow->setMinimumSize(kMinimumWidth, kMinimumHeight);
    mainWindow->setCentralWidget(workspaceViewController);
    if (saved)
        mainWindow->setGeometry(*saved);
    keepWindowOnScreen();

    connect(workspaceViewController, &WorkspaceViewController::titlePathShouldChange, this,
        [this](const std::optional<QString>& path) { setFilePath(path); });
    connect(workspaceViewController, &WorkspaceViewController::windowTitleShouldChange, mainWindow,
        &QWidget::setWindowTitle);

    // A window manager reports a live resize as a run of resizes; the run
    // has ended when none came for a moment.
    liveResizeEnd->setSingleShot(true);
    liveResizeEnd->setInterval(300);
    connect(liveResizeEnd, &QTimer::timeout, this, &MainWindowController::windowDidEndLiveResize);
}

MainWindowController::~MainWindowController()
{
    liveResizeEnd->stop();
    menuBar->removeEventFilter(this);
    if (QWindow* handle = mainWindow->windowHandle())
        handle->removeEventFilter(this);
    delete mainWindow; // and the workspace and the label inside it
}

void MainWindowController::showWindow()
{
    const bool appearing = !mainWindow->isVisible();
    // Placed by its creator (a stored frame, a cascade): on screen before
    // it shows, and again once the window system has added its frame.
    keepWindowOnScreen();
    mainWindow->show();
    mainWindow->raise();
    mainWindow->activateWindow();
    if (appearing) {
        keepWindowOnScreen();
        if (QWindow* handle = mainWindow->windowHandle()) {
            connect(handle, &QWindow::screenChanged, this, &MainWindowController::keepWindowOnScreen,
                Qt::UniqueConnection);
            // A window manager that keeps the window where it asked to be
            // frames it without moving it: the frame is known by the time
            // the framed window is first exposed.
            handle->installEventFilter(this);
        }
    }
    // A window that appears fits its columns from the start, instead of
    // showing a band beside the last column until the user's first resize.
    // Queued: the workspace lays out its columns for the shown width first.
    if (appearing) {
        const QPointer<WorkspaceViewController> workspace = workspaceViewController;
        QTimer::singleShot(0, workspaceViewController, [workspace] {
            if (workspace)
                workspace->snapWindowToEditorColumns();
        });
    }
}

void MainWindowController::center()
{
    const QScreen* screen = mainWindow->screen() ? mainWindow->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = mainWindow->geometry();
    frame.moveCenter(screen->availableGeometry().center());
    mainWindow->setGeometry(frame);
    // A window larger than the screen would have its top (menus, toolbar)
    // above it.
    keepWindowOnScreen();
}

QRect MainWindowController::frameWithin(const QRect& frame, const QRect& available)
{
    if (available.isEmpty())
        return frame;
    QRect fitted(frame.topLeft(), frame.size().boundedTo(available.size()));
    fitted.moveLeft(std::clamp(fitted.left(), available.left(), available.right() + 1 - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), available.top(), available.bottom() + 1 - fitted.height()));
    return fitted;
}

QSize MainWindowController::minimumSizeWithin(const QRect& available, const QMargins& decorations)
{
    const QSize room = available.size().shrunkBy(decorations);
    return QSize(std::clamp(room.width(), 1, kMinimumWidth), std::clamp(room.height(), 1, kMinimumHeight));
}

QRect MainWindowController::geometryWithin(
    const QRect& geometry, const QMargins& decorations, const QRect& available)
{
    return frameWithin(geometry.marginsAdded(decorations), available).marginsRemoved(decorations);
}

namespace
{

// The title bar and borders the window system has put around `window`:
// none before it first shows, and none until the window manager has framed
// it.
QMargins decorationsOf(const QWidget& window)
{
    const QWindow* handle = window.windowHandle();
    return handle && window.isVisible() ? handle->frameMargins() : QMargins();
}

} // namespace

void MainWindowController::keepWindowOnScreen()
{
    if (mainWindow->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized))
        return;
    const QScreen* screen = mainWindow->screen() ? mainWindow->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame counts against the work area too, in the window system's
    // pixels: at a fractional scale the room is rounded as the frame is.
    const QMargins decorations = decorationsOf(*mainWindow);
    const QRect available = frameWorkArea(*mainWindow);
    fittedDecorations = decorations;
    mainWindow->setMinimumSize(minimumSizeWithin(available, decorations));
    const QRect geometry = mainWindow->geometry();
    const QRect fitted = geometryWithin(geometry, decorations, available);
    if (fitted != geometry)
        mainWindow->setGeometry(fitted);
}

void MainWindowController::windowFrameMayHaveChanged()
{
    if (!closed && decorationsOf(*mainWindow) != fittedDecorations)
        keepWindowOnScreen();
}

QString MainWindowController::stringFromRect(const QRect& rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

QRect MainWindowController::rectFromString(const QString& text)
{
    static const QRegularExpression number(
        QStringLiteral("[-+]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)(?:[eE][-+]?[0-9]+)?"));
    double values[4] = {0, 0, 0, 0};
    int count = 0;
    for (auto it = number.globalMatch(text); it.hasNext() && count < 4;) {
        const double value = it.next().captured().toDouble();
        // Screen coordinates stay far inside int; anything else is noise.
        values[count++] = std::isfinite(value) ? std::clamp(value, -1.0e6, 1.0e6) : 0.0;
    }
    return QRect(qRound(values[0]), qRound(values[1]), qRound(values[2]), qRound(values[3]));
}

std::optional<QRect> MainWindowController::savedFrame(
    const UserDefaults& defaults, const QList<QRect>& screens)
{
    const std::optional<QString> stored = defaults.string(frameKey());
    if (!stored)
        return std::nullopt;
    const QRect frame = rectFromString(*stored);
    if (frame.width() <= 100 || frame.height() <= 100)
        return std::nullopt;
    for (const QRect& screen : screens) {
        if (screen.intersects(frame))
            return frame;
    }
    return std::nullopt;
}

std::optional<QRect> MainWindowController::savedFrame()
{
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    return savedFrame(UserDefaults::standard(), screens);
}

void MainWindowController::saveFrame(const QRect& frame)
{
    UserDefaults::standard().setValue(frameKey(), stringFromRect(frame));
}

QRect MainWindowController::frameWithoutFindBar(const QRect& frame, int shownFindBarHeight)
{
    // The bar grows the window at its bottom edge; the stored frame is the
    // window without it.
    return frame.adjusted(0, 0, 0, -shownFindBarHeight);
}

void MainWindowController::persistWindowState()
{
    // What the bar added to the window: less than its height where the
    // screen ended below the window.
    saveFrame(frameWithoutFindBar(mainWindow->geometry(), workspaceViewController->windowGrowthForFindBar()));
    if (PreferencesStore::shared().autoSaveOnFocusLoss) {
        if (CodeEditorView* editor = workspaceViewController->activeEditor())
            editor->saving().autosaveActiveDocument();
    }
    workspaceViewController->persistLayout();
}

void MainWindowController::windowDidMove()
{
    if (!closed && mainWindow->isVisible())
        persistWindowState();
}

void MainWindowController::windowDidResize(bool byWindowSystem)
{
    if (closed || !mainWindow->isVisible())
        return;
    persistWindowState();
    if (byWindowSystem)
        liveResizeEnd->start();
    layoutFilePathLabel();
}

void MainWindowController::windowDidEndLiveResize()
{
    if (closed)
        return;
    workspaceViewController->snapWindowToEditorColumns();
    persistWindowState();
}

void MainWindowController::setLiveResizeQuietPeriod(std::chrono::milliseconds period)
{
    liveResizeEnd->setInterval(period);
}

void MainWindowController::windowWillClose()
{
    if (closed)
        return;
    closed = true;
    liveResizeEnd->stop();
    persistWindowState();
    // The project stores which documents still have unsaved text: the
    // autosave just started is written first.
    waitForDocumentSaves();
    workspaceViewController->projectSession().autoSaveProject();
    if (onWindowClose)
        onWindowClose();
}

void MainWindowController::setFilePath(const std::optional<QString>& path)
{
    if (!path || path->isEmpty()) {
        filePathLabel->hide();
        return;
    }
    if (filePathLabel->isVisibleTo(menuBar) && filePathLabel->text() == *path)
        return;
    filePathLabel->setText(*path);
    filePathLabel->show();
    layoutFilePathLabel();
}

void MainWindowController::layoutFilePathLabel()
{
    // Centred in the menu bar's row when there is room, pushed left by a long
    // path, never over the menus' titles nor closer than the inset to the
    // right edge; what still does not fit is cut at its start.
    QMenuBar* bar = menuBar;
    if (filePathLabel->isHidden())
        return;
    int menusEnd = 0;
    for (QAction* action : bar->actions())
        menusEnd = std::max(menusEnd, bar->actionGeometry(action).right() + 1);
    const int left = menusEnd + kLabelInset;
    const int right = bar->width() - kLabelInset;
    const int width = std::clamp(filePathLabel->sizeHint().width(), 0, std::max(0, right - left));
    const int centered = (bar->width() - width) / 2;
    const int x = std::clamp(centered, left, std::max(left, right - width));
    filePathLabel->setGeometry(x, 0, width, bar->height());
}

bool MainWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == menuBar
        && (event->type() == QEvent::Resize || event->type() == QEvent::ActionAdded
            || event->type() == QEvent::ActionRemoved || event->type() == QEvent::LayoutRequest))
        layoutFilePathLabel();
    if (event->type() == QEvent::Expose && watched == mainWindow->windowHandle())
        windowFrameMayHaveChanged();
    return QObject::eventFilter(watched, event);
}
