// The one editor-tab drag of the process. A dragged tab never leaves the
// process: its mime data carries only a token (the string of a random UUID)
// under a private type, and a drop counts as a tab drop only when that token
// equals the token of the drag record kept here. A drag from another process,
// or data left over from an earlier drag, is therefore never taken for a tab.
#pragma once

#include <QPointer>
#include <QString>

#include <optional>

class CodeEditorView;
class QMimeData;

// The private mime type of a dragged editor tab.
inline constexpr char kEditorTabMimeType[] = "application/x-com.tollveracode.editor-tab";

struct DraggedEditorTab {
    QPointer<CodeEditorView> source; // becomes null when the pane goes
    int sourceIndex = -1;
    QString token;
};

// The drag record of the process; none while no tab is dragged.
std::optional<DraggedEditorTab>& currentDraggedEditorTab();

// Starts a record for the tab at `sourceIndex` of `source`, replacing any
// earlier one, and returns its new token.
QString startEditorTabDragRecord(CodeEditorView* source, int sourceIndex);

// Mime data that carries `token` as a tab drag.
QMimeData* makeEditorTabMimeData(const QString& token);

// The record the mime data stands for: its token must equal the current
// record's. None for anything else.
std::optional<DraggedEditorTab> draggedEditorTab(const QMimeData* mimeData);
