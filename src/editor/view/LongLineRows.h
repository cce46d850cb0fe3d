// Where the rows of a wrapped long line start, as one layout of the whole
// line wraps it, found a piece at a time. A row's start depends only on the
// rows before it, so a layout begun at a row start of the whole line makes
// the same rows as the whole line's layout does from there, up to where its
// text ends: piece i, laid out from the first row start at or after its cut,
// gives the first row start at or after the next cut, and so on from the
// line's start. The text view walks the pieces it shows that way from the
// nearest one placed; a worker walks the whole line after it is cut, and
// its row starts and heights replace any the view had to guess.
#pragma once

#include "text/TextBlocks.h"

#include <QFont>
#include <QTextLayout>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// How the view wraps a line's rows, the same on every thread.
struct RowWrapping {
    QFont font;
    qreal width = 1;     // of a row's text
    qreal tabStop = 0;
    qreal firstX = 0;    // a row's left
    qreal rowHeight = 1; // the least height of a row
    bool wraps = true;   // false: one row as wide as its text (a field)
};

// Sets the options of `layout` and lays out its rows, one below the other;
// `advance` is the widest row's right end and `height` the rows' bottom.
void layOutRows(QTextLayout& layout, const RowWrapping& wrapping, qreal& advance, qreal& height);

// The bottom of row `rowEnd - 1` of a layout made by layOutRows (the top of
// row `rowEnd`).
qreal rowsBottom(const QTextLayout& layout, int rowEnd, qreal rowHeight);

// In a layout of the line's units [from, to), `from` a row start of the whole
// line, the first row start at or after `cut`; where the line's last row
// holds the cut (the layout reaching the line's end, `to == lineLength`),
// that row's start, so long as it is not the layout's first row. -1 when no
// row starts in [cut, to): a longer layout will show one.
qsizetype rowStartFrom(const QTextLayout& layout, qsizetype from, qsizetype cut, qsizetype to, qsizetype lineLength);

// A piece whose rows were walked: its cut, the first row start at or after
// it, and the height of its rows up to the next piece's start (-1 while not
// known); the line's last piece's rows run to the line's end.
struct WalkedPiece {
    qsizetype cut = 0;
    qsizetype start = 0;
    double extent = -1;
    bool last = false;
};
// Pieces walked before an edit that may hold after it, in order of their
// cuts: those past the edit moved by its length, those well before it as
// they were. Consecutive entries are consecutive pieces but where an
// entry's extent is -1.
using WalkedBeforeEdit = std::vector<WalkedPiece>;

// A walk over the pieces of one long line of a snapshot.
struct RowWalk {
    TextBlocks text;
    qsizetype lineStart = 0;
    qsizetype lineLength = 0;
    int pieceCount = 1;
    qsizetype overhang = 0;
    RowWrapping wrapping;
    // The first piece laid out, its cut and where its rows start.
    int from = 0;
    qsizetype fromCut = 0;
    qsizetype fromStart = 0;
    // Pieces laid out at most.
    int pieces = 1;
    // Once the walk starts a piece's rows where rows walked before an edit
    // started at the same cut, the rows after are those walked before (one
    // layout's rows depend only on the rows before them): the pieces after
    // are taken from there, not laid out, for as long as their cuts match.
    std::shared_ptr<const WalkedBeforeEdit> beforeEdit;
    // Pieces whose rows the view showed before the walk reached them, in
    // order, and where their rows start: the walk takes those starts as
    // found, so that rows once shown keep wrapping where they did. Where
    // the rows of the piece before do not start a row there, its last row
    // ends there, short.
    std::vector<std::pair<int, qsizetype>> shown;
};

// What a walk found: where the rows of pieces from, from + 1, ... start
// (`starts[0]` is the walk's `fromStart`) and their cuts, and the height of
// the rows each of the pieces walked shows; one more start than heights
// unless the walk reached the line's last piece. `laidOut` counts the
// pieces laid out (the rest were taken from before an edit).
struct WalkedRows {
    std::vector<qsizetype> starts;
    std::vector<qsizetype> cuts;
    std::vector<double> extents;
    int laidOut = 0;
};
// Nothing when `stopped` became true before or during the walk.
WalkedRows walkRows(const RowWalk& walk, const std::atomic<bool>& stopped);

// The walks of one view: stopAll() stops those running, waits for them and
// keeps any not begun from starting.
class RowWalks
{
public:
    // Runs `walk` unless stopped.
    WalkedRows run(const RowWalk& walk);
    void stopAll();

private:
    std::atomic<bool> stopped {false};
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
};
