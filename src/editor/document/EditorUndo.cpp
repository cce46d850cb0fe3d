// Grouped undo and redo; see the header.
#include "editor/document/EditorUndo.h"

#include "text/TextStorage.h"
#include "text/Workers.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

namespace
{

// Characters whose insertion or removal can change the colouring of other
// lines (string, comment and tag delimiters, line breaks).
bool textAffectsDistantLines(const QString& text)
{
    static const QString kCharacters = QStringLiteral("\"'`/*#\\\n\r=<>-~");
    return std::any_of(text.begin(), text.end(), [](QChar c) { return kCharacters.contains(c); });
}

// Cursor locations clamped into the text, without duplicates and without the
// primary caret when the primary selection is empty, ascending.
std::vector<qsizetype> normalizedCursors(
    const std::vector<qsizetype>& locations, qsizetype textLength, TextRange primary)
{
    std::vector<qsizetype> kept;
    for (qsizetype location : locations) {
        const qsizetype clamped = std::clamp<qsizetype>(location, 0, textLength);
        if (primary.isEmpty() && clamped == primary.location)
            continue;
        kept.push_back(clamped);
    }
    // Sorting first keeps this cheap for thousands of cursors.
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    return kept;
}

// Dropped groups that hold a whole text let it go on the thread pool:
// freeing hundreds of MiB is no work for the GUI thread.
void release(std::vector<EditorUndoGroup>&& groups)
{
    const bool holdsWholeText = std::any_of(groups.begin(), groups.end(), [](const EditorUndoGroup& group) {
        return std::any_of(group.snapshots.begin(), group.snapshots.end(),
            [](const EditorUndoSnapshot& snapshot) { return snapshot.swapsWholeText; });
    });
    if (!holdsWholeText)
        return;
    workers::releaseOnWorker(std::move(groups));
}

// What a replayed edit changed: the range replaced (in the text before it),
// the length put there and where the replayed text itself starts.
struct ExactReplacement {
    TextRange replaced;
    qsizetype insertedLength = 0;
    qsizetype textLocation = 0;
};

// Gives `range` the colour and underline of `run`.
void paintRange(TextStorage& storage, TextRange range, const TextAttributeRun& run)
{
    storage.setForegroundColor(range, run.foreground);
    storage.setLinkUnderline(range, run.linkUnderline);
}

// Writes `runs` (read before an edit) again, `shift` units further on.
void restoreAttributes(TextStorage& storage, const std::vector<TextAttributeRun>& runs, qsizetype shift)
{
    for (const TextAttributeRun& run : runs)
        paintRange(storage, {run.range.location + shift, run.range.length}, run);
}

// Replaces exactly `range` with `text`. The storage widens an edit that
// would split a surrogate pair, but a replay must not: a lone surrogate of
// the recorded text may pair with one beside it now (an inserted high
// surrogate before an old low one), and widening would take the neighbour
// away. The units the storage would add are put back around the text, each
// with its own colour, and the text takes the colour an edit of exactly
// `range` would give it.
ExactReplacement replaceExactly(TextStorage& storage, TextRange range, const QString& text)
{
    const TextRange clamped = range.clamped(storage.length());
    const auto splitsPair = [&](qsizetype p) {
        return p > 0 && p < storage.length() && storage.at(p - 1).isHighSurrogate()
            && storage.at(p).isLowSurrogate();
    };
    TextRange target = clamped;
    if (splitsPair(target.location)) {
        --target.location;
        ++target.length;
    }
    if (splitsPair(target.end()))
        ++target.length;
    if (target == clamped) {
        const TextRange replaced = storage.replace(clamped, text);
        return {replaced, text.size(), replaced.location};
    }
    const TextRange beforeRange {target.location, clamped.location - target.location};
    const TextRange afterRange {clamped.end(), target.end() - clamped.end()};
    const QString before = storage.textIn(beforeRange);
    const QString after = storage.textIn(afterRange);
    const std::vector<TextAttributeRun> beforeRuns = storage.attributeRuns(beforeRange);
    const std::vector<TextAttributeRun> afterRuns = storage.attributeRuns(afterRange);
    // An edit takes the attributes of the first unit it replaces, else of
    // the unit before it (the storage holds a pair here, so it has units).
    const qsizetype source
        = !clamped.isEmpty() ? clamped.location : std::max<qsizetype>(clamped.location - 1, 0);
    const TextAttributeRun textAttributes = storage.attributeRuns({source, 1}).front();

    const TextRange replaced = storage.replace(target, before + text + after);
    const qsizetype textLocation = replaced.location + before.size();
    restoreAttributes(storage, beforeRuns, 0);
    paintRange(storage, {textLocation, text.size()}, textAttributes);
    restoreAttributes(storage, afterRuns, textLocation + text.size() - afterRange.location);
    return {replaced, before.size() + text.size() + after.size(), textLocation};
}

// Where `range` lies after `replaced` became `insertedLength` units: past
// the edit it moves with it; holding the edit (a step typed inside text an
// earlier step of its group inserted) it grows or shrinks with it, so that
// it still reaches the text it covered.
TextRange movedByEdit(TextRange range, TextRange replaced, qsizetype insertedLength)
{
    const qsizetype delta = insertedLength - replaced.length;
    const auto moved = [&](qsizetype position, qsizetype inside) {
        if (position < replaced.location)
            return position;
        return position >= replaced.end() ? position + delta : inside;
    };
    const qsizetype start = moved(range.location, replaced.location);
    const qsizetype end = range.end() <= replaced.location
        ? range.end()
        : moved(range.end(), replaced.location + insertedLength);
    return {start, std::max(end, start) - start};
}

} // namespace

