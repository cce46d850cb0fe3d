// A fresh application delegate whose alerts, open panels and browser are
// answered by the test, over user defaults without the shell's keys.
#pragma once

#include "app/AppDelegate.h"
#include "app/MainWindowController.h"
#include "editor/document/EditJournal.h"
#include "settings/PreferencesStore.h"
#include "settings/UserDefaults.h"
#include "workspace/RecentItems.h"
#include "workspace/WorkspaceViewController.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QMenu>

#include <memory>

class AppShellTest : public ::testing::Test
{
protected:
    std::unique_ptr<AppDelegate> delegate = std::make_unique<AppDelegate>();
    int quitAlerts = 0;
    bool quitAnswer = true;
    int quitRequests = 0;
    QList<AppDelegate::PanelKind> panels;
    QList<QUrl> panelAnswer;
    QList<QUrl> openedInBrowser;
    int closeWindowAlerts = 0;
    QStringList launchAlerts; // text and informative text, one line apart
    AppDelegate::CloseWindowAnswer closeWindowAnswer = AppDelegate::CloseWindowAnswer::cancel;

    void SetUp() override
    {
        UserDefaults& defaults = UserDefaults::standard();
        for (const QString& key :
            {AppDelegate::openProjectPathsKey(), MainWindowController::frameKey(), recentFilesKey(),
                recentProjectsKey(), QStringLiteral("TollveraCode.Workspace.currentProjectPath")})
            defaults.remove(key);
        PreferencesStore::shared().loadAtLaunch();
        QDir(WorkspaceProjectSession::windowStateFolder()).removeRecursively();
        answerFor(*delegate);
    }

    // A new process's delegate, as the next launch would have; the old one
    // goes without quitting, as a killed process does.
    void relaunch()
    {
        delegate.reset();
        // The journals the old documents gave up are gone before the launch
        // looks for journals.
        EditJournal::waitForWrites();
        delegate = std::make_unique<AppDelegate>();
        answerFor(*delegate);
    }

    void answerFor(AppDelegate& answered)
    {
        answered.confirmQuit = [this] {
            ++quitAlerts;
            return quitAnswer;
        };
        answered.quitApplication = [this] { ++quitRequests; };
        answered.runOpenPanel = [this](AppDelegate::PanelKind kind) {
            panels.append(kind);
            return panelAnswer;
        };
        answered.openExternalURL = [this](const QUrl& url) { openedInBrowser.append(url); };
        answered.showLaunchAlert = [this](const QString& text, const QString& informativeText) {
            launchAlerts.append(text + QLatin1Char('\n') + informativeText);
        };
        answered.confirmCloseWindow = [this] {
            ++closeWindowAlerts;
            return closeWindowAnswer;
        };
    }

    void TearDown() override
    {
        delegate.reset();
        QDir(WorkspaceProjectSession::windowStateFolder()).removeRecursively();
        PreferencesStore::shared().loadAtLaunch();
    }

    // Runs what was queued for the next turn of the event loop.
    static void nextTurn() { QCoreApplication::processEvents(); }

    // An item's title as shown: without its mnemonic marker, "&&" as "&".
    static QString shownText(const QAction* action)
    {
        QString text = action->text();
        text.replace(QStringLiteral("&&"), QString(QChar(0xE000)));
        text.remove(QLatin1Char('&'));
        return text.replace(QChar(0xE000), QLatin1Char('&'));
    }

    static QStringList titles(QMenu* menu)
    {
        emit menu->aboutToShow();
        QStringList list;
        for (QAction* action : menu->actions())
            list.append(
                action->isSeparator() && action->text().isEmpty() ? QStringLiteral("-") : shownText(action));
        return list;
    }

    static QAction* item(QMenu* menu, const QString& title)
    {
        for (QAction* action : menu->actions()) {
            if (shownText(action) == title)
                return action;
        }
        return nullptr;
    }
};
