// The colour theme: colour text parsing, the fallbacks of the terminal and
// toolbar colours, and the key names.
#include "settings/EditorTheme.h"

#include <gtest/gtest.h>

namespace
{

// Builds a fully opaque colour from channels of 0–255. Expected values are written in this form.
QColor rgb(int r, int g, int b)
{
    return QColor::fromRgb(r, g, b);
}

} // namespace

TEST(EditorTheme, ColorFromHexTable)
{
    // colorFromHex takes an optional single '#' and white space around the text, but only exactly
    // six hex digits. Five or seven digits, a bad digit, a sign, a doubled '#', "0x", the
    // three-digit form and empty text all give no colour.
    const QColor orange = rgb(0xFF, 0xA7, 0x59);
    struct Case {
        const char* text;
        std::optional<QColor> expected;
    };
    const Case cases[] = {
        {"#FFA759", orange}, {" #ffa759\n", orange}, {"FFA759", orange}, {"#FFA75", std::nullopt},
        {"#FFA7590", std::nullopt}, {"#FFA75G", std::nullopt}, {"+FFA75", std::nullopt},
        {"-FFA75", std::nullopt}, {"##FFA759", std::nullopt}, {"0xFFA759", std::nullopt},
        {"#FA7", std::nullopt}, {"", std::nullopt},
        {"#FFA7\xef\xbc\x95"
         "9",
            std::nullopt}, // a full-width digit is no hexadecimal digit
    };
    // Each text is turned from UTF-8 into a QString, so the multibyte case reaches the parser as a
    // single non-ASCII character.
    for (const Case& c : cases)
        EXPECT_EQ(EditorTheme::colorFromHex(QString::fromUtf8(c.text)), c.expected) << c.text;
    // Parsed colours carry full alpha, even black.
    EXPECT_EQ(EditorTheme::colorFromHex(QStringLiteral("#000000"))->alpha(), 255);
}

TEST(EditorTheme, DefaultThemeHoldsTheBuiltInColours)
{
    const EditorTheme& theme = EditorTheme::defaultTheme();
    // The default theme equals a default-constructed EditorTheme, so either one can stand for the
    // built-in colours.
    EXPECT_EQ(theme, EditorTheme());
    EXPECT_EQ(theme.background, rgb(0x1F, 0x24, 0x30));
    EXPECT_EQ(theme.terminalBackground, rgb(0x17, 0x1B, 0x24)); // the sidebar's, not the editor's
    EXPECT_EQ(theme.ansiColors[0], rgb(0x1A, 0x1A, 0x1A));
    EXPECT_EQ(theme.ansiColors[15], rgb(0xFF, 0xFF, 0xFF));
    // The settings keys are 31 named colours plus 16 ANSI colours.
    EXPECT_EQ(EditorTheme::namedColorKeys().size(), 31);
    EXPECT_EQ(EditorTheme::ansiColorKeys().size(), 16);
}

TEST(EditorTheme, TerminalAndToolbarColoursFallBackOnlyWhenTheirKeyIsAbsent)
{
    const QString black = QStringLiteral("#000000");
    // Only "foreground" is given, so the terminal and toolbar foregrounds follow it to black.
    EditorTheme theme = EditorTheme::initFromColors({{QStringLiteral("foreground"), black}});
    EXPECT_EQ(theme.foreground, rgb(0, 0, 0));
    EXPECT_EQ(theme.terminalForeground, rgb(0, 0, 0));
    EXPECT_EQ(theme.toolbarForeground, rgb(0, 0, 0));

    // The terminalForeground key is present but holds the number 12, not a colour string. Because
    // the key is present, no fallback to foreground happens, and the terminal keeps its built-in
    // colour.
    theme = EditorTheme::initFromColors(
        {{QStringLiteral("foreground"), black}, {QStringLiteral("terminalForeground"), 12}});
    EXPECT_EQ(theme.terminalForeground, rgb(0xCB, 0xD2, 0xDC));
    EXPECT_EQ(theme.foreground, rgb(0, 0, 0));

    // When the key is absent, the terminal background follows "background" in the same way.
    theme = EditorTheme::initFromColors({{QStringLiteral("background"), black}});
    EXPECT_EQ(theme.terminalBackground, rgb(0, 0, 0));
}

TEST(EditorTheme, KeysAreTheSettingNamesNotTheFieldNames)
{
    const QString black = QStringLiteral("#000000");
    // The setting names "type", "operator" and "ansiBrightRed" fill typeName, operatorColor and
    // ansiColors[9]. "bogus" is not a colour, so keyword keeps its default.
    EditorTheme theme
        = EditorTheme::initFromColors({{QStringLiteral("type"), black}, {QStringLiteral("operator"), black},
            {QStringLiteral("ansiBrightRed"), black}, {QStringLiteral("keyword"), QStringLiteral("bogus")}});
    EXPECT_EQ(theme.typeName, rgb(0, 0, 0));
    EXPECT_EQ(theme.operatorColor, rgb(0, 0, 0));
    EXPECT_EQ(theme.ansiColors[9], rgb(0, 0, 0));
    EXPECT_EQ(theme.keyword, rgb(0xFF, 0xA7, 0x59));

    // Field names used as keys are ignored, so the theme stays equal to the default.
    theme = EditorTheme::initFromColors(
        {{QStringLiteral("typeName"), black}, {QStringLiteral("operatorColor"), black}});
    EXPECT_EQ(theme, EditorTheme::defaultTheme());
}