EditorUndoReplay replayUndoGroup(TextStorage& storage, EditorUndoGroup& group, bool forward,
    const EditorUndoSequenceRestorer& restoreSequences)
{
    EditorUndoReplay replay;
    if (group.snapshots.empty())
        return replay;
    const EditorUndoSnapshot& edge = forward ? group.snapshots.back() : group.snapshots.front();
    const TextRange targetSelection = forward ? edge.afterSelection : edge.beforeSelection;
    const std::vector<qsizetype>& targetCursors
        = forward ? edge.afterSecondaryCursorLocations : edge.beforeSecondaryCursorLocations;
    replay.recordedIsModified = forward ? edge.afterIsModified : edge.beforeIsModified;

    storage.beginBatch();
    const auto apply = [&](EditorUndoSnapshot& snapshot) {
        TextRange replaced;
        qsizetype insertedLength = 0;
        qsizetype textLocation = 0;
        if (snapshot.swapsWholeText) {
            replaced = {0, storage.length()};
            storage.exchangeText(snapshot.swappedText, snapshot.swappedLineStarts);
            insertedLength = storage.length();
            // Scanning either whole text for delimiters would cost as much
            // as colouring it.
            replay.affectsDistantLines = true;
            replay.swappedWholeText = true;
        } else {
            const TextRange range = forward
                ? snapshot.replacementRange
                : TextRange {snapshot.replacementRange.location, snapshot.insertedText.size()};
            const QString& newText = forward ? snapshot.insertedText : snapshot.replacedText;
            const ExactReplacement exact = replaceExactly(storage, range, newText);
            replaced = exact.replaced;
            insertedLength = exact.insertedLength;
            textLocation = exact.textLocation;
            if (textAffectsDistantLines(snapshot.replacedText)
                || textAffectsDistantLines(snapshot.insertedText))
                replay.affectsDistantLines = true;
        }
        const std::vector<Utf8InvalidSequence>& sequences
            = forward ? snapshot.insertedInvalidUtf8 : snapshot.replacedInvalidUtf8;
        if (restoreSequences && !sequences.empty())
            restoreSequences(textLocation, sequences);
        for (TextRange& collected : replay.editedRanges)
            collected = movedByEdit(collected, replaced, insertedLength);
        replay.editedRanges.push_back({replaced.location, insertedLength});
    };
    if (forward)
        std::for_each(group.snapshots.begin(), group.snapshots.end(), apply);
    else
        std::for_each(group.snapshots.rbegin(), group.snapshots.rend(), apply);
    storage.endBatch();

    replay.selection = targetSelection.clamped(storage.length());
    replay.secondaryCursorLocations = normalizedCursors(targetCursors, storage.length(), replay.selection);
    return replay;
}

EditorUndoHistory::EditorUndoHistory(Clock clock)
    : m_clock(std::move(clock))
{
    if (!m_clock)
        m_clock = [] { return EditorUndoClock::now(); };
}

quint64 EditorUndoHistory::currentState() const
{
    return m_undoStack.empty() ? baseState : m_undoStack.back().stateAfter;
}

