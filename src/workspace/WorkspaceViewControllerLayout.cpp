// Layout values kept between runs (terminal row and sidebar shown, sidebar
// width), restored with the remembered project at the first appearance, and
// the window's width fitted to whole editor columns.
#include "workspace/WorkspaceViewController.h"

#include "project/TollveraProject.h"
#include "settings/UserDefaults.h"
#include "workspace/FrameWorkArea.h"

#include <QScreen>
#include <QSplitter>

#include <cmath>

namespace
{

// The same key is written in toggleTerminal.
const QString kTerminalVisibleKey = QStringLiteral("TollveraCode.Workspace.terminalVisible");
const QString kSidebarVisibleKey = QStringLiteral("TollveraCode.Workspace.sidebarVisible");
const QString kSidebarWidthKey = QStringLiteral("TollveraCode.Workspace.sidebarWidth");
// Sidebar width bounds and default, in the splitter's pixels.
constexpr double kMinimumSidebarWidth = 170;
constexpr double kMaximumSidebarWidth = 420;
constexpr double kDefaultSidebarWidth = 250;

// For example, 100 becomes 170 and 500 becomes 420.
double clampedSidebarWidth(double width)
{
    return std::clamp(width, kMinimumSidebarWidth, kMaximumSidebarWidth);
}

} // namespace

bool WorkspaceViewController::storedTerminalVisible()
{
    // A missing value means shown.
    return UserDefaults::standard().boolean(kTerminalVisibleKey).value_or(true);
}

bool WorkspaceViewController::storedSidebarVisible()
{
    return UserDefaults::standard().boolean(kSidebarVisibleKey).value_or(true);
}

std::optional<double> WorkspaceViewController::storedSidebarWidth()
{
    const std::optional<double> width = UserDefaults::standard().number(kSidebarWidthKey);
    // !(x > 0) also rejects NaN, along with zero and negative widths.
    if (!width || !(*width > 0))
        return std::nullopt;
    return width;
}

double WorkspaceViewController::restoredSidebarWidth()
{
    // Without a stored width the default of 250 is used, and both go through the clamp.
    return clampedSidebarWidth(storedSidebarWidth().value_or(kDefaultSidebarWidth));
}

void WorkspaceViewController::removeObsoleteWorkspaceKeys()
{
    UserDefaults& defaults = UserDefaults::standard();
    // These keys are no longer read here, so they are deleted from the defaults.
    for (const char* key : {"TollveraCode.Workspace.terminalHeight", "TollveraCode.Workspace.terminalHeights",
             "TollveraCode.Workspace.terminalDividerPositions", "TollveraCode.Workspace.projectFolders"})
        defaults.remove(QString::fromLatin1(key));
}

void WorkspaceViewController::restoreSavedWorkspaceLayout()
{
    // The remembered project is restored first, since the terminals and editor backgrounds are
    // taken from it.
    const TollveraProject project = session->restoreRememberedProject(restoresRememberedProject);
    restoreLayoutValues(project);
    columns->applyEditorBackgrounds(project.editorBackgrounds);
}

void WorkspaceViewController::restoreLayoutValues(const TollveraProject& project)
{
    sidebar->setVisible(storedSidebarVisible());
    // Visibility is set before the project's terminals are restored.
    columns->setTerminalsVisible(storedTerminalVisible());
    columns->restoreProjectTerminals(project);
    setSidebarWidth(restoredSidebarWidth());
    removeObsoleteWorkspaceKeys();
}

void WorkspaceViewController::setSidebarWidth(double width)
{
    const int sidebarWidth = int(std::lround(width));
    QList<int> sizes = rootSplit->sizes();
    // The sidebar's part is kept below the splitter's total, so the other part gets at least 1:
    // sizes {0, 0} with width 250 give total 251 and sizes {250, 1}.
    const int total = std::max(sizes.value(0) + sizes.value(1), sidebarWidth + 1);
    rootSplit->setSizes({sidebarWidth, total - sidebarWidth});
    // The unrounded width is kept and used later whenever the sidebar has no laid-out width.
    preferredSidebarWidth = width;
}

void WorkspaceViewController::persistLayout()
{
    if (!persistsLayout)
        return;
    persistTreeExpansion();
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setValue(kTerminalVisibleKey, columns->terminalsVisible());
    defaults.setValue(kSidebarVisibleKey, !sidebar->isHidden());
    columns->recordTerminalDividerPositions();
    // A hidden or not yet laid-out sidebar keeps the stored width; a shown one stores its width
    // clamped.
    if (!sidebar->isHidden() && sidebar->width() > 0) {
        const double width = clampedSidebarWidth(sidebar->width());
        preferredSidebarWidth = width;
        defaults.setValue(kSidebarWidthKey, width);
    }
    session->scheduleProjectAutoSave();
}

