// Cluster boundaries with utf8proc's stateful break rule. Two rules need
// more than the pair of characters at a boundary: a pictograph joined by a
// zero-width joiner (GB11, which looks back over the emoji, its extenders
// and the joiner) and regional indicators, which pair up from the start of
// their run (GB12, GB13). So a scan starts at the nearest position before
// the one asked about where the pair alone already says "break", and runs
// forward from there with utf8proc's state.
#include "text/GraphemeClusters.h"

#include <utf8proc.h>

#include <algorithm>

namespace graphemes
{

namespace
{

struct CodePoint {
    char32_t value;
    qsizetype length;
};

// The character starting at `i`; a lone surrogate is a character of its own
// (class Other in UAX #29).
CodePoint codePointAt(QStringView text, qsizetype i)
{
    const QChar unit = text[i];
    if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(unit, text[i + 1]), 2};
    return {unit.unicode(), 1};
}

// The character ending at `i`.
CodePoint codePointBefore(QStringView text, qsizetype i)
{
    const QChar unit = text[i - 1];
    if (unit.isLowSurrogate() && i >= 2 && text[i - 2].isHighSurrogate())
        return {QChar::surrogateToUcs4(text[i - 2], unit), 2};
    return {unit.unicode(), 1};
}

bool splitsSurrogatePair(QStringView text, qsizetype i)
{
    return i > 0 && i < text.size() && text[i - 1].isHighSurrogate() && text[i].isLowSurrogate();
}

int boundClass(char32_t c)
{
    return utf8proc_get_property(utf8proc_int32_t(c))->boundclass;
}

// Whether the pair of characters around `i` (0 < i < size, not inside a
// surrogate pair) makes a boundary whatever comes before them.
bool breaksWithoutContext(QStringView text, qsizetype i)
{
    const char32_t before = codePointBefore(text, i).value;
    const char32_t after = codePointAt(text, i).value;
    if (!utf8proc_grapheme_break(utf8proc_int32_t(before), utf8proc_int32_t(after)))
        return false;
    // Joiner then pictograph: a break only when no emoji came before the joiner.
    return !(boundClass(before) == UTF8PROC_BOUNDCLASS_ZWJ
        && boundClass(after) == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC);
}

// The last position at or before `position` (< size) from which a forward
// scan with a fresh state gives the true boundaries; 0 at worst.
qsizetype scanStart(QStringView text, qsizetype position)
{
    qsizetype i = std::min(position, text.size() - 1);
    if (splitsSurrogatePair(text, i))
        --i;
    while (i > 0 && !breaksWithoutContext(text, i))
        i -= codePointBefore(text, i).length;
    return std::max<qsizetype>(i, 0);
}

// Calls `visit(boundary)` for each boundary after `from` (a scan start) up
// to the text's end, in order, until it returns false.
template <typename Visit> void forEachBoundaryAfter(QStringView text, qsizetype from, Visit&& visit)
{
    utf8proc_int32_t state = 0;
    CodePoint previous = codePointAt(text, from);
    qsizetype i = from + previous.length;
    while (i < text.size()) {
        const CodePoint current = codePointAt(text, i);
        const bool boundary = utf8proc_grapheme_break_stateful(
            utf8proc_int32_t(previous.value), utf8proc_int32_t(current.value), &state);
        if (boundary && !visit(i))
            return;
        previous = current;
        i += current.length;
    }
    visit(text.size());
}

// The units of `text` around `position`, never cut inside a surrogate pair.
struct Window {
    qsizetype from = 0;
    QString scratch;
    QStringView units;
};

void readWindow(const TextBlocks& text, qsizetype position, Window& window)
{
    qsizetype from = std::max<qsizetype>(0, position - kClusterWindow);
    qsizetype to = std::min(text.size(), position + kClusterWindow);
    if (from > 0 && text.at(from).isLowSurrogate() && text.at(from - 1).isHighSurrogate())
        --from;
    if (to < text.size() && text.at(to).isLowSurrogate() && text.at(to - 1).isHighSurrogate())
        ++to;
    window.from = from;
    window.units = text.view(from, to - from, window.scratch);
}

} // namespace

bool isBoundary(QStringView text, qsizetype position)
{
    if (position == 0 || position == text.size())
        return true;
    if (position < 0 || position > text.size() || splitsSurrogatePair(text, position))
        return false;
    if (breaksWithoutContext(text, position))
        return true;
    bool found = false;
    forEachBoundaryAfter(text, scanStart(text, position), [&](qsizetype boundary) {
        found = boundary == position;
        return boundary < position;
    });
    return found;
}

qsizetype nextBoundary(QStringView text, qsizetype position)
{
    if (position >= text.size())
        return text.size();
    if (position < 0)
        return 0;
    qsizetype next = text.size();
    forEachBoundaryAfter(text, scanStart(text, position), [&](qsizetype boundary) {
        next = boundary;
        return boundary <= position;
    });
    return next;
}

qsizetype previousBoundary(QStringView text, qsizetype position)
{
    position = std::min(position, text.size());
    if (position <= 0)
        return 0;
    const qsizetype start = scanStart(text, position - 1);
    qsizetype previous = start;
    forEachBoundaryAfter(text, start, [&](qsizetype boundary) {
        if (boundary >= position)
            return false;
        previous = boundary;
        return true;
    });
    return previous;
}

qsizetype nearestBoundary(QStringView text, qsizetype position, bool forward)
{
    position = std::clamp<qsizetype>(position, 0, text.size());
    if (isBoundary(text, position))
        return position;
    return forward ? nextBoundary(text, position) : previousBoundary(text, position);
}

bool isBoundary(const TextBlocks& text, qsizetype position)
{
    if (position <= 0 || position >= text.size())
        return position == 0 || position == text.size();
    Window window;
    readWindow(text, position, window);
    return isBoundary(window.units, position - window.from);
}

qsizetype nextBoundary(const TextBlocks& text, qsizetype position)
{
    if (position >= text.size())
        return text.size();
    position = std::max<qsizetype>(position, 0);
    Window window;
    readWindow(text, position, window);
    return window.from + nextBoundary(window.units, position - window.from);
}

qsizetype previousBoundary(const TextBlocks& text, qsizetype position)
{
    if (position <= 0)
        return 0;
    position = std::min(position, text.size());
    Window window;
    readWindow(text, position, window);
    return window.from + previousBoundary(window.units, position - window.from);
}

qsizetype nearestBoundary(const TextBlocks& text, qsizetype position, bool forward)
{
    position = std::clamp<qsizetype>(position, 0, text.size());
    if (position == 0 || position == text.size())
        return position;
    Window window;
    readWindow(text, position, window);
    return window.from + nearestBoundary(window.units, position - window.from, forward);
}

} // namespace graphemes
