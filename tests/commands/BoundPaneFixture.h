// A real editor pane with the default key bindings installed, shown and
// focused, for tests that drive commands through key presses.
#pragma once

#include "commands/PaneKeyDispatcher.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/view/TollveraTextView.h"
#include "settings/PreferencesStore.h"

#include <gtest/gtest.h>

#include <memory>

class BoundPaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PreferencesStore::shared().loadAtLaunch();
        pane = std::make_unique<CodeEditorView>(PreferencesStore::shared(), false);
        installCommandDispatcher(*pane);
        pane->resize(800, 500);
        pane->show();
        pane->textView()->setFocus();
    }

    std::unique_ptr<CodeEditorView> pane;
};
