// What the parts of an editor pane that work on its tabs ask of the pane
// alike (tab operations, session, saving); each part's own Host adds what
// only it needs.
#pragma once

#include "editor/pane/EditorStatusKind.h"

#include <QString>

#include <optional>

class CodeEditorView;
class CodeEditorViewDelegate;
class QWidget;
struct EditorTab;

class PaneHost
{
public:
    // The pane as a widget: parent of its questions and of a drag; a reply
    // from a worker checks it still exists.
    virtual QWidget& paneWidget() = 0;
    // The pane as its delegate and the process's tab-drag record name it.
    virtual CodeEditorView* self() = 0;
    virtual CodeEditorViewDelegate* delegate() const = 0;
    virtual EditorTab& activeTab() const = 0;
    virtual void captureActiveTabState() = 0;
    virtual void applyActiveTabState() = 0;
    virtual void updateStatusText(
        const std::optional<QString>& message = std::nullopt, EditorStatusKind kind = EditorStatusKind::routine) = 0;

protected:
    ~PaneHost() = default;
};
