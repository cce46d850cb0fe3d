// The room a window's frame may take on its screen: at fractional scales
// the window's position and size, its borders and the work area are rounded
// each on its own, and the frame must still lie inside the work area in the
// window system's pixels.
#include "workspace/FrameWorkArea.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// The window system's lengths as the toolkit shows them: rounded to the
// nearest device-independent pixel, halves up.
int logical(int native, double scale)
{
    return int(std::floor(native / scale + 0.5));
}

int native(int length, double scale)
{
    return int(std::floor(length * scale + 0.5));
}

} // namespace

TEST(FrameWorkArea, AFrameFillingTheRoomEndsInsideTheScreenAtEveryScale)
{
    // Work areas of 1000 and 800 pixels (and odd ones), under borders of no
    // frame, thin ones, and title bars of a few window managers.
    const int workAreas[] = {1000, 800, 1053, 767};
    const QMargins borders[]
        = {{0, 0, 0, 0}, {2, 2, 2, 2}, {1, 20, 1, 5}, {1, 21, 1, 3}, {1, 23, 1, 2}, {4, 25, 4, 4}};
    for (const double scale : {1.0, 1.25, 1.5, 1.75, 2.0}) {
        for (const int area : workAreas) {
            for (const QMargins& nativeBorders : borders) {
                const QRect available(0, 0, logical(area, scale), logical(area, scale));
                const QMargins decorations(logical(nativeBorders.left(), scale),
                    logical(nativeBorders.top(), scale), logical(nativeBorders.right(), scale),
                    logical(nativeBorders.bottom(), scale));
                const QRect room = frameWorkArea(available, decorations, scale);
                const QSize window = room.size().shrunkBy(decorations);
                // The window is placed at its rounded position and the
                // window manager draws its own borders around it.
                const int windowTop = native(room.top() + decorations.top(), scale);
                const int windowLeft = native(room.left() + decorations.left(), scale);
                const int frameTop = windowTop - nativeBorders.top();
                const int frameLeft = windowLeft - nativeBorders.left();
                const int frameBottom = windowTop + native(window.height(), scale) + nativeBorders.bottom();
                const int frameRight = windowLeft + native(window.width(), scale) + nativeBorders.right();
                const std::string where = "scale " + std::to_string(scale) + ", area " + std::to_string(area)
                    + ", title " + std::to_string(nativeBorders.top());
                EXPECT_GE(frameTop, 0) << where;
                EXPECT_GE(frameLeft, 0) << where;
                EXPECT_LE(frameBottom, area) << where;
                EXPECT_LE(frameRight, area) << where;
                // Little is given up: at most a few of the window system's
                // pixels at each end, and none at scale 1.
                EXPECT_LE(frameTop, int(std::ceil(scale))) << where;
                EXPECT_GE(frameBottom, area - int(std::ceil(3 * scale))) << where;
                EXPECT_TRUE(available.contains(room)) << where;
                if (scale == 1.0) {
                    EXPECT_EQ(room, available) << where;
                }
            }
        }
    }
    // At 1.5 under 2-pixel borders the whole rounded area overflows a
    // 1000-pixel screen by 2 and an 800-pixel one by 1: the room gives up one
    // pixel.
    EXPECT_EQ(frameWorkArea(QRect(0, 0, 667, 667), QMargins(1, 1, 1, 1), 1.5).height(), 666);
    EXPECT_EQ(frameWorkArea(QRect(0, 0, 533, 533), QMargins(1, 1, 1, 1), 1.5).height(), 532);
    // At 1.75 a 20-pixel title bar reads as 11, which places the window at
    // 19: its frame would start a pixel above the screen, so the room starts
    // a pixel down.
    EXPECT_EQ(frameWorkArea(QRect(0, 0, 571, 571), QMargins(1, 11, 1, 3), 1.75).top(), 1);
}