quint64 EditorUndoHistory::closeCurrentState()
{
    if (!m_undoStack.empty())
        m_undoStack.back().lastEditDate = kEditorUndoDistantPast;
    return currentState();
}

bool EditorUndoHistory::isJoinable(const EditorUndoGroup& group, EditorUndoTime now) const
{
    return group.lastEditDate != kEditorUndoDistantPast && now - group.lastEditDate <= kJoinInterval;
}

void EditorUndoHistory::recordSnapshot(EditorUndoSnapshot snapshot, bool clearRedo, bool coalesce)
{
    if (snapshot.replacedText.isEmpty() && snapshot.insertedText.isEmpty() && !snapshot.swapsWholeText)
        return;
    std::vector<EditorUndoSnapshot> one;
    one.push_back(std::move(snapshot));
    recordJoiningOrNew(std::move(one), clearRedo, coalesce);
}

void EditorUndoHistory::recordSnapshots(std::vector<EditorUndoSnapshot> snapshots, bool clearRedo)
{
    recordJoiningOrNew(std::move(snapshots), clearRedo, true);
}

void EditorUndoHistory::recordJoiningOrNew(
    std::vector<EditorUndoSnapshot> snapshots, bool clearRedo, bool coalesce)
{
    if (snapshots.empty())
        return;
    const EditorUndoTime now = m_clock();
    if (coalesce && !m_undoStack.empty() && isJoinable(m_undoStack.back(), now)) {
        EditorUndoGroup group = std::move(m_undoStack.back());
        m_undoStack.pop_back();
        std::move(snapshots.begin(), snapshots.end(), std::back_inserter(group.snapshots));
        group.lastEditDate = now;
        group.stateAfter = nextState++;
        pushGroup(std::move(group), clearRedo);
        return;
    }
    EditorUndoGroup group;
    group.snapshots = std::move(snapshots);
    group.lastEditDate = coalesce ? now : kEditorUndoDistantPast;
    pushGroup(std::move(group), clearRedo);
}

void EditorUndoHistory::pushGroup(EditorUndoGroup group, bool clearRedo)
{
    if (group.snapshots.empty())
        return;
    if (group.stateAfter == 0) {
        group.stateBefore = currentState();
        group.stateAfter = nextState++;
    }
    m_undoStack.push_back(std::move(group));
    if (m_undoStack.size() > size_t(kMaxGroups)) {
        const auto excess = qsizetype(m_undoStack.size()) - kMaxGroups;
        baseState = m_undoStack[size_t(excess - 1)].stateAfter;
        std::vector<EditorUndoGroup> dropped(std::make_move_iterator(m_undoStack.begin()),
            std::make_move_iterator(m_undoStack.begin() + excess));
        m_undoStack.erase(m_undoStack.begin(), m_undoStack.begin() + excess);
        release(std::move(dropped));
    }
    if (clearRedo) {
        release(std::move(m_redoStack));
        m_redoStack.clear();
    }
}

std::optional<EditorUndoReplay> EditorUndoHistory::undo(
    TextStorage& storage, const EditorUndoSequenceRestorer& restoreSequences)
{
    if (m_undoStack.empty())
        return std::nullopt;
    EditorUndoGroup group = std::move(m_undoStack.back());
    m_undoStack.pop_back();
    EditorUndoReplay replay = replayUndoGroup(storage, group, false, restoreSequences);
    // With the bottom group undone the text is the state below it.
    if (m_undoStack.empty())
        baseState = group.stateBefore;
    m_redoStack.push_back(std::move(group));
    replay.isModified = !isAtSavePoint();
    return replay;
}

std::optional<EditorUndoReplay> EditorUndoHistory::redo(
    TextStorage& storage, const EditorUndoSequenceRestorer& restoreSequences)
{
    if (m_redoStack.empty())
        return std::nullopt;
    EditorUndoGroup group = std::move(m_redoStack.back());
    m_redoStack.pop_back();
    EditorUndoReplay replay = replayUndoGroup(storage, group, true, restoreSequences);
    group.lastEditDate = kEditorUndoDistantPast;
    pushGroup(std::move(group), false);
    replay.isModified = !isAtSavePoint();
    return replay;
}

void EditorUndoHistory::clear()
{
    release(std::move(m_undoStack));
    release(std::move(m_redoStack));
    m_undoStack.clear();
    m_redoStack.clear();
    baseState = nextState++;
}
