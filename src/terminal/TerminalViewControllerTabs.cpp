// The terminal pane's tabs: new, select, close, rename, and the strip of tab
// views with live reordering by drag.
#include "settings/PreferencesStore.h"
#include "terminal/TerminalGridView.h"
#include "terminal/TerminalTabView.h"
#include "terminal/TerminalViewController.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

void TerminalViewController::newTab()
{
    // Called first so the pane's views exist before the session is shown and the tab bar is
    // rebuilt.
    view();
    sessionList.append(makeSession());
    activeIndex = int(sessionList.size()) - 1;
    showActiveSession(true);
    // A new tab's shell starts at once. A selected tab's shell starts only while the pane is shown
    // in a window.
    startShell(sessionList.last().get());
    rebuildTabBar();
    scheduleProjectAutoSave();
}

void TerminalViewController::selectTab(int index)
{
    // Reselecting the active tab, or giving an index out of range, changes nothing and saves
    // nothing.
    if (index < 0 || index >= sessionList.size() || index == activeIndex)
        return;
    activeIndex = index;
    showActiveSession(true);
    if (isShownInWindow())
        startShell(activeSession());
    rebuildTabBar();
}

void TerminalViewController::selectPreviousTab()
{
    const int count = int(sessionList.size());
    // Adding count keeps the operand non-negative so the selection wraps. With 3 tabs and active
    // 0, (0 + 3 - 1) % 3 = 2, the last tab.
    if (count >= 2)
        selectTab((activeIndex + count - 1) % count);
}

void TerminalViewController::selectNextTab()
{
    const int count = int(sessionList.size());
    // With 3 tabs and active 2, (2 + 1) % 3 = 0, back to the first tab.
    if (count >= 2)
        selectTab((activeIndex + 1) % count);
}

void TerminalViewController::requestCloseTab(int index)
{
    // The last remaining tab is never closed.
    if (sessionList.size() < 2 || index < 0 || index >= sessionList.size())
        return;
    const std::shared_ptr<TerminalSession> session = sessionList[index];
    // Only a tab running a command asks for confirmation; an idle one closes at once.
    if (session->isRunningCommand()) {
        const QString title = session->name.isEmpty() ? QString::number(index + 1) : session->name;
        QMessageBox alert(rootView);
        alert.setIcon(QMessageBox::Warning);
        alert.setText(QStringLiteral("Close Terminal ") + title + QStringLiteral("?"));
        alert.setInformativeText(
            QStringLiteral("This terminal is running a command; closing will terminate it."));
        QPushButton* close = alert.addButton(QStringLiteral("Close Terminal"), QMessageBox::AcceptRole);
        QPushButton* cancel = alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        alert.setDefaultButton(close);
        alert.setEscapeButton(cancel);
        alert.exec();
        if (alert.clickedButton() != close)
            return;
        // The list may have changed while the alert was up.
        index = int(sessionList.indexOf(session));
    }
    // If the session was removed while the alert was up, indexOf gave -1 and closeTab does
    // nothing.
    closeTab(index);
}

void TerminalViewController::closeTab(int index)
{
    if (sessionList.size() < 2 || index < 0 || index >= sessionList.size())
        return;
    // Kept alive until the grid shows another emulator.
    const std::shared_ptr<TerminalSession> removed = sessionList.takeAt(index);
    hangUp(*removed);
    // Worked examples with 4 tabs: closing index 1 while 3 is active makes active 2, the same
    // session. Closing the active last tab (3) leaves 3 tabs, so 3 >= 3 and active becomes 2.
    // Closing active 1 keeps 1, which now shows the tab that followed.
    if (index < activeIndex || activeIndex >= sessionList.size())
        activeIndex = std::max(activeIndex - 1, 0);
    showActiveSession(true);
    rebuildTabBar();
    scheduleProjectAutoSave();
}

