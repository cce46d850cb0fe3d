// Editing at several cursors at once, as pure functions of a text: the
// edits one change makes at its cursors, how they are put in order and
// applied, where every cursor ends up, and where a cursor goes when it
// erases or moves. The pane applies the resulting plan to its text storage
// and undo history; nothing here touches a widget.
#pragma once

#include "editor/document/EditorUndo.h"
#include "highlighting/TextRange.h"
#include "text/TextBlocks.h"

#include <QString>

#include <optional>
#include <vector>

// One edit at one cursor: `range` (in the text before the whole change)
// becomes `replacement`; the cursor then stands at `cursorAfterLocation`
// (same coordinates) or, when absent, right after the replacement.
struct MultiCursorEdit {
    TextRange range;
    QString replacement;
    std::optional<qsizetype> cursorAfterLocation;

    bool operator==(const MultiCursorEdit&) const = default;
};

// The same edit marked as the primary caret's (its cursor becomes the caret)
// or a secondary cursor's.
struct ResolvedMultiCursorEdit {
    TextRange range;
    QString replacement;
    std::optional<qsizetype> cursorAfterLocation;
    bool isPrimary = false;

    bool operator==(const ResolvedMultiCursorEdit&) const = default;
};

// What one multi-cursor change does, computed before any of it happens.
struct MultiCursorEditPlan {
    // The length of the text after the change.
    qsizetype textLength = 0;
    // One replacement per kept edit, in the order it is applied; each range
    // is in the text as it stands just before that replacement. They carry
    // the undo record's texts; an edit that changes nothing has no snapshot
    // but still places its cursor. Beyond kMaxSeparateReplacements the
    // changes are one replacement of the span they cover, so that typing at
    // thousands of cursors (and undoing it) moves the text once, not once
    // per cursor.
    struct Replacement {
        TextRange range;
        QString replacedText;
        QString replacement;
    };
    std::vector<Replacement> replacements;
    // The changed ranges in the text after the change, for colouring.
    std::vector<TextRange> editedRanges;
    bool affectsDistantLines = false;
    TextRange primarySelection;
    std::vector<qsizetype> secondaryCursors; // normalised against the new text
};

inline constexpr size_t kMaxSeparateReplacements = 64;

// Secondary cursors clamped into 0...textLength, without duplicates and,
// while the primary selection is empty, without one on the primary caret;
// ascending.
std::vector<qsizetype> normalizedCursorLocations(
    const std::vector<qsizetype>& locations, qsizetype textLength, TextRange primary);

// Every cursor, the primary caret's location included: clamped, unique,
// ascending.
std::vector<qsizetype> allCursorLocations(
    qsizetype primaryLocation, const std::vector<qsizetype>& secondaryCursors, qsizetype textLength);

// Plans a multi-cursor change of `text`, reading only the ranges it
// replaces (and, past kMaxSeparateReplacements, the span they cover): ranges clamped, edits sorted by
// location then length, an edit that starts inside an earlier kept one
// dropped (insertions at one location all kept), every cursor computed in
// the old text's coordinates and shifted by the length change before it.
// Without an edit marked primary the caret stays at `primary`. Nothing left
// after dropping gives none.
std::optional<MultiCursorEditPlan> planMultiCursorEdits(
    const TextBlocks& text, std::vector<ResolvedMultiCursorEdit> edits, TextRange primary);

// The range a backspace at a cursor removes: the whole user-perceived
// character before it; empty at the text start.
TextRange erasedRangeBeforeCursor(qsizetype location, const TextBlocks& text);

// A cursor moved by `offset` units and clamped to the text; a move that
// would land inside a user-perceived character goes on to its far side.
qsizetype movedCursorLocation(qsizetype location, qsizetype offset, const TextBlocks& text);

// The first character of the line holding `location` that is not a space
// or tab (the end of its content when there is none), or, for the end, just
// after its last such character before the line break (the line start when
// the line is blank). A surrogate half stops the scan over blanks.
qsizetype lineContentBoundary(qsizetype location, const TextBlocks& text, bool toLineStart);
