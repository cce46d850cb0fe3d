// A test double of the editor pane: a plain snapshot that carries edits out
// the way the pane does, and records what else the commands asked for.
#pragma once

#include "EditorNotation.h"
#include "commands/EditorCommandTarget.h"

#include <QStringList>

// Implements EditorCommandTarget over a plain EditorState: text edits rewrite state directly,
// while most pane and workspace operations only append a name to calls for the tests to compare.
class FakeEditor : public EditorCommandTarget
{
public:
    // The marked string uses the notation from EditorNotation.h and sets text, selection,
    // secondary cursors and marker in one step.
    explicit FakeEditor(const QString& marked = QString())
        : state(notation::parse(marked))
    {
    }

    // The snapshot that editorState returns and that every edit rewrites; tests may also set it
    // directly.
    EditorState state;
    // Returned as tabWidth; tests set it to negative or huge values to check how commands bound
    // the indent.
    qint64 tab = 2;
    QString language = QStringLiteral("text");
    QStringList comments;
    QList<TextRange> occurrences; // highlighted occurrences of a selected word
    std::optional<ClipboardContent> clipboard;
    bool completionShows = false;
    // Counts edits that would make an undo step: every replaceText, and applyCursorEdits only when
    // the outcome changes text.
    int undoSteps = 0;
    int beeps = 0;
    bool scrolled = false;
    QStringList calls; // pane and workspace operations, in order

    QString marked() const { return notation::format(state); }

    EditorState editorState() const override { return state; }
    qint64 tabWidth() const override { return tab; }
    QString languageId() const override { return language; }
    QStringList lineComments() const override { return comments; }

    void replaceText(TextRange range, const QString& text, std::optional<TextRange> selectionAfter) override
    {
        // Builds a plan with EditPlan::replace and applies it to state, so selectionAfter is
        // handled by the planning code rather than by the fake.
        applyPlan(state, EditPlan::replace(range, text, selectionAfter));
        ++undoSteps;
    }
    void applyCursorEdits(const QList<CursorEdit>& edits, qsizetype primaryLocation) override
    {
        // The leading :: selects the free function, which the member of the same name would
        // otherwise hide.
        const std::optional<CursorEditOutcome> outcome
            = ::applyCursorEdits(state.text, edits, primaryLocation, 0);
        // A nullopt outcome leaves state untouched and counts no step.
        if (!outcome)
            return;
        state.text = outcome->text;
        // The primary cursor becomes the selection and the remaining cursors become secondary
        // ones.
        state.selection = {outcome->primaryLocation, outcome->primaryLength};
        state.secondaryCursors = outcome->secondaryCursors;
        if (outcome->changesText)
            ++undoSteps;
    }
    void setSelectedRange(TextRange range, bool scrollToVisible) override
    {
        // Clamped to the text length, so tests may pass positions past the end.
        state.selection = range.clamped(state.text.size());
        scrolled = scrollToVisible;
    }
    void clearSecondaryCursors() override { state.secondaryCursors.clear(); }
    bool convertOccurrencesToCursors(int direction) override
    {
        // Only 1 and -1 are accepted: 1 puts each cursor at an occurrence's end, -1 at its start.
        if (occurrences.isEmpty() || (direction != 1 && direction != -1))
            return false;
        QList<qsizetype> locations;
        for (const TextRange& occurrence : occurrences)
            locations.append(direction > 0 ? occurrence.end() : occurrence.location);
        // takeFirst is safe because the list is non-empty here; for occurrences {0,3} and {4,3}
        // with direction 1 this gives a caret at 3 and a secondary cursor at 7.
        state.selection = {locations.takeFirst(), 0};
        state.secondaryCursors = locations;
        occurrences.clear();
        return true;
    }
    bool replaceSelectedWordOccurrences(const QString& text) override
    {
        if (occurrences.isEmpty())
            return false;
        QList<CursorEdit> edits;
        for (const TextRange& occurrence : occurrences)
            edits.append({occurrence, text, {}, edits.isEmpty()});
        occurrences.clear();
        // Reuses applyCursorEdits above, so the replacement counts as one undo step when it
        // changes text.
        applyCursorEdits(edits, state.selection.location);
        return true;
    }
    void setMarker(std::optional<qsizetype> location) override
    {
        // Clamps the marker into 0 through the text length; nullopt removes it.
        state.marker = location
            ? std::optional<qsizetype>(std::clamp<qsizetype>(*location, 0, state.text.size()))
            : std::nullopt;
    }
    void writeClipboard(const ClipboardWrite& content) override
    {
        clipboard = ClipboardContent {content.text, content.isLineCopy};
    }
    std::optional<ClipboardContent> readClipboard() const override { return clipboard; }
    void moveInTextView(TextViewMotion motion) override
    {
        // Indexed by the enum's integer value, so the names have to follow TextViewMotion's order.
        static const char* const kNames[] = {"pageUp", "pageDown", "lineUp", "lineDown"};
        calls << QString::fromLatin1(kNames[int(motion)]);
    }
    void undo() override { calls << QStringLiteral("undo"); }
    void redo() override { calls << QStringLiteral("redo"); }
    void selectWord() override { calls << QStringLiteral("selectWord"); }
    void selectWordAll() override { calls << QStringLiteral("selectWordAll"); }
    void nextGitChange() override { calls << QStringLiteral("nextGitChange"); }
    // Records the call and reports completionShows, which autocomplete uses to decide whether to
    // indent.
    bool showCompletion() override
    {
        calls << QStringLiteral("showCompletion");
        return completionShows;
    }
    void closeActiveTab() override { calls << QStringLiteral("closeActiveTab"); }
    void selectTabByOffset(int offset) override
    {
        calls << QStringLiteral("selectTabByOffset %1").arg(offset);
    }
    void showFindBar(bool withReplace) override
    {
        calls << (withReplace ? QStringLiteral("showFindBar findReplace")
                              : QStringLiteral("showFindBar find"));
    }
    void showGotoLine() override { calls << QStringLiteral("showGotoLine"); }
    void findAgain() override { calls << QStringLiteral("findAgain"); }
    void toggleTree() override { calls << QStringLiteral("toggleTree"); }
    void newViewOfFile() override { calls << QStringLiteral("newViewOfFile"); }
    void focusEditor(int columnIndex) override { calls << QStringLiteral("focusEditor %1").arg(columnIndex); }
    void moveActiveTabToEditor(int columnIndex) override
    {
        calls << QStringLiteral("moveActiveTabToEditor %1").arg(columnIndex);
    }
    void refreshTree() override { calls << QStringLiteral("refreshTree"); }
    void newTerminalTab() override { calls << QStringLiteral("newTerminalTab"); }
    void closeWindow() override { calls << QStringLiteral("closeWindow"); }
    void closeAllFiles() override { calls << QStringLiteral("closeAllFiles"); }
    void beep() override { ++beeps; }
};
