// The editor pane as the commands see it: reads the active tab's text,
// selection, cursors and marker from a CodeEditorView and carries edits out
// through the pane's own edit route, so each command is one undo step.
// Workspace commands go to the pane's delegate.
#pragma once

#include "commands/EditorCommandTarget.h"

#include <QPointer>

class CodeEditorView;

class PaneCommandTarget final : public EditorCommandTarget
{
public:
    explicit PaneCommandTarget(CodeEditorView& pane);

    // True once the pane is gone (a command closed it): later commands of
    // the same binding then do nothing.
    bool isGone() const override { return pane.isNull(); }

    EditorState editorState() const override;
    qint64 tabWidth() const override;
    QString languageId() const override;
    QStringList lineComments() const override;

    void replaceText(TextRange range, const QString& text, std::optional<TextRange> selectionAfter) override;
    void applyCursorEdits(const QList<CursorEdit>& edits, qsizetype primaryLocation) override;
    void setSelectedRange(TextRange range, bool scrollToVisible) override;
    void clearSecondaryCursors() override;
    bool convertOccurrencesToCursors(int direction) override;
    bool replaceSelectedWordOccurrences(const QString& text) override;
    void setMarker(std::optional<qsizetype> location) override;

    void writeClipboard(const ClipboardWrite& content) override;
    std::optional<ClipboardContent> readClipboard() const override;

    void moveInTextView(TextViewMotion motion) override;

    void undo() override;
    void redo() override;
    void selectWord() override;
    void selectWordAll() override;
    void nextGitChange() override;
    bool showCompletion() override;
    void closeActiveTab() override;
    void selectTabByOffset(int offset) override;

    void showFindBar(bool withReplace) override;
    void showGotoLine() override;
    void findAgain() override;
    void toggleTree() override;
    void newViewOfFile() override;
    void focusEditor(int columnIndex) override;
    void moveActiveTabToEditor(int columnIndex) override;
    void refreshTree() override;
    void newTerminalTab() override;
    void closeWindow() override;
    void closeAllFiles() override;

    void beep() override;

    // While true the pane's key dispatcher lets every key through, so that a
    // key this target sends to the text view reaches its standard handling.
    static bool isSendingStandardKey();

private:
    void revealCaret();

    QPointer<CodeEditorView> pane;
};
