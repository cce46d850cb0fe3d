// The whole-text colour pass in windows; see BlockColorPass.h.
#include "text/BlockColorPass.h"

#include "highlighting/LexicalHighlighter.h"
#include "text/TextStorageRecolouring.h"

#include <algorithm>
#include <vector>

// The colours of units [start, end) of the text, scanned as if the text began
// at `start`.
struct BlockColorPass::Window {
    qsizetype start = 0;
    qsizetype end = 0;
    ColorRuns runs;
    // The pass's colour number for each of the window's (0 stays 0).
    std::vector<quint16> passColor;
};

namespace
{

using Window = BlockColorPass::Window;

// A reader of a window's runs in text positions.
class WindowReader
{
public:
    explicit WindowReader(const Window& window)
        : window(window)
        , reader(window.runs)
    {
    }
    // Moves to the run holding `position`; false past the window's runs.
    bool seek(qsizetype position)
    {
        while (!reader.atEnd() && window.start + reader.end() <= position)
            reader.next();
        return !reader.atEnd();
    }
    qsizetype start() const { return window.start + reader.start(); }
    qsizetype end() const { return window.start + reader.end(); }
    quint16 color() const { return window.passColor[reader.color()]; }

private:
    const Window& window;
    ColorRuns::Reader reader;
};

// The last position in [from, to) where the two windows give a unit
// different colours; from - 1 when they agree throughout.
qsizetype lastDifference(const Window& earlier, const Window& later, qsizetype from, qsizetype to)
{
    WindowReader a(earlier);
    WindowReader b(later);
    qsizetype last = from - 1;
    for (qsizetype position = from; position < to;) {
        if (!a.seek(position) || !b.seek(position))
            return to - 1;
        const qsizetype stretchEnd = std::min({to, a.end(), b.end()});
        if (a.color() != b.color())
            last = stretchEnd - 1;
        position = stretchEnd;
    }
    return last;
}

// The start of the window's run holding `position`: where a token (or a
// stretch no token covers) began.
qsizetype runStartAt(const Window& window, qsizetype position)
{
    WindowReader reader(window);
    return reader.seek(position) ? reader.start() : position;
}

// Where to start a window near `target` (after `floor`): just after a line
// break when one lies in the `reach` units before it, else just after a
// blank, else `target`; never inside a surrogate pair.
qsizetype restartNear(const TextBlocks& text, qsizetype target, qsizetype floor, qsizetype reach)
{
    if (target <= floor + 1)
        return target;
    const qsizetype from = std::max(floor + 1, target - reach);
    QString scratch;
    const QStringView units = text.view(from, target - from, scratch);
    qsizetype blank = -1;
    for (qsizetype i = units.size() - 1; i >= 0; --i) {
        const char16_t unit = units[i].unicode();
        if (unit == u'\n' || (unit == u'\r' && (i + 1 >= units.size() || units[i + 1] != u'\n')))
            return from + i + 1;
        if (blank < 0 && (unit == u' ' || unit == u'\t'))
            blank = from + i + 1;
    }
    qsizetype restart = blank >= 0 ? blank : target;
    if (text.at(restart).isLowSurrogate())
        ++restart;
    return restart;
}

} // namespace

BlockColorPass::BlockColorPass(const LexicalHighlighter& pass, const TextBlocks& text,
    const std::atomic<bool>* cancel, const BlockColorPassLimits& limits)
    : pass(pass)
    , text(text)
    , cancel(cancel)
    , limits(limits)
    , current(std::make_unique<Window>())
{
    const qsizetype length = text.size();
    // A short text is one window. A long one is scanned in windows even when
    // it is one string, so that the pass never holds the colour runs of the
    // whole text beside the attribute runs it builds from them.
    size = length <= limits.windowUnits + limits.overlapUnits ? length : limits.windowUnits;
    scanInto(*current, 0, size == length ? length : windowEnd(0));
    findHandover();
    startReading();
}

BlockColorPass::~BlockColorPass() = default;