void TerminalViewController::renameTab(int index)
{
    if (index < 0 || index >= sessionList.size())
        return;
    const std::shared_ptr<TerminalSession> session = sessionList[index];
    QInputDialog prompt(rootView);
    prompt.setInputMode(QInputDialog::TextInput);
    prompt.setLabelText(QStringLiteral("Terminal Tab Name"));
    prompt.setOkButtonText(QStringLiteral("Set Name"));
    prompt.setCancelButtonText(QStringLiteral("Cancel"));
    prompt.setTextValue(session->name);
    if (auto* field = prompt.findChild<QLineEdit*>())
        field->setMinimumSize(260, 24);
    if (prompt.exec() != QDialog::Accepted)
        return;
    // A name of only blanks becomes empty. With a single tab, that hides the bar again, and close
    // alerts fall back to the tab's number.
    session->name = prompt.textValue().trimmed();
    rebuildTabBar();
    scheduleProjectAutoSave();
}

void TerminalViewController::rebuildTabBar()
{
    if (!tabBarView)
        return;
    // Deleted later: a tab view may be the one whose click got us here.
    for (TerminalTabView* tabView : std::as_const(tabViewList)) {
        tabStack->removeWidget(tabView);
        tabView->hide();
        tabView->deleteLater();
    }
    tabViewList.clear();

    // The bar is shown only with two or more tabs or any named tab. Otherwise its height is 0 and
    // no tab views are made.
    bool shown = sessionList.size() > 1;
    for (const auto& session : std::as_const(sessionList))
        shown = shown || !session->name.isEmpty();
    tabBarView->setVisible(shown);
    tabBarView->setFixedHeight(shown ? kTabBarHeight : 0);
    if (!shown)
        return;

    // The callbacks capture a QPointer, so one that fires after the pane is gone does nothing.
    const QPointer<TerminalViewController> pane = this;
    for (int i = 0; i < sessionList.size(); ++i) {
        auto* tabView = new TerminalTabView(
            i + 1, sessionList[i]->name, i == activeIndex,
            [pane, i] {
                if (pane)
                    pane->selectTab(i);
            },
            [pane, i] {
                if (pane)
                    pane->requestCloseTab(i);
            },
            [pane, i] {
                if (pane)
                    pane->renameTab(i);
            },
            tabBarView);
        tabView->onDragMoved = [pane](TerminalTabView* dragged, int x) {
            if (pane)
                pane->dragTab(dragged, x);
        };
        tabView->onDragEnded = [pane] {
            if (!pane)
                return;
            // Rebuilding after the drag renumbers the tabs and renews the active mark, then the
            // new order is saved.
            pane->rebuildTabBar();
            pane->scheduleProjectAutoSave();
        };
        tabStack->insertWidget(i, tabView);
        tabViewList.append(tabView);
    }
}

void TerminalViewController::dragTab(TerminalTabView* tabView, int x)
{
    const int source = int(tabViewList.indexOf(tabView));
    if (source < 0 || source >= sessionList.size())
        return;
    // The target is the count of the other tabs whose centre is left of x. With other centres at
    // 40 and 200, x = 150 gives 1 and x = 210 gives 2.
    int target = 0;
    for (const TerminalTabView* other : std::as_const(tabViewList)) {
        if (other != tabView && other->geometry().center().x() < x)
            ++target;
    }
    target = std::clamp(target, 0, int(sessionList.size()) - 1);
    if (target == source)
        return;

    // The active session is found again by pointer after the move, so the same tab stays selected.
    // If there is no active session, the index falls to 0.
    const TerminalSession* active = activeSession();
    sessionList.move(source, target);
    activeIndex = 0;
    for (int i = 0; i < sessionList.size(); ++i) {
        if (sessionList[i].get() == active)
            activeIndex = i;
    }
    // The dragged view moves along; numbers and marks are renewed when the
    // drag ends.
    tabViewList.move(source, target);
    tabStack->removeWidget(tabView);
    tabStack->insertWidget(target, tabView);
    // activate() lays the strip out again at once, so the dragged view shows in its new slot while
    // the drag goes on.
    tabStack->activate();
}
