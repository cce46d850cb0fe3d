// Multi-cursor edit planning and cursor motion; see MultiCursorEditing.h.
#include "editor/pane/MultiCursorEditing.h"

#include "editor/document/HighlightScheduler.h"
#include "settings/LineBreaks.h"
#include "text/GraphemeClusters.h"

#include <algorithm>

namespace
{

bool isBlankUnit(QChar unit)
{
    return unit == QLatin1Char(' ') || unit == QLatin1Char('\t');
}

} // namespace

std::vector<qsizetype> normalizedCursorLocations(
    const std::vector<qsizetype>& locations, qsizetype textLength, TextRange primary)
{
    std::vector<qsizetype> kept;
    kept.reserve(locations.size());
    for (qsizetype location : locations) {
        location = std::clamp<qsizetype>(location, 0, textLength);
        if (primary.length == 0 && location == primary.location)
            continue;
        kept.push_back(location);
    }
    // Sorting first keeps this linear-logarithmic for thousands of cursors.
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    return kept;
}

std::vector<qsizetype> allCursorLocations(
    qsizetype primaryLocation, const std::vector<qsizetype>& secondaryCursors, qsizetype textLength)
{
    std::vector<qsizetype> locations;
    locations.reserve(secondaryCursors.size() + 1);
    locations.push_back(std::clamp<qsizetype>(primaryLocation, 0, textLength));
    locations.insert(locations.end(), secondaryCursors.begin(), secondaryCursors.end());
    // A primary of -1 with length 0 matches no clamped location, so the
    // caret itself is kept.
    return normalizedCursorLocations(locations, textLength, TextRange {-1, 0});
}

std::optional<MultiCursorEditPlan> planMultiCursorEdits(
    const TextBlocks& text, std::vector<ResolvedMultiCursorEdit> edits, TextRange primary)
{
    for (ResolvedMultiCursorEdit& edit : edits)
        edit.range = edit.range.clamped(text.size());
    std::stable_sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) {
        return a.range.location != b.range.location ? a.range.location < b.range.location
                                                    : a.range.length < b.range.length;
    });
    std::vector<ResolvedMultiCursorEdit> kept;
    qsizetype keptEnd = 0;
    for (ResolvedMultiCursorEdit& edit : edits) {
        if (edit.range.location < keptEnd)
            continue;
        keptEnd = edit.range.end();
        kept.push_back(std::move(edit));
    }
    if (kept.empty())
        return std::nullopt;

    MultiCursorEditPlan plan;
    plan.primarySelection = primary;
    std::vector<qsizetype> secondaries;
    // The kept edits do not overlap, so each replaced text is the old text
    // at the edit's own range. Beyond kMaxSeparateReplacements the changes
    // become one replacement of the span they cover, whose new text is built
    // here in one pass; the rest of the text is never read.
    const auto changes = [](const ResolvedMultiCursorEdit& edit) {
        return !edit.range.isEmpty() || !edit.replacement.isEmpty();
    };
    const bool mergesChanges
        = size_t(std::count_if(kept.begin(), kept.end(), changes)) > kMaxSeparateReplacements;
    QString spanReplacement;
    qsizetype delta = 0;
    // The span of the old text that the changing edits cover.
    qsizetype changedStart = -1;
    qsizetype changedEnd = 0;
    for (const ResolvedMultiCursorEdit& edit : kept) {
        const qsizetype location = edit.range.location + delta;
        const QString replaced = text.mid(edit.range.location, edit.range.length);
        const qsizetype inserted = edit.replacement.size();
        const qsizetype change = inserted - edit.range.length;
        // The length of the working text once this edit is made.
        const qsizetype lengthAfter = text.size() + delta + change;
        qsizetype cursor = edit.cursorAfterLocation.value_or(edit.range.location + inserted);
        cursor = std::min<qsizetype>(std::max<qsizetype>(cursor, 0) + delta, lengthAfter);

        // Earlier edits lie before this one; only those at its very location
        // (insertions there) move with it.
        for (auto range = plan.editedRanges.rbegin();
             range != plan.editedRanges.rend() && range->location >= location; ++range)
            range->location += change;
        plan.editedRanges.push_back({location, inserted});
        if (!plan.affectsDistantLines) {
            plan.affectsDistantLines = HighlightScheduler::textAffectsDistantLines(replaced)
                || HighlightScheduler::textAffectsDistantLines(edit.replacement);
        }
        delta += change;

        if (edit.isPrimary)
            plan.primarySelection = {cursor, 0};
        else
            secondaries.push_back(cursor);
        if (changes(edit)) {
            plan.replacements.push_back({{location, edit.range.length}, replaced, edit.replacement});
            if (changedStart < 0)
                changedStart = changedEnd = edit.range.location;
            if (mergesChanges) {
                text.forEachPiece(changedEnd, edit.range.location,
                    [&](QStringView piece, qsizetype) { spanReplacement.append(piece); });
                spanReplacement.append(edit.replacement);
            }
            changedEnd = edit.range.end();
        }
    }
    plan.textLength = text.size() + delta;
    if (mergesChanges) {
        // Edits that change nothing shift nothing, so the span starts at the
        // same place in the old and the new text.
        const TextRange span {changedStart, changedEnd - changedStart};
        plan.replacements = {{span, text.mid(span.location, span.length), spanReplacement}};
    }
    plan.primarySelection = plan.primarySelection.clamped(plan.textLength);
    plan.secondaryCursors = normalizedCursorLocations(secondaries, plan.textLength, plan.primarySelection);
    return plan;
}

TextRange erasedRangeBeforeCursor(qsizetype location, const TextBlocks& text)
{
    location = std::clamp<qsizetype>(location, 0, text.size());
    const qsizetype start = graphemes::previousBoundary(text, location);
    return {start, location - start};
}

qsizetype movedCursorLocation(qsizetype location, qsizetype offset, const TextBlocks& text)
{
    const qsizetype length = text.size();
    location = std::clamp<qsizetype>(location, 0, length);
    // Saturate rather than overflow on an absurd offset.
    qsizetype target;
    if (offset > 0)
        target = offset > length - location ? length : location + offset;
    else
        target = offset < -location ? 0 : location + offset;
    return offset == 0 ? target : graphemes::nearestBoundary(text, target, offset > 0);
}

qsizetype lineContentBoundary(qsizetype location, const TextBlocks& text, bool toLineStart)
{
    const qsizetype length = text.size();
    qsizetype at = std::clamp<qsizetype>(location, 0, length);
    // The LF of a CR LF pair belongs to the CR's line.
    if (at > 0 && at < length && text.at(at) == QLatin1Char('\n') && text.at(at - 1) == QLatin1Char('\r'))
        --at;
    qsizetype start = at;
    while (start > 0 && !isLineBreak(text.at(start - 1)))
        --start;
    qsizetype contentEnd = at;
    while (contentEnd < length && !isLineBreak(text.at(contentEnd)))
        ++contentEnd;
    if (toLineStart) {
        qsizetype first = start;
        while (first < contentEnd && isBlankUnit(text.at(first)))
            ++first;
        return first;
    }
    qsizetype last = contentEnd;
    while (last > start && isBlankUnit(text.at(last - 1)))
        --last;
    return last;
}
