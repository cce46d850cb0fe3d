// Helpers shared by the editing command implementations.
#pragma once

#include "commands/EditPlan.h"

#include <QStringList>

#include <functional>
#include <limits>

namespace editing
{

// Sums of positions and counts from settings files saturate instead of
// overflowing.
inline qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

inline qsizetype clampToText(qint64 location, const TextBlocks& text)
{
    return qsizetype(std::clamp<qint64>(location, 0, text.size()));
}

// One record per cursor (ascending), built by `makeEdit`, with the primary
// one marked; the plan of the batch.
EditPlan editAtEveryCursor(const EditorState& state, const std::function<CursorEdit(qsizetype)>& makeEdit);

// A record that leaves its cursor where it is.
inline CursorEdit keepCursor(qsizetype location)
{
    return {{location, 0}, {}, location, false};
}

// The whole lines that the selection touches (the caret's line when it is
// empty), split at line feeds without the empty piece after a final one.
struct LineBlock {
    TextRange range;
    QStringList lines;
    bool endsWithBreak = false;

    QString joined(const QStringList& newLines) const;
};
LineBlock lineBlock(const EditorState& state);

// Replaces a block by the new lines and selects the new block.
EditPlan replaceBlock(const LineBlock& block, const QStringList& newLines);

} // namespace editing
