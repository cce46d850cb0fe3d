// The whole-text colour pass in windows; see BlockColorPass.h.
#include "text/BlockColorPass.h"

#include "highlighting/LexicalHighlighter.h"
#include "highlighting/LongTokenEnd.h"
#include "highlighting/PassCancellation.h"
#include "text/TextStorageRecolouring.h"

#include <algorithm>
#include <vector>

// The colours of units [start, end) of the text, scanned as if the text began
// at `start`.
//
// Past a comment or string cut by a window's end (see cutOutLongToken), the
// window is scanned as pieces of the text end to end: the token's inside is
// left out, and its units take the colour of the token the scanner makes of
// its opening and closing.
struct BlockColorPass::Window {
    qsizetype start = 0;
    qsizetype end = 0;
    // The units scanned: [from, to) of the text for each piece, in order.
    struct Piece {
        qsizetype from = 0;
        qsizetype to = 0;
    };
    std::vector<Piece> pieces;
    // Where piece k ends and piece k + 1 starts: the opening units before
    // the cut, the closing units after it, and the units left out.
    struct Cut {
        qsizetype head = 0;
        qsizetype closing = 0;
        qsizetype leftOut = 0;
    };
    std::vector<Cut> cuts;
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
    window.pieces.assign(1, {start, end});
    window.cuts.clear();
    scanPieces(window);
}

bool BlockColorPass::scanPieces(Window& window)
{
    // The reader may be reading this window's runs.
    if (&window == current.get())
        reader.reset();
    window.start = window.pieces.front().from;
    window.end = window.pieces.back().to;
    ColorRuns scanned;
    {
        // Units lying end to end in one buffer (most of a text read from a
        // file) are scanned there; others are assembled in one buffer that
        // every window reuses. A text made by scattered edits is in short
        // blocks, so each of its windows is assembled: a fresh buffer each
        // time would be mapped, faulted in and unmapped again per window.
        const qsizetype length = window.end - window.start;
        const bool inPlace
            = window.pieces.size() == 1 && text.contiguousLength(window.start, length) == length;
        if (inPlace) {
            QString scratch;
            const QStringView units = text.view(window.start, length, scratch);
            scanned = pass.colorRuns(QString::fromRawData(units.data(), units.size()), cancel);
        } else {
            qsizetype total = 0;
            for (const Window::Piece& piece : window.pieces)
                total += piece.to - piece.from;
            assembly.resize(0);
            // Room for a usual window, so that windows a little longer than
            // the one before fit as well. Asked for only when short: reserve()
            // reallocates a buffer asked for its own capacity again.
            if (assembly.capacity() <= total)
                assembly.reserve(std::max(total, limits.windowUnits + limits.overlapUnits) + 1);
            if (assembly.constData() != lastAssembly) {
                lastAssembly = assembly.constData();
                ++assemblyBuffers;
            }
            for (const Window::Piece& piece : window.pieces)
                text.forEachPiece(
                    piece.from, piece.to, [&](QStringView part, qsizetype) { assembly += part; });
            largestAssembled = std::max(largestAssembled, assembly.size());
            scanned = pass.colorRuns(assembly, cancel);
            // Let go of a buffer grown for an unusually large window.
            if (assembly.capacity() > 2 * (limits.windowUnits + limits.overlapUnits)) {
                assembly = QString();
                lastAssembly = nullptr;
            }
        }
    }
    bool mapped = true;
    if (window.cuts.empty())
        window.runs = std::move(scanned);
    else
        mapped = mapAcrossCuts(window, scanned);
    window.passColor.assign(1, 0);
    for (const QColor& color : window.runs.palette())
        window.passColor.push_back(colors.colorIndex(color));
    return mapped;
}

bool BlockColorPass::mapAcrossCuts(Window& window, const ColorRuns& scanned)
{
    // Each cut lies inside the run of its token: the run holding the cut's
    // last unit before it must reach from the token's opening over its
    // closing, and it takes in the units left out there.
    window.runs = ColorRuns();
    window.runs.setPalette(scanned.palette());
    size_t cut = 0;
    qsizetype cutAt = window.pieces.front().to - window.pieces.front().from;
    for (ColorRuns::Reader runs(scanned); !runs.atEnd(); runs.next()) {
        qsizetype length = runs.end() - runs.start();
        while (cut < window.cuts.size() && cutAt <= runs.end()) {
            const Window::Cut& at = window.cuts[cut];
            if (cutAt <= runs.start() || runs.start() > cutAt - at.head || runs.end() < cutAt + at.closing)
                return false;
            length += at.leftOut;
            ++cut;
            if (cut < window.cuts.size())
                cutAt += window.pieces[cut].to - window.pieces[cut].from;
        }
        window.runs.append(length, runs.color());
    }
    return cut == window.cuts.size();
}

