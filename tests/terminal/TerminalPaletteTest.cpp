// The 256-colour palette.
#include "terminal/TerminalPalette.h"

#include <gtest/gtest.h>

TEST(TerminalPalette, CubeGreysAndBeyond)
{
    // The cube and grey cases follow the xterm 256-colour layout. For 110, 110-16=94 gives cube
    // digits 2, 3 and 4, which map to levels 135, 175 and 215 (about 0.53, 0.68 and 0.84); the
    // greys run 8+10·(index-232), from 8 up to 238. Indexes past 255 give white.
    const struct {
        int index;
        QColor color;
    } cases[] = {
        {16, QColor::fromRgbF(0, 0, 0)},
        {21, QColor::fromRgbF(0, 0, 1)},
        {196, QColor::fromRgbF(1, 0, 0)},
        {110, QColor::fromRgbF(0.53f, 0.68f, 0.84f)},
        {231, QColor::fromRgbF(1, 1, 1)},
        {232, QColor::fromRgbF(8 / 255.0f, 8 / 255.0f, 8 / 255.0f)},
        {255, QColor::fromRgbF(238 / 255.0f, 238 / 255.0f, 238 / 255.0f)},
        {300, QColor::fromRgbF(1, 1, 1)},
    };
    // Only packed RGB values are compared, so both sides round to the same 8-bit channels.
    for (const auto& c : cases)
        EXPECT_EQ(TerminalPalette::color(c.index, {}).rgb(), c.color.rgb()) << c.index;
}

TEST(TerminalPalette, ThemeColoursOnlyWhenExactlySixteen)
{
    QList<QColor> sixteen;
    // Each theme entry's channels equal its index, so a result shows which entry was picked.
    for (int i = 0; i < 16; ++i)
        sixteen.append(QColor(i, i, i));
    EXPECT_EQ(TerminalPalette::color(5, sixteen), QColor(5, 5, 5));
    // A negative index yields the first theme colour.
    EXPECT_EQ(TerminalPalette::color(-3, sixteen), QColor(0, 0, 0));

    const QList<QColor> fifteen = sixteen.mid(0, 15);
    // With fifteen entries the theme is ignored and the built-in colour is used.
    EXPECT_EQ(TerminalPalette::color(5, fifteen), TerminalPalette::builtinColors()[5]);
    EXPECT_EQ(TerminalPalette::color(1, {}).rgb(), QColor::fromRgbF(0.8f, 0.25f, 0.25f).rgb());

    // The table takes entries 0-15 from the theme and fills the rest as color() would.
    const auto table = TerminalPalette::table(sixteen);
    EXPECT_EQ(table[15], QColor(15, 15, 15));
    EXPECT_EQ(table[16], TerminalPalette::color(16, sixteen));
}
