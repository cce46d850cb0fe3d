// The table from command names to operations on the editor.
#include "commands/CommandExecutor.h"

#include "commands/EditingCommands.h"
#include "commands/EditingSupport.h"
#include "commands/EditorCommandTarget.h"
#include "settings/KeyBindingValues.h"

#include <QHash>

#include <functional>
#include <limits>

namespace CommandExecutor
{

namespace
{

// Holds references only; it is built as a temporary inside execute and lives for a single
// operation call.
struct Context {
    const QVariantMap& arguments;
    EditorCommandTarget& editor;
    const QDateTime& now;

    qint64 integer(const char* name, qint64 fallback) const
    {
        // Falls back when integerArgument yields nothing for the name.
        return integerArgument(QString::fromLatin1(name), arguments).value_or(fallback);
    }
    bool boolean(const char* name, bool fallback) const
    {
        return boolArgument(QString::fromLatin1(name), arguments).value_or(fallback);
    }
    // Reads the editor afresh on every call, so an operation that edits and then reads again sees
    // the new text.
    EditorState state() const { return editor.editorState(); }
    void run(const EditPlan& plan) const { carryOut(plan, editor); }
};

using Operation = std::function<void(const Context&)>;

int clampedColumn(qint64 value)
{
    // Saturates into the int range, e.g. 2^40 becomes INT_MAX, instead of wrapping on the
    // narrowing cast.
    return int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Inserts a text the way typing does: into every highlighted occurrence, at
// every cursor, or in place of the selection.
void insertAtCursors(const Context& c, const QString& text)
{
    // Highlighted word occurrences take the text first; when that call reports it handled the
    // text, no cursor or selection insert follows.
    if (c.editor.replaceSelectedWordOccurrences(text))
        return;
    c.run(editing::insertText(c.state(), text));
}

void indentCommand(const Context& c)
{
    // Highlighted occurrences become cursors first, so the indent applies at each one.
    c.editor.convertOccurrencesToCursors(1);
    c.run(editing::indent(c.state(), c.editor.tabWidth()));
}

void selectFromMarker(const Context& c)
{
    c.editor.clearSecondaryCursors();
    const EditorState state = c.state();
    const std::optional<TextRange> range = editing::rangeFromMarker(state);
    if (!range)
        return;
    // Sets the marker back clamped into the current text, so a marker beyond the end is pulled in
    // to it.
    c.editor.setMarker(editing::clampToText(*state.marker, state.text));
    c.editor.setSelectedRange(*range, false);
}

void deselect(const Context& c)
{
    c.editor.clearSecondaryCursors();
    // Collapses to the primary location and then forgets the marker, so a later selectFromMarker
    // finds none.
    c.editor.setSelectedRange({c.state().primaryLocation(), 0}, false);
    c.editor.setMarker(std::nullopt);
}

const QHash<QString, Operation>& operations()
{
    using editing::CaseMode;
    // Built once, on first use, as a function-local static. Names not in the table are never run.
    static const QHash<QString, Operation> table = {
        {"moveCursor",
            [](const Context& c) {
                const qint64 offset = c.integer("offset", 0);
                // A single step with highlighted occurrences turns them into cursors in that
                // direction and does not move. Any other offset, or no occurrences, moves
                // normally.
                if ((offset == 1 || offset == -1) && c.editor.convertOccurrencesToCursors(int(offset)))
                    return;
                c.run(editing::moveCursor(c.state(), offset));
            }},
        {"erase",
            [](const Context& c) {
                // erase, eraseWord and eraseFullWord first turn highlighted occurrences into
                // cursors, so the deletion happens at each.
                c.editor.convertOccurrencesToCursors(1);
                c.run(editing::erase(c.state()));
            }},
        {"eraseWord",
            [](const Context& c) {
                c.editor.convertOccurrencesToCursors(1);
                c.run(editing::eraseWord(c.state()));
            }},
        {"eraseFullWord",
            [](const Context& c) {
                c.editor.convertOccurrencesToCursors(1);
                c.run(editing::eraseFullWord(c.state()));
            }},
        {"skipWord",
            [](const Context& c) {
                const bool forward = c.boolean("forward", true);
                // The conversion direction follows the skip direction: 1 forward, -1 backward.
                c.editor.convertOccurrencesToCursors(forward ? 1 : -1);
                c.run(editing::skipWord(c.state(), forward));
            }},
        {"copy", [](const Context& c) { c.run(editing::copy(c.state())); }},
        {"cut", [](const Context& c) { c.run(editing::cut(c.state())); }},
        {"paste",
            [](const Context& c) {
                const std::optional<ClipboardContent> content = c.editor.readClipboard();
                // Nothing to paste means nothing happens. Otherwise highlighted occurrences get
                // the text before any ordinary paste.
                if (!content)
                    return;
                if (c.editor.replaceSelectedWordOccurrences(content->text))
                    return;
                c.run(editing::paste(c.state(), content->text, content->isLineCopy));
            }},
        {"duplicate", [](const Context& c) { c.run(editing::duplicate(c.state())); }},
        {"page",
            [](const Context& c) {
                // page and line drop secondary cursors before the text view moves, so only the
                // primary cursor follows the view.
                c.editor.clearSecondaryCursors();
                c.editor.moveInTextView(c.boolean("down", true)
                        ? EditorCommandTarget::TextViewMotion::PageDown
                        : EditorCommandTarget::TextViewMotion::PageUp);
            }},
        {"line",
            [](const Context& c) {
                c.editor.clearSecondaryCursors();
                c.editor.moveInTextView(c.boolean("down", true)
                        ? EditorCommandTarget::TextViewMotion::LineDown
                        : EditorCommandTarget::TextViewMotion::LineUp);
            }},
        {"newLine",
            [](const Context& c) {
                c.editor.convertOccurrencesToCursors(1);
                // Passes the language and tab width, which newLine needs to build the next line's
                // indentation.
                c.run(editing::newLine(c.state(), c.editor.languageId(), c.editor.tabWidth()));
            }},
        {"indent", indentCommand},
        {"unindent",
            [](const Context& c) {
                c.editor.convertOccurrencesToCursors(1);
                c.run(editing::unindent(c.state(), c.editor.tabWidth()));
            }},
        {"lineBegin", [](const Context& c) { c.run(editing::moveToLineBoundary(c.state(), true)); }},
        {"lineEnd", [](const Context& c) { c.run(editing::moveToLineBoundary(c.state(), false)); }},
        {"setMarker", [](const Context& c) { c.editor.setMarker(c.state().primaryLocation()); }},
        {"selectFromMarker", selectFromMarker},
        {"deselect", deselect},
        {"undo", [](const Context& c) { c.editor.undo(); }},
        {"redo", [](const Context& c) { c.editor.redo(); }},
        {"selectWord", [](const Context& c) { c.editor.selectWord(); }},
        {"selectWordAll", [](const Context& c) { c.editor.selectWordAll(); }},
        {"camelCase",
            [](const Context& c) { c.run(editing::camelCase(c.state(), c.integer("words", 2), false)); }},
        {"typeCase",
            [](const Context& c) { c.run(editing::camelCase(c.state(), c.integer("words", 2), true)); }},
        {"titleCase",
            [](const Context& c) { c.run(editing::camelCase(c.state(), c.integer("words", 2), true)); }},
        {"upperChar",
            [](const Context& c) { c.run(editing::changeCharacterCase(c.state(), CaseMode::Upper)); }},
        {"lowerChar",
            [](const Context& c) { c.run(editing::changeCharacterCase(c.state(), CaseMode::Lower)); }},
        {"upperWord",
            [](const Context& c) {
                // Capitalises the word before each cursor; the allLowerWord and allUpperWord
                // entries below change the word under it.
                c.run(editing::changePreviousWordCase(c.state(), CaseMode::Capitalise));
            }},
        {"allLowerWord",
            [](const Context& c) { c.run(editing::changeWordCase(c.state(), CaseMode::Lower)); }},
        {"allUpperWord",
            [](const Context& c) { c.run(editing::changeWordCase(c.state(), CaseMode::Upper)); }},
        {"strip", [](const Context& c) { c.run(editing::strip(c.state())); }},
        {"setCursor", [](const Context& c) { c.run(editing::setCursor(c.state(), c.integer("cursor", 0))); }},
        {"comment", [](const Context& c) { c.run(editing::comment(c.state(), c.editor.lineComments())); }},
        {"timestamp",
            [](const Context& c) {
                // An invalid now falls back to the clock, so a caller may fix the time by passing
                // a valid value.
                insertAtCursors(
                    c, editing::timestampText(c.now.isValid() ? c.now : QDateTime::currentDateTime()));
            }},
        {"selectAll", [](const Context& c) { c.run(editing::selectAll(c.state())); }},
        {"find", [](const Context& c) { c.editor.showFindBar(false); }},
        {"replace", [](const Context& c) { c.editor.showFindBar(true); }},
        {"goto", [](const Context& c) { c.editor.showGotoLine(); }},
        {"nextGitChange", [](const Context& c) { c.editor.nextGitChange(); }},
        {"refreshTree", [](const Context& c) { c.editor.refreshTree(); }},
        {"newTerminalTab", [](const Context& c) { c.editor.newTerminalTab(); }},
        {"findAgain", [](const Context& c) { c.editor.findAgain(); }},
        {"toggleTree", [](const Context& c) { c.editor.toggleTree(); }},
        {"closeFile", [](const Context& c) { c.editor.closeActiveTab(); }},
        {"closeAllFiles", [](const Context& c) { c.editor.closeAllFiles(); }},
        {"newView", [](const Context& c) { c.editor.newViewOfFile(); }},
        {"closeWindow", [](const Context& c) { c.editor.closeWindow(); }},
        {"nextView", [](const Context& c) { c.editor.selectTabByOffset(1); }},
        {"previousView", [](const Context& c) { c.editor.selectTabByOffset(-1); }},
        {"editor1", [](const Context& c) { c.editor.focusEditor(0); }},
        {"editor2", [](const Context& c) { c.editor.focusEditor(1); }},
        {"editor3", [](const Context& c) { c.editor.focusEditor(2); }},
        {"editor4", [](const Context& c) { c.editor.focusEditor(3); }},
        {"moveToEditor",
            [](const Context& c) {
                // The editor argument counts from 1, so "editor": 3 moves the tab to index 2.
                // saturatingAdd keeps the subtraction from overflowing, and the result is clamped
                // into int.
                c.editor.moveActiveTabToEditor(
                    clampedColumn(editing::saturatingAdd(c.integer("editor", 1), -1)));
            }},
        {"sortLines", [](const Context& c) { c.run(editing::sortLines(c.state())); }},
        {"autocomplete",
            [](const Context& c) {
                // When no completion is shown, the key acts as indent.
                if (!c.editor.showCompletion())
                    indentCommand(c);
            }},
    };
    return table;
}

} // namespace

// An unknown name is ignored silently; isKnownCommand lets callers check beforehand.
void execute(
    const QString& name, const QVariantMap& arguments, EditorCommandTarget& editor, const QDateTime& now)
{
    const auto operation = operations().constFind(name);
    if (operation == operations().constEnd())
        return;
    (*operation)(Context {arguments, editor, now});
}

void carryOut(const EditPlan& plan, EditorCommandTarget& editor)
{
    // The clipboard is written before the text changes, so a cut stores its text first. Secondary
    // cursors are dropped before the edit, so a replacement or selection applies to the primary
    // cursor only.
    if (plan.clipboard)
        editor.writeClipboard(*plan.clipboard);
    if (plan.clearsSecondaryCursors)
        editor.clearSecondaryCursors();
    switch (plan.kind) {
    case EditPlan::Kind::None:
        break;
    case EditPlan::Kind::Select:
        editor.setSelectedRange(plan.range, plan.scrollsToSelection);
        break;
    case EditPlan::Kind::Replace:
        editor.replaceText(plan.range, plan.replacement, plan.selectionAfter);
        break;
    case EditPlan::Kind::CursorEdits:
        editor.applyCursorEdits(plan.edits, plan.primaryLocation);
        break;
    }
}

bool isKnownCommand(const QString& name)
{
    return operations().contains(name);
}

} // namespace CommandExecutor
