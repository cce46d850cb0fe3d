// The whole-text colour pass over a text in blocks, without assembling the
// text. The scanners read one contiguous string, so a large text is scanned
// in windows of a bounded size, each viewed in place when its blocks lie end
// to end in one buffer (a text read from a file), else assembled from them
// and let go of once scanned. A window that would reach past an edit into
// another buffer ends at the edit instead, when at least half of it lies in
// place: only the stretch around an edit is ever assembled.
//
// A scanner's state at a window's first unit is not known: a window may begin
// inside a comment or a string. So each window after the first starts a
// little before the end of the one before it, and its colours are taken over
// only from the point where they agree, unit for unit, with those of the
// window before over a stretch of kMinAgreement units; before that point the
// earlier window's colours hold. Where they never agree (a window began
// inside a token that runs past the overlap), the next window starts at that
// token's first unit, and failing that the current window grows until they
// do agree or it reaches the end of the text. So a text whose tokens are all
// shorter than a window is scanned in windows (each unit about 1.1 times).
//
// A comment or string longer than a window (a line that "/*" at its top made
// one comment) is not scanned whole: where the language's scanner ends it is
// found by reading on from its opening block by block (LongTokenEnd), and
// the window is scanned again with the token's inside left out, its opening
// followed by its closing and what comes after. Its colour is then one run,
// and no window is assembled from much more than a window's units. Only a
// long token of another kind (a heredoc, a raw string) still grows a window.
#pragma once

#include "highlighting/ColorRuns.h"
#include "text/TextBlocks.h"

#include <atomic>
#include <memory>

class LexicalHighlighter;
class LongTokenEnd;

struct BlockColorPassLimits {
    // Units per window (512 KiB of UTF-16). Two or three windows' runs are
    // held beside the attribute runs the pass builds, so a window costs the
    // pass's peak memory what it saves in restarts: at this size the pass
    // takes under a tenth longer than with windows four times as large,
    // and holds a megabyte and a half less.
    qsizetype windowUnits = qsizetype(1) << 18;
    // Units a window shares with the one before it.
    qsizetype overlapUnits = qsizetype(1) << 15;
    // Units at a window's end whose colours are not trusted: a token cut by
    // the window's end may colour them otherwise than the whole text does.
    qsizetype tailUnits = qsizetype(1) << 12;
    // Units over which two windows must agree before the later one is
    // believed.
    qsizetype minAgreement = qsizetype(1) << 12;
    // Units at the start of a comment or string left out of a window that
    // are kept in it: more than the longest look-ahead a scanner takes (a
    // regular expression's, 4096 units).
    qsizetype keptInsideUnits = (qsizetype(1) << 12) + 64;
};

// The colour runs `pass` gives `text` (as LexicalHighlighter::colorRuns
// gives the assembled text), read front to back as they are scanned: a
// reader holds one or two windows' runs at a time, never the whole text's.
// Once `cancel` is set, reading on throws ColorPassCancelled.
class BlockColorPass
{
public:
    BlockColorPass(const LexicalHighlighter& pass, const TextBlocks& text,
        const std::atomic<bool>* cancel = nullptr, const BlockColorPassLimits& limits = {});
    ~BlockColorPass();
    BlockColorPass(const BlockColorPass&) = delete;
    BlockColorPass& operator=(const BlockColorPass&) = delete;

    // The run at hand: units [start(), end()) of colour number color()
    // (0: no token; n: palette()[n - 1]).
    bool atEnd() const { return ended; }
    qsizetype start() const { return runStart; }
    qsizetype end() const { return runEnd; }
    quint16 color() const { return runColor; }
    void next();
    // Grows as windows bring new colours.
    const QList<QColor>& palette() const { return colors.palette(); }

    // The most units the pass assembled in one string to scan them (units
    // that lie end to end in one buffer are scanned in place).
    qsizetype largestAssembly() const { return largestAssembled; }
    // How many buffers windows were assembled in: one for a whole pass over
    // a text in short blocks, whatever the number of its windows.
    qsizetype assemblyBufferCount() const { return assemblyBuffers; }

    // One scanned window's runs (defined where they are scanned).
    struct Window;

private:
    void scanInto(Window& window, qsizetype start, qsizetype end);
    // Scans the window's pieces; false when its cuts do not fall inside the
    // tokens they cut (the scanner read the tokens otherwise).
    bool scanPieces(Window& window);
    bool mapAcrossCuts(Window& window, const ColorRuns& scanned);
    // When the current window's end cut a comment or string that runs on
    // past it (in a run starting by `startingBy`), scans the window again
    // with the token's inside left out, up to a window past the token's
    // end. `kept` when the token is known but could not be left out (the
    // window would hold more than four windows' units, or the scanner read
    // it otherwise).
    enum class LongToken { none, leftOut, kept };
    LongToken cutOutLongToken(qsizetype startingBy);
    // Where to cut a long token's inside, reading it from `from` with
    // `token` (not yet read), when its closing starts at `resume`.
    qsizetype insideKeptUpTo(LongTokenEnd token, qsizetype from, qsizetype resume) const;
    // Scans the current window again over twice as many units.
    void growCurrent();
    // Where a new window starting at `start` ends.
    qsizetype windowEnd(qsizetype start) const;
    // Finds how far the current window's colours hold (growing it while no
    // later window agrees with it) and scans the window after that point.
    void findHandover();
    void startReading();
    void loadRun();

    const LexicalHighlighter& pass;
    const TextBlocks& text;
    const std::atomic<bool>* cancel;
    BlockColorPassLimits limits;
    ColorRuns colors; // holds the palette only
    std::unique_ptr<Window> current;
    std::unique_ptr<Window> following;
    // Colours of the current window are read over [trusted, handover).
    qsizetype trusted = 0;
    qsizetype handover = 0;
    qsizetype size = 0;
    std::unique_ptr<ColorRuns::Reader> reader;
    bool ended = false;
    qsizetype runStart = 0;
    qsizetype runEnd = 0;
    quint16 runColor = 0;
    qsizetype largestAssembled = 0;
    // Units of windows that do not lie end to end in one buffer, assembled.
    QString assembly;
    const QChar* lastAssembly = nullptr;
    qsizetype assemblyBuffers = 0;
};

// The whole pass as colour runs; for tests and small texts.
ColorRuns colorRunsOfBlocks(const LexicalHighlighter& pass, const TextBlocks& text,
    const std::atomic<bool>* cancel = nullptr, const BlockColorPassLimits& limits = {});
// The same, read from a pass made by the caller (who may then ask it how it
// went).
ColorRuns colorRunsRead(BlockColorPass& colours);

struct TextStorageSnapshot;
struct TextStorageRecolouring;
class QColor;
// TextStorage::recolouredByRuns with the colours of a block pass, read as
// it scans: neither the text nor its colour runs are ever held whole.
TextStorageRecolouring recolouredByBlockPass(
    const TextStorageSnapshot& snapshot, BlockColorPass& colours, const QColor& defaultColor);