double WorkspaceViewController::currentSidebarWidth() const
{
    if (sidebar->isHidden())
        return 0;
    // A sidebar that is meant to show but has no on-screen width yet counts at its preferred
    // width.
    const double width
        = sidebar->width() > 0 && sidebar->isVisible() ? sidebar->width() : preferredSidebarWidth;
    return clampedSidebarWidth(width);
}

double WorkspaceViewController::sidebarDividerThickness() const
{
    return sidebar->isHidden() ? 0 : rootSplit->handleWidth();
}

void WorkspaceViewController::setWindowWidth(double width)
{
    QWidget* top = window();
    // Nothing is resized when this view is itself the window or the window is full screen.
    if (!top || top == this || (top->windowState() & Qt::WindowFullScreen))
        return;
    // The window's content beside this view (margins of the main window).
    const int chrome = top->width() - this->width();
    int target = std::max(int(std::ceil(width)) + chrome, top->minimumWidth());
    // A window that fits the work area of its screen is never made wider
    // than it: the columns that do not fit stay in the layout, unshown.
    if (const QRect available = frameWorkArea(*top); !available.isEmpty()) {
        // The room is the work area's width less what the frame adds around the window.
        const int room = available.width() - (top->frameGeometry().width() - top->width());
        // The cap applies only while the window still fits; a window already wider than the room
        // is not shrunk by it.
        if (top->width() <= room)
            target = std::min(target, room);
    }
    // Changes below one pixel are skipped.
    if (std::abs(target - top->width()) < 1)
        return;
    const bool grows = target > top->width();
    // The flag stays set across the resize so that the snap methods return early and do not resize
    // again.
    isSnappingWindowToEditorColumns = true;
    top->resize(target, top->height());
    if (grows)
        keepWindowOnScreen(top);
    isSnappingWindowToEditorColumns = false;
}

void WorkspaceViewController::keepWindowOnScreen(QWidget* top)
{
    // A window that grew past the right edge of its screen moves left until
    // it ends at that edge, never past the screen's left edge.
    const QRect available = frameWorkArea(*top);
    if (available.isEmpty())
        return;
    const QRect frame = top->frameGeometry();
    // For example, a work area ending at x = 1919 and a frame ending at 2019 give an overflow of
    // 100, so a frame starting at 300 moves to 200, but never left of the work area.
    const int overflow = frame.right() - available.right();
    if (overflow <= 0)
        return;
    const int left = std::max(frame.left() - overflow, available.left());
    if (left < frame.left())
        top->move(left, frame.top());
}

void WorkspaceViewController::resizeWindowForEditorColumns(int count)
{
    if (!window() || window() == this)
        return;
    // The width is the sidebar, its divider and the given number of editor columns; the columns
    // are laid out for that count afterwards.
    setWindowWidth(currentSidebarWidth() + sidebarDividerThickness() + columns->widthOfEditorColumns(count));
    columns->layoutEditorColumns(true, count, false);
}

bool WorkspaceViewController::widenWindowForEditorColumns(int count)
{
    QWidget* top = window();
    if (!top || top == this)
        return false;
    const double needed
        = std::ceil(currentSidebarWidth() + sidebarDividerThickness() + columns->widthOfEditorColumns(count));
    const double extra = needed - width();
    // Returns false without resizing when the work area is narrower than the frame plus the extra
    // width needed.
    if (const QRect available = frameWorkArea(*top);
        extra > 0 && !available.isEmpty() && available.width() < top->frameGeometry().width() + extra)
        return false;
    resizeWindowForEditorColumns(count);
    // The new layout is saved right after the window widens.
    persistLayout();
    return true;
}

void WorkspaceViewController::snapWindowToEditorColumns()
{
    if (!persistsLayout || isSnappingWindowToEditorColumns || columns->editors().empty())
        return;
    // Columns are laid out first so that the fitting count below uses their current widths.
    columns->layoutEditorColumns(false, 0, true);
    const double available = std::max(width() - (currentSidebarWidth() + sidebarDividerThickness()), 0.0);
    // The window then snaps to the number of whole columns that fit in its width, at least 1.
    const int fitting = columns->fittingEditorColumnCount(1, available);
    setWindowWidth(
        currentSidebarWidth() + sidebarDividerThickness() + columns->widthOfEditorColumns(fitting));
}

void WorkspaceViewController::snapWindowAfterSidebarResize()
{
    if (!persistsLayout || isSnappingWindowToEditorColumns || columns->editors().empty())
        return;
    // After the sidebar resizes, the count of shown columns stays the same, at least 1, and the
    // window's width follows the sidebar's change.
    const int shown = std::max(std::min(int(columns->editors().size()), columns->visibleEditorCount()), 1);
    setWindowWidth(currentSidebarWidth() + sidebarDividerThickness() + columns->widthOfEditorColumns(shown));
}
