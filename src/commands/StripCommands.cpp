// Stripping blanks left of the cursor, the timestamp line and the marker
// selection.
#include "commands/EditingCommands.h"
#include "commands/EditingSupport.h"
#include "commands/WordScanning.h"

namespace editing
{

// Looks only between `lowerBound`, clamped to 0...cursor, and the cursor. A space run right before
// the cursor goes whole: "a   |" loses all 3 spaces.
CursorEdit stripSpacesEdit(qsizetype location, const TextBlocks& text, qsizetype lowerBound)
{
    const qsizetype loc = clampToText(location, text);
    const qsizetype bound = std::clamp<qsizetype>(lowerBound, 0, loc);
    const auto isSpace = [&](qsizetype index) { return text.at(index) == QLatin1Char(' '); };

    // Spaces right before the cursor go all at once.
    qsizetype p = loc;
    while (p > bound && isSpace(p - 1))
        --p;
    if (p < loc)
        return {{p, loc - p}, {}, p, false};

    // Else the nearest run of two or more spaces becomes one space; else the
    // nearest single space goes.
    std::optional<qsizetype> nearestSingle;
    // Walks left. The first run of two or more spaces wins, even when a single space lies nearer:
    // in "a  b c|" the double space becomes one, and the cursor moves back by 1.
    for (qsizetype i = loc; i > bound;) {
        if (!isSpace(i - 1)) {
            --i;
            continue;
        }
        const qsizetype runEnd = i;
        while (i > bound && isSpace(i - 1))
            --i;
        const qsizetype runLength = runEnd - i;
        if (runLength >= 2)
            return {{i, runLength}, QStringLiteral(" "), loc - runLength + 1, false};
        if (!nearestSingle)
            nearestSingle = i;
    }
    // With only single spaces, the nearest one goes and the cursor moves back by one.
    if (nearestSingle)
        return {{*nearestSingle, 1}, {}, loc - 1, false};
    return keepCursor(loc);
}

CursorEdit stripEdit(qsizetype location, const TextBlocks& text)
{
    const qsizetype loc = clampToText(location, text);
    const qsizetype lineStart = lineRangeAtLocation(loc, text).location;
    // Counts the leading spaces of the cursor's line. The count can pass the cursor, but
    // stripSpacesEdit clamps the bound to the cursor, so a cursor inside the indentation leaves
    // the first pass with nothing to do.
    qsizetype indentEnd = lineStart;
    while (indentEnd < text.size() && text.at(indentEnd) == QLatin1Char(' '))
        ++indentEnd;
    // The indentation is touched only when nothing else left of the cursor
    // can be stripped.
    const CursorEdit edit = stripSpacesEdit(loc, text, indentEnd);
    if (!edit.range.isEmpty())
        return edit;
    return stripSpacesEdit(loc, text, lineStart);
}

EditPlan strip(const EditorState& state)
{
    if (state.usesCursorPath())
        return editAtEveryCursor(state, [&](qsizetype location) { return stripEdit(location, state.text); });
    const CursorEdit edit = stripEdit(state.primaryLocation(), state.text);
    // Nothing to strip gives a plan with no edit, which clears the secondary cursors when there
    // are any.
    if (edit.range.isEmpty()) {
        EditPlan plan;
        plan.clearsSecondaryCursors = state.hasSecondaryCursors();
        return plan;
    }
    return EditPlan::replace(
        edit.range, edit.replacement, TextRange {edit.cursorAfterLocation.value_or(0), 0});
}

// Formats the local date and time as "=== ", the weekday and month abbreviations, the day padded
// to two columns, hh:mm:ss and the four-digit year. An invalid date or time falls back to fixed
// defaults.
QString timestampText(const QDateTime& date)
{
    static const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[]
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime local = date.toLocalTime();
    const QDate day = local.date().isValid() ? local.date() : QDate(1970, 1, 1);
    const QTime time = local.time().isValid() ? local.time() : QTime(0, 0);
    // QDate counts Monday as 1 and Sunday as 7.
    const int weekday = day.dayOfWeek() % 7;
    const int month = std::clamp(day.month() - 1, 0, 11);
    return QString::asprintf("=== %s %s %2d %02d:%02d:%02d %04d", kWeekdays[weekday], kMonths[month],
        day.day(), time.hour(), time.minute(), time.second(), day.year());
}

// The range between the caret and the clamped marker, in either order: marker 10 and caret 4 give
// {4, 6}. It is none when no marker is set.
std::optional<TextRange> rangeFromMarker(const EditorState& state)
{
    if (!state.marker)
        return std::nullopt;
    const qsizetype marker = clampToText(*state.marker, state.text);
    const qsizetype caret = state.primaryLocation();
    return TextRange {std::min(caret, marker), std::abs(caret - marker)};
}

} // namespace editing
