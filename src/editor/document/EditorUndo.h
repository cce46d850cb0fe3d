// Grouped undo and redo of one document. A snapshot is one recorded edit
// with the selection, secondary cursors and modified flag around it; a group
// is one undo step. An edit joins the top group when it comes at most 1.0 s
// after that group's last edit; at most 500 groups are kept.
//
// Besides the stacks the history tracks which state of the text was last
// saved (a "save point"), so that undoing or redoing back to that text reads
// as not modified and every other text as modified, however the recorded
// flags say otherwise (they go stale when the file is saved mid-history).
//
// The clock is injectable so that tests control time.
#pragma once

#include "highlighting/TextRange.h"
#include "text/TextBlocks.h"
#include "text/TextStorageLineIndex.h"
#include "text/Utf8.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class TextStorage;

using EditorUndoClock = std::chrono::steady_clock;
using EditorUndoTime = EditorUndoClock::time_point;
// A group dated here is never joined by a later edit.
inline constexpr EditorUndoTime kEditorUndoDistantPast = EditorUndoTime::min();

struct EditorUndoSnapshot {
    TextRange replacementRange; // in the text just before this edit
    QString replacedText;
    QString insertedText;
    TextRange beforeSelection;
    TextRange afterSelection;
    std::vector<qsizetype> beforeSecondaryCursorLocations;
    std::vector<qsizetype> afterSecondaryCursorLocations;
    bool beforeIsModified = false;
    bool afterIsModified = true;
    // The file's kept ill-formed sequences (see EditorDocument) inside the
    // replaced and the inserted text, positions from the range's start: a
    // replay puts back the bytes along with their U+FFFD.
    std::vector<Utf8InvalidSequence> replacedInvalidUtf8;
    std::vector<Utf8InvalidSequence> insertedInvalidUtf8;
    // A whole-text step (Replace All of a large text) keeps only the text
    // that is not in the storage, with its line starts: the replaced text
    // while the step is done, the inserted text while it is undone. A replay
    // swaps it with the storage's text, so the history never shares the
    // storage's text (the next edit would copy all of it) and neither text
    // is scanned for line starts again.
    bool swapsWholeText = false;
    TextBlocks swappedText;
    TextStorageLineIndex swappedLineStarts;
};

struct EditorUndoGroup {
    std::vector<EditorUndoSnapshot> snapshots;
    EditorUndoTime lastEditDate = kEditorUndoDistantPast;
    // The history's names for the text states before and after this group;
    // 0 until the group is pushed.
    quint64 stateBefore = 0;
    quint64 stateAfter = 0;
};

// What a replay did and the state it restores; the pane applies the
// selection and cursors to its view and re-colours the edited ranges.
struct EditorUndoReplay {
    std::vector<TextRange> editedRanges; // in the text after the replay
    bool affectsDistantLines = false;
    bool swappedWholeText = false; // a whole-text step was replayed
    TextRange selection; // clamped to the text
    std::vector<qsizetype> secondaryCursorLocations; // normalised
    bool recordedIsModified = false; // the flag the snapshots recorded
    bool isModified = false; // whether the text now differs from the last save
};

// Told after each replayed edit which kept sequences the new text at
// `location` holds (positions from `location`).
using EditorUndoSequenceRestorer
    = std::function<void(qsizetype location, const std::vector<Utf8InvalidSequence>& sequences)>;

// Applies `group` to `storage` in one batch: forward replays its snapshots
// as recorded, backward undoes them in reverse order. Ranges are clamped to
// the current text, so a replay never reaches outside it.
// A whole-text step hands its kept text to the storage and takes the one the
// storage held in its place.
EditorUndoReplay replayUndoGroup(TextStorage& storage, EditorUndoGroup& group, bool forward,
    const EditorUndoSequenceRestorer& restoreSequences = {});

class EditorUndoHistory
{
public:
    using Clock = std::function<EditorUndoTime()>;

    static constexpr int kMaxGroups = 500;
    static constexpr std::chrono::milliseconds kJoinInterval {1000};

    explicit EditorUndoHistory(Clock clock = {});

    const std::vector<EditorUndoGroup>& undoStack() const { return m_undoStack; }
    const std::vector<EditorUndoGroup>& redoStack() const { return m_redoStack; }
    bool canUndo() const { return !m_undoStack.empty(); }
    bool canRedo() const { return !m_redoStack.empty(); }

    // One edit. Nothing is recorded when both texts are empty. With
    // `coalesce` the edit may join the top group and its group may be joined
    // later; without, it is a step of its own that nothing joins.
    void recordSnapshot(EditorUndoSnapshot snapshot, bool clearRedo, bool coalesce);
    // The edits of one multi-cursor change, kept together in one group.
    void recordSnapshots(std::vector<EditorUndoSnapshot> snapshots, bool clearRedo);
    // Puts a group on the undo stack, dropping the oldest beyond the limit.
    void pushGroup(EditorUndoGroup group, bool clearRedo);

    // Undo and redo of the top group on `storage`; none when there is none.
    std::optional<EditorUndoReplay> undo(
        TextStorage& storage, const EditorUndoSequenceRestorer& restoreSequences = {});
    std::optional<EditorUndoReplay> redo(
        TextStorage& storage, const EditorUndoSequenceRestorer& restoreSequences = {});

    // Empties both stacks (the text was replaced from outside the history).
    void clear();

    // The current text is what the file holds.
    void markSavePoint() { savedState = currentState(); }
    // The state a save started at writes: `state` is what the file holds,
    // whatever was edited since.
    void markSavePoint(quint64 state) { savedState = state; }
    // The current state, for a save to mark once written. The top group is
    // closed so that the next edit is a step of its own: undo comes back to
    // exactly this state.
    quint64 closeCurrentState();
    // No state of the history matches the file any more.
    void forgetSavePoint() { savedState = 0; }
    bool isAtSavePoint() const { return savedState == currentState(); }

private:
    void recordJoiningOrNew(std::vector<EditorUndoSnapshot> snapshots, bool clearRedo, bool coalesce);
    quint64 currentState() const;
    bool isJoinable(const EditorUndoGroup& group, EditorUndoTime now) const;

    Clock m_clock;
    std::vector<EditorUndoGroup> m_undoStack;
    std::vector<EditorUndoGroup> m_redoStack;
    quint64 nextState = 2;
    quint64 baseState = 1; // the state below the bottom group
    quint64 savedState = 1;
};
