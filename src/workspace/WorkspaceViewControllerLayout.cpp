// Layout values kept between runs and the window's width for its columns.
#include "workspace/WorkspaceViewController.h"

#include "project/TollveraProject.h"

void WorkspaceViewController::restoreLayoutValues(const TollveraProject&)
{
}

void WorkspaceViewController::persistLayout()
{
    if (!persistsLayout)
        return;
    scheduleProjectAutoSave();
}

bool WorkspaceViewController::widenWindowForEditorColumns(int count)
{
    QWidget* top = window();
    if (!top || top == this)
        return false;
    const int needed = int(std::ceil(columnWidth())) * count + (count - 1) + (rootSplit->sizes().value(0)) + rootSplit->handleWidth();
    const int extra = needed - width();
    if (extra > 0)
        top->resize(top->width() + extra, top->height());
    layoutEditorColumns(true, count, false);
    return true;
}
