// The editor-tab drag record; see TabDragRecord.h.
#include "editor/pane/TabDragRecord.h"

#include "editor/pane/CodeEditorView.h"

#include <QMimeData>
#include <QUuid>

// A function-local static, so the one record exists from the first call on; callers set or reset
// it through the returned reference.
std::optional<DraggedEditorTab>& currentDraggedEditorTab()
{
    // Tabs are dragged on the GUI thread only, one at a time.
    static std::optional<DraggedEditorTab> record;
    return record;
}

QString startEditorTabDragRecord(CodeEditorView* source, int sourceIndex)
{
    // A new random token for each drag means mime data made for an earlier drag no longer matches
    // once this record replaces the old one.
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    currentDraggedEditorTab() = DraggedEditorTab {source, sourceIndex, token};
    return token;
}

QMimeData* makeEditorTabMimeData(const QString& token)
{
    // The caller receives ownership and must hand it on, for example to a QDrag, or delete it.
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kEditorTabMimeType), token.toUtf8());
    return data;
}

std::optional<DraggedEditorTab> draggedEditorTab(const QMimeData* mimeData)
{
    const QString type = QString::fromLatin1(kEditorTabMimeType);
    if (!mimeData || !mimeData->hasFormat(type))
        return std::nullopt;
    const QString token = QString::fromUtf8(mimeData->data(type));
    const std::optional<DraggedEditorTab>& record = currentDraggedEditorTab();
    // An empty token never matches, even against a record whose token is empty.
    if (!record || token.isEmpty() || record->token != token)
        return std::nullopt;
    // A copy of the record; its source may already be null.
    return record;
}
