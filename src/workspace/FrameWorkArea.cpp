#include "workspace/FrameWorkArea.h"

#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace
{

// Pixels of the window system are converted to device-independent ones and
// back with rounding to the nearest (halves away from zero), a position or
// a length at a time, positions from the screen's origin: a rounded value
// `n` stands for any whole one in [(n - 0.5) * scale, (n + 0.5) * scale).
int toNative(int value, double scale)
{
    return int(std::lround(value * scale));
}

int smallestNative(int value, double scale)
{
    return int(std::ceil((value - 0.5) * scale));
}

int largestNative(int value, double scale)
{
    return int(std::ceil((value + 0.5) * scale)) - 1;
}

struct Span {
    int start;
    int length;
};

// Along one axis: the largest frame, from the start of the area on, whose
// borders (`before`, `after`) and window, at least one pixel long, lie
// inside the area in the window system's pixels. The window is placed at
// its rounded position and the window manager draws the borders around it,
// so where rounding puts the window's edge too close to the area's, the
// frame starts a pixel later.
Span frameSpan(int start, int length, int before, int after, double scale)
{
    const int nativeStart = largestNative(start, scale);
    const int nativeEnd = smallestNative(start + length, scale);
    const int nativeBefore = std::max(largestNative(before, scale), 0);
    const int nativeAfter = std::max(largestNative(after, scale), 0);
    int shift = 0;
    while (shift < length - 1 && toNative(start + shift + before, scale) - nativeBefore < nativeStart)
        ++shift;
    const int nativeRoom = nativeEnd - nativeAfter - toNative(start + shift + before, scale);
    int inner = std::max(int(std::floor(nativeRoom / scale)), 1);
    while (toNative(inner + 1, scale) <= nativeRoom)
        ++inner;
    while (inner > 1 && toNative(inner, scale) > nativeRoom)
        --inner;
    return {start + shift, std::clamp(inner + before + after, 1, std::max(length - shift, 1))};
}

} // namespace

QRect frameWorkArea(const QRect& available, const QMargins& decorations, double scale)
{
    if (available.isEmpty() || !(scale > 0) || scale == 1.0)
        return available;
    const Span horizontal
        = frameSpan(available.left(), available.width(), decorations.left(), decorations.right(), scale);
    const Span vertical
        = frameSpan(available.top(), available.height(), decorations.top(), decorations.bottom(), scale);
    return QRect(horizontal.start, vertical.start, horizontal.length, vertical.length);
}

QRect frameWorkArea(const QWidget& window)
{
    const QScreen* screen = window.screen();
    if (!screen)
        return {};
    const QWindow* handle = window.windowHandle();
    const QMargins decorations = handle && window.isVisible() ? handle->frameMargins() : QMargins();
    const double scale = handle ? handle->devicePixelRatio() : screen->devicePixelRatio();
    // Positions are scaled from the screen's own origin, which both
    // coordinate systems share.
    const QPoint origin = screen->geometry().topLeft();
    return frameWorkArea(screen->availableGeometry().translated(-origin), decorations, scale)
        .translated(origin);
}