BlockColorPass::LongToken BlockColorPass::cutOutLongToken(qsizetype startingBy)
{
    const qsizetype length = text.size();
    const quint16 lastColor = current->passColor[current->runs.lastColor()];
    qsizetype tokenStart = current->start + current->runs.lastStart();
    if (lastColor == 0 || tokenStart > startingBy)
        return LongToken::none;
    const QColor tokenColor = colors.palette()[lastColor - 1];
    // The window's last run may hold several tokens of one colour: the one
    // the window's end cut is the last.
    for (;;) {
        const QChar head[2] = {text.at(tokenStart), text.at(tokenStart + 1)};
        std::optional<LongTokenEnd> token
            = LongTokenEnd::opening(pass, QStringView(head, tokenStart + 1 < length ? 2 : 1), tokenColor);
        if (!token)
            return LongToken::none;
        const qsizetype from = tokenStart + token->headLength();
        if (from > current->end)
            return LongToken::none;
        const LongTokenEnd unread = *token;
        text.forEachPiece(from, length, [&](QStringView piece, qsizetype pieceStart) {
            if (cancel && cancel->load(std::memory_order_relaxed))
                throw ColorPassCancelled {pieceStart, nullptr};
            return !token->read(piece, pieceStart);
        });
        if (token->end() < 0)
            token->textEnded(length);
        if (token->end() < current->end) {
            tokenStart = token->end();
            continue;
        }
        const qsizetype resume = token->end() - token->closing();
        if (resume < from)
            return LongToken::kept;
        const qsizetype cut = insideKeptUpTo(unread, from, resume);
        // The pieces up to the cut, then the closing and a window's worth of
        // what follows.
        std::vector<Window::Piece> pieces;
        qsizetype kept = 0;
        for (Window::Piece piece : current->pieces) {
            if (piece.from >= cut)
                break;
            piece.to = std::min(piece.to, cut);
            kept += piece.to - piece.from;
            pieces.push_back(piece);
        }
        // The kept inside may reach past the window's end.
        kept += cut - pieces.back().to;
        pieces.back().to = cut;
        if (kept > 4 * limits.windowUnits + limits.keptInsideUnits)
            return LongToken::kept;
        const qsizetype follows = std::max(limits.windowUnits - kept, 2 * limits.overlapUnits);
        pieces.push_back({resume, std::min(length, token->end() + follows)});
        std::vector<Window::Cut> cuts(
            current->cuts.begin(), current->cuts.begin() + qsizetype(pieces.size()) - 2);
        cuts.push_back({cut - tokenStart, token->closing(), resume - cut});
        Window spliced;
        spliced.pieces = std::move(pieces);
        spliced.cuts = std::move(cuts);
        if (!scanPieces(spliced))
            return LongToken::kept;
        reader.reset();
        *current = std::move(spliced);
        return LongToken::leftOut;
    }
}

qsizetype BlockColorPass::insideKeptUpTo(LongTokenEnd token, qsizetype from, qsizetype resume) const
{
    // A look-ahead that starts before the token and walks into it (an
    // angle group, a regular expression tried and given up) reads at most
    // its first keptInsideUnits units: those are kept, up to a point where
    // the token's closing read next closes it as it does at its end (not
    // after a backslash, nor after a "/" or "*" that would pair with it).
    const qsizetype want = std::min(from + limits.keptInsideUnits, resume);
    text.forEachPiece(
        from, want, [&](QStringView piece, qsizetype pieceStart) { token.read(piece, pieceStart); });
    qsizetype cut = want;
    while (!token.isAtRest() && cut < resume) {
        const QChar unit = text.at(cut);
        token.read(QStringView(&unit, 1), cut);
        ++cut;
    }
    return token.isAtRest() ? cut : from;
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
        // A comment or string cut by the window's end that reaches back over
        // the stretch a later window would share is cut by that window's
        // end too: the two agree on colours that what follows the token may
        // change (a JSON key). It is left out up to its end instead.
        const LongToken cutAtEnd = cutOutLongToken(current->end - limits.overlapUnits);
        if (cutAtEnd == LongToken::leftOut)
            continue;
        if (cutAtEnd == LongToken::kept) {
            growCurrent();
            continue;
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
        // No point to hand over at. A comment or string the window's end
        // cut is left out up to its end; else the current window grows,
        // scanned again from its start, whose state is known.
        if (cutOutLongToken(current->end) == LongToken::leftOut)
            continue;
        growCurrent();
    }
}

void BlockColorPass::growCurrent()
{
    const qsizetype length = text.size();
    if (current->cuts.empty()) {
        size = std::max(size, current->end - current->start) * 2;
        scanInto(*current, current->start, std::min(length, current->start + size));
        return;
    }
    // A window with cuts grows at its last piece, by as many units as it
    // scans; its cuts fall as before.
    qsizetype scanned = 0;
    for (const Window::Piece& piece : current->pieces)
        scanned += piece.to - piece.from;
    Window::Piece& last = current->pieces.back();
    last.to = std::min(length, last.to + scanned);
    if (!scanPieces(*current))
        scanInto(
            *current, current->start, std::min(length, current->start + 2 * (current->end - current->start)));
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
    return colorRunsRead(colours);
}

ColorRuns colorRunsRead(BlockColorPass& colours)
{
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
