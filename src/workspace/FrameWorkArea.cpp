#include "workspace/FrameWorkArea.h"

#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace
{

// Pixels of the window system are converted to device-independent ones and
// back with rounding to the nearest (halves away from zero), a length at a
// time: a rounded length `n` stands for any whole length in
// [(n - 0.5) * scale, (n + 0.5) * scale).
int nativeLength(int length, double scale)
{
    return int(std::lround(length * scale));
}

int shortestNativeLength(int length, double scale)
{
    return std::max(int(std::ceil((length - 0.5) * scale)), 0);
}

int longestNativeLength(int length, double scale)
{
    return std::max(int(std::ceil((length + 0.5) * scale)) - 1, 0);
}

// The longest frame (in device-independent pixels) whose window, at least
// one pixel long, and borders fit `available` in the window system's pixels.
int frameRoom(int available, int before, int after, double scale)
{
    const int nativeRoom = shortestNativeLength(available, scale) - longestNativeLength(before, scale)
        - longestNativeLength(after, scale);
    int inner = std::max(int(std::floor(nativeRoom / scale)), 1);
    while (nativeLength(inner + 1, scale) <= nativeRoom)
        ++inner;
    while (inner > 1 && nativeLength(inner, scale) > nativeRoom)
        --inner;
    return std::clamp(inner + before + after, 1, std::max(available, 1));
}

} // namespace

QRect frameWorkArea(const QRect& available, const QMargins& decorations, double scale)
{
    if (available.isEmpty() || !(scale > 0) || scale == 1.0)
        return available;
    return QRect(available.topLeft(),
        QSize(frameRoom(available.width(), decorations.left(), decorations.right(), scale),
            frameRoom(available.height(), decorations.top(), decorations.bottom(), scale)));
}

QRect frameWorkArea(const QWidget& window)
{
    const QScreen* screen = window.screen();
    if (!screen)
        return {};
    const QWindow* handle = window.windowHandle();
    const QMargins decorations = handle && window.isVisible() ? handle->frameMargins() : QMargins();
    const double scale = handle ? handle->devicePixelRatio() : screen->devicePixelRatio();
    return frameWorkArea(screen->availableGeometry(), decorations, scale);
}