void BlockColorPass::scanInto(Window& window, qsizetype start, qsizetype end)
{
    // The reader may be reading this window's runs.
    if (&window == current.get())
        reader.reset();
    window.start = start;
    window.end = end;
    {
        // Units lying end to end in one buffer (most of a text read from a
        // file) are scanned there; others are assembled, and let go of as
        // soon as they are scanned.
        QString scratch;
        const QStringView units = text.view(start, end - start, scratch);
        window.runs = pass.colorRuns(
            scratch.isNull() ? QString::fromRawData(units.data(), units.size()) : scratch, cancel);
    }
    window.passColor.assign(1, 0);
    for (const QColor& color : window.runs.palette())
        window.passColor.push_back(colors.colorIndex(color));
}

qsizetype BlockColorPass::windowEnd(qsizetype start) const
{
    // A window reaching past an edit would be assembled, a copy of up to
    // windowUnits units held beside the runs of the pass: when at least
    // half a window lies in place before the edit, the window ends there
    // and the next one starts just before it.
    const qsizetype end = std::min(text.size(), start + limits.windowUnits);
    const qsizetype inPlace = text.contiguousLength(start, end - start);
    return inPlace >= limits.windowUnits / 2 ? start + inPlace : end;
}

void BlockColorPass::findHandover()
{
    const qsizetype length = text.size();
    for (;;) {
        if (current->end >= length) {
            handover = length;
            following.reset();
            return;
        }
        const qsizetype compareEnd = current->end - limits.tailUnits;
        qsizetype restart
            = restartNear(text, current->end - limits.overlapUnits, trusted, limits.overlapUnits / 2);
        for (int attempt = 0; attempt < 2 && restart > trusted; ++attempt) {
            auto next = std::make_unique<Window>();
            scanInto(*next, restart, windowEnd(restart));
            const qsizetype agreed = lastDifference(*current, *next, restart, compareEnd) + 1;
            if (compareEnd - agreed >= limits.minAgreement) {
                handover = agreed;
                following = std::move(next);
                return;
            }
            // The window began inside a token of the earlier one: the
            // token's own start is a point the scanner starts right.
            const qsizetype tokenStart = runStartAt(*current, restart);
            if (tokenStart == restart)
                break;
            restart = tokenStart;
        }
        // No point to hand over at: the current window grows, scanned again
        // from its start, whose state is known.
        size = std::max(size, current->end - current->start) * 2;
        scanInto(*current, current->start, std::min(length, current->start + size));
    }
}

void BlockColorPass::startReading()
{
    // The window's runs are let go of as they are read: nothing reads them
    // again (a text scanned whole holds all of its runs in one window).
    reader = std::make_unique<ColorRuns::Reader>(current->runs, true);
    while (!reader->atEnd() && current->start + reader->end() <= trusted)
        reader->next();
    loadRun();
}

void BlockColorPass::loadRun()
{
    if (reader->atEnd() || trusted >= handover) {
        ended = true;
        return;
    }
    runStart = std::max(trusted, current->start + reader->start());
    runEnd = std::min(handover, current->start + reader->end());
    runColor = current->passColor[reader->color()];
}

void BlockColorPass::next()
{
    if (ended)
        return;
    if (runEnd < handover) {
        reader->next();
        loadRun();
        return;
    }
    if (!following) {
        ended = true;
        return;
    }
    // The later window takes over.
    trusted = handover;
    reader.reset();
    current = std::move(following);
    size = limits.windowUnits;
    findHandover();
    startReading();
}

ColorRuns colorRunsOfBlocks(const LexicalHighlighter& pass, const TextBlocks& text,
    const std::atomic<bool>* cancel, const BlockColorPassLimits& limits)
{
    BlockColorPass colours(pass, text, cancel, limits);
    ColorRuns output;
    for (; !colours.atEnd(); colours.next()) {
        // The palettes grow alike: the output's numbers are the pass's.
        while (output.palette().size() < colours.palette().size())
            output.colorIndex(colours.palette()[output.palette().size()]);
        output.append(colours.end() - colours.start(), colours.color());
    }
    return output;
}

TextStorageRecolouring recolouredByBlockPass(
    const TextStorageSnapshot& snapshot, BlockColorPass& colours, const QColor& defaultColor)
{
    return recolouredFrom(snapshot, colours, colours.palette(), defaultColor);
}
