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

// A walk over the pieces of one long line of a snapshot.
struct RowWalk {
    TextBlocks text;
    qsizetype lineStart = 0;
    qsizetype lineLength = 0;
    int pieceCount = 1;
    qsizetype overhang = 0;
    RowWrapping wrapping;
    // The first piece laid out and where its rows start.
    int from = 0;
    qsizetype fromStart = 0;
    // Pieces laid out at most.
    int pieces = 1;
};

// What a walk found: where the rows of pieces from, from + 1, ... start
// (`starts[0]` is the walk's `fromStart`), and the height of the rows each
// of the pieces laid out shows; one more start than heights unless the walk
// reached the line's last piece.
struct WalkedRows {
    std::vector<qsizetype> starts;
    std::vector<double> extents;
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
