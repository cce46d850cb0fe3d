// One main window: its fixed style and default size, its frame restored
// from and stored to the user defaults, the workspace as its content and
// the active file's path in its top band. It stores the frame, autosaves and
// persists the layout whenever the window moves, resizes or closes, and
// tells the application delegate when the window has closed.
#pragma once

#include "editor/pane/CodeEditorViewDelegate.h"

#include <QLabel>
#include <QMainWindow>
#include <QObject>
#include <QRect>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class MainWindowController;
class PreferencesStore;
class QMenuBar;
class QTimer;
class UserDefaults;
class WorkspaceViewController;

// A label that lets every click through to what lies beneath it, and that
// cuts a long text at its start so the end (the file name) stays visible.
class ClickThroughLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ClickThroughLabel(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The window itself: reports moves, resizes and closing to its controller.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(MainWindowController& controller);

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    MainWindowController& controller;
};

class MainWindowController : public QObject
{
    Q_OBJECT

public:
    explicit MainWindowController(bool restoresRememberedProject);
    ~MainWindowController() override;

    QMainWindow* window() const { return mainWindow; }
    ClickThroughLabel* filePathLabel = nullptr; // in the window's menu bar
    WorkspaceViewController* workspaceViewController = nullptr;
    bool shouldCenterOnFirstLaunch = false;
    // Set by the application delegate: asked before the window closes (false
    // keeps it open), and told once it has closed.
    std::function<bool()> windowShouldClose;
    std::function<void()> onWindowClose;
    // When the window last became active (a steady clock's count, 0 for
    // never); the delegate's order of windows front to back.
    quint64 activationSerial = 0;

    // Shows the path in the top band; none or an empty text hides it.
    void setFilePath(const std::optional<QString>& path);
    // Stores the frame (without a shown find bar), autosaves the active
    // editor when the settings ask for it and persists the layout.
    void persistWindowState();
    // Shows the window, raised and active.
    void showWindow();
    void center();
    // Brings the window within the work area of its screen: no larger than
    // it and wholly inside it, with a minimum size that fits it.
    void keepWindowOnScreen();

    // The stored frame when it is larger than 100 x 100 and lies at least
    // partly on a screen; none otherwise.
    static std::optional<QRect> savedFrame();
    static void saveFrame(const QRect& frame);
    static std::optional<QRect> savedFrame(const UserDefaults& defaults, const QList<QRect>& screens);
    static QString frameKey() { return QStringLiteral("TollveraCode.MainWindow.frame"); }

    // "{{x, y}, {w, h}}"; reading takes the first four numbers of any text
    // (missing ones are 0), so an unreadable text gives an empty rectangle.
    static QString stringFromRect(const QRect& rect);
    static QRect rectFromString(const QString& text);
    // 38, 68 or 98: one, two or three rows of the find bar.
    static QRect frameWithoutFindBar(const QRect& frame, int shownFindBarHeight);
    // `frame` (a window's outer rectangle) made no larger than `available`
    // and moved the least that puts it wholly inside.
    static QRect frameWithin(const QRect& frame, const QRect& available);
    // 860 x 560, or less on a screen whose work area is smaller: `available`
    // less the window's `decorations` (title bar and borders).
    static QSize minimumSizeWithin(const QRect& available, const QMargins& decorations);
    // The window's own rectangle (without its frame) moved and shrunk so
    // that with `decorations` around it the whole frame lies in `available`.
    static QRect geometryWithin(const QRect& geometry, const QMargins& decorations, const QRect& available);
    // Fits the window again when the window system has given it a frame
    // other than the one it was last fitted with: the frame's size is known
    // only some time after the window first shows, and changes with the
    // screen's scale.
    void windowFrameMayHaveChanged();

    // The window's delegate methods.
    void windowDidMove();
    // `byWindowSystem`: the resize came from the window system (a user's
    // live resize among them), not from the program's own resize call.
    void windowDidResize(bool byWindowSystem = true);
    void windowDidEndLiveResize();
    // How long the window system stays silent before its run of resizes
    // counts as a live resize that has ended (300 ms).
    void setLiveResizeQuietPeriod(std::chrono::milliseconds period);
    void windowWillClose();
    bool hasClosed() const { return closed; }

private:
    void layoutFilePathLabel();
    bool eventFilter(QObject* watched, QEvent* event) override;

    MainWindow* const mainWindow;
    QMenuBar* const menuBar; // the window's, holding the path label
    QTimer* const liveResizeEnd;
    bool closed = false;
    QMargins fittedDecorations; // those the last fitting counted
};
