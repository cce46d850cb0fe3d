// The plain values the editing commands work on: a snapshot of the editor's
// text, selection, secondary cursors and marker, and the plan of what a
// command changes. The commands compute plans as pure functions of a
// snapshot; the glue to a pane (or a test double) carries a plan out.
#pragma once

#include "highlighting/TextRange.h"
#include "text/TextBlocks.h"

#include <QList>
#include <QString>

#include <optional>

// One edit at one cursor: replace `range` (in the text before the whole
// batch) by `replacement`; the cursor then stands at `cursorAfterLocation`
// (same coordinates) or, when absent, right after the replacement.
struct CursorEdit {
    TextRange range;
    QString replacement;
    std::optional<qsizetype> cursorAfterLocation;
    bool isPrimary = false;

    bool operator==(const CursorEdit&) const = default;
};

struct EditorState {
    // Shares the document's blocks: taking it copies no text, and a command
    // reads only the units near its cursors.
    TextBlocks text;
    TextRange selection;
    QList<qsizetype> secondaryCursors;
    std::optional<qsizetype> marker;

    TextRange clampedSelection() const { return selection.clamped(text.size()); }
    qsizetype primaryLocation() const { return clampedSelection().location; }
    bool hasSecondaryCursors() const { return !secondaryCursors.isEmpty(); }
    // Commands act at every cursor only while the selection is empty.
    bool usesCursorPath() const { return hasSecondaryCursors() && clampedSelection().isEmpty(); }
    // The primary location and every secondary cursor, clamped, unique, ascending.
    QList<qsizetype> allCursorLocations() const;
};

struct ClipboardWrite {
    QString text;
    bool isLineCopy = false;

    bool operator==(const ClipboardWrite&) const = default;
};

struct EditPlan {
    enum class Kind {
        None, // nothing beyond the flags below
        Select, // select `range` (clamped)
        Replace, // one edit at the caret: `range` becomes `replacement`
        CursorEdits, // one edit per cursor, applied as one undo step
    };

    Kind kind = Kind::None;
    bool clearsSecondaryCursors = false; // done before anything else
    TextRange range;
    QString replacement;
    std::optional<TextRange> selectionAfter; // Replace: selected afterwards; else caret after the text
    QList<CursorEdit> edits;
    qsizetype primaryLocation = 0;
    bool scrollsToSelection = false;
    std::optional<ClipboardWrite> clipboard;

    static EditPlan none() { return {}; }
    static EditPlan select(TextRange range, bool clearCursors = false);
    static EditPlan replace(
        TextRange range, const QString& text, std::optional<TextRange> selectionAfter = {});
    static EditPlan cursorEdits(QList<CursorEdit> edits, qsizetype primaryLocation);

    bool isNoOp() const { return kind == Kind::None && !clearsSecondaryCursors && !clipboard; }
    bool operator==(const EditPlan&) const = default;
};

// The outcome of applying one batch of cursor edits to a text.
struct CursorEditOutcome {
    TextBlocks text;
    qsizetype primaryLocation = 0;
    qsizetype primaryLength = 0;
    QList<qsizetype> secondaryCursors;
    bool changesText = false;
    // The smallest range of the old text holding every change, and what it
    // becomes: one replacement that turns the old text into the new one.
    TextRange changedRange;
    QString changedReplacement;
};

// Applies a batch: ranges clamped, sorted, overlapping edits dropped, every
// cursor shifted by the length changes before it. The cursors end
// normalised (unique, ascending, none on the primary caret). An empty batch
// (after dropping) gives nullopt.
std::optional<CursorEditOutcome> applyCursorEdits(
    const TextBlocks& text, QList<CursorEdit> edits, qsizetype primaryLocation, qsizetype primaryLength);

// Normalises secondary cursor locations against a text and a primary selection.
QList<qsizetype> normalizedCursorLocations(const QList<qsizetype>& locations, qsizetype textLength,
    qsizetype primaryLocation, qsizetype primaryLength);

// Carries a plan out on a snapshot, the way the editor pane does: the model
// the test double and the tests use.
void applyPlan(EditorState& state, const EditPlan& plan);
