// Colour literals on plain strings: which index touches which literal, and
// the text written back for a colour.
#include "editor/pane/ColorLiterals.h"

#include <gtest/gtest.h>

namespace
{

TEST(ColorLiterals, LiteralUnderAnIndex)
{
    const TextBlocks text(QStringLiteral("a = \"#1a2B3c\"; b = #ABCDEF0; c = #12345G; d = #00ff00"));
    // "#1a2B3c" spans 5..12, its quotes stand at 4 and 12.
    struct Case {
        qsizetype index;
        std::optional<TextRange> expected;
    };
    const Case cases[] = {
        {5, TextRange {5, 7}},
        {8, TextRange {5, 7}},
        {12, TextRange {5, 7}}, // from "#" to after the last digit
        {4, TextRange {5, 7}}, // on the opening quote
        {13, TextRange {5, 7}}, // just after the closing quote
        {3, std::nullopt},
        {14, std::nullopt},
        {22, std::nullopt}, // seven digits
        {35, std::nullopt}, // a non-hexadecimal sixth character
        {46, TextRange {46, 7}},
        {53, TextRange {46, 7}},
        {999, TextRange {46, 7}},
    };
    for (const Case& c : cases) {
        const std::optional<ColorLiteral> literal = colorLiteralAtIndex(c.index, text);
        EXPECT_EQ(literal ? std::optional(literal->range) : std::nullopt, c.expected) << c.index;
    }
    EXPECT_EQ(colorLiteralAtIndex(6, text)->color, QColor(0x1A, 0x2B, 0x3C));
    EXPECT_FALSE(colorLiteralAtIndex(0, TextBlocks()));
    // A letter of another script right after the digits: no word boundary.
    EXPECT_FALSE(colorLiteralAtIndex(0, TextBlocks(QStringLiteral("#123456\u00E9"))));
}

TEST(ColorLiterals, LiteralAcrossABlockEdgeAndFarIntoALongText)
{
    const qsizetype edge = TextBlocks::kTargetBlock;
    QString plain(100'000, QLatin1Char(' '));
    plain.replace(edge - 3, 9, QStringLiteral("'#A1b2C3'"));
    // Seven digits deep in the text: no literal, however far it is read.
    plain.replace(80'000, 8, QStringLiteral("#1234567"));
    const TextBlocks text(plain);
    ASSERT_NE(text.blockData(edge - 2), text.blockData(edge + 4));
    for (const qsizetype index : {edge - 3, edge - 2, edge + 4, edge + 6}) {
        const std::optional<ColorLiteral> literal = colorLiteralAtIndex(index, text);
        ASSERT_TRUE(literal) << index;
        EXPECT_EQ(literal->range, (TextRange {edge - 2, 7}));
        EXPECT_EQ(literal->color, QColor(0xA1, 0xB2, 0xC3));
    }
    EXPECT_FALSE(colorLiteralAtIndex(edge + 7, text));
    EXPECT_FALSE(colorLiteralAtIndex(80'003, text));
}

TEST(ColorLiterals, HexStringsAreUpperCaseAndRounded)
{
    EXPECT_EQ(hexColorString(QColor(255, 0, 0)), QStringLiteral("#FF0000"));
    EXPECT_EQ(hexColorString(QColor(0x0a, 0xbc, 0x07)), QStringLiteral("#0ABC07"));
    EXPECT_EQ(hexColorString(QColor::fromRgbF(0.5f, 0.002f, 0.998f)), QStringLiteral("#8001FE"));
    EXPECT_EQ(hexColorString(QColor::fromHsv(120, 255, 255)), QStringLiteral("#00FF00"));
}

} // namespace
