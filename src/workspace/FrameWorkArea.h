// The part of a screen's work area that a window's frame may fill.
#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

// `available` (a work area in device-independent pixels, positions from the
// screen's origin) cut to the largest frame that, around a window of whole
// pixels, still fits the work area in the window system's own pixels.
// `decorations` is the frame around the window. At a fractional `scale` the
// work area, the frame's borders and the window's position and size are
// each rounded from the window system's pixels on their own, so a frame
// exactly as large as the rounded work area can end one pixel past it, and
// one at its top left corner can start one pixel before it; the room then
// starts or ends a pixel inside. At scale 1 the area is returned unchanged.
QRect frameWorkArea(const QRect& available, const QMargins& decorations, double scale);

// The same for a top-level window on its screen, with the frame the window
// system has drawn around it (none before it shows); an empty rectangle
// when the window has no screen.
QRect frameWorkArea(const QWidget& window);
