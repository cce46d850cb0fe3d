// The JSON and CSON scanner.
#include "HighlightTestSupport.h"

#include "highlighting/scanners/JsonScanner.h"

using namespace hltest;

namespace
{

// Supplies the JSON constants; the cases below expect NULL to colour as a constant although only
// "null" is listed.
LanguageMode json()
{
    return makeMode("json", {"true", "false", "null"});
}
// CSON adds "yes", which the bare-keys case expects as a constant value.
LanguageMode cson()
{
    return makeMode("cson", {"true", "false", "null", "yes"});
}

} // namespace

TEST(JsonScanner, Json)
{
    // An entry with a number picks that zero-based occurrence. For example, {".", 2} is the point
    // of ".5", since the first two points are in "-1.5e+3" and "1."; it stays plain while its "5"
    // is a number. A string followed by a colon is a key, even with blanks or a line break before
    // the colon; one followed by a comma or brace is a value.
    expectCases(json(),
        {
            {"key and value strings", "{\"k\" \t: \"v\", \"w\"}",
                {{"{", Syntax::Punctuation}, {"\"k\"", Syntax::PropertyName}, {":", Syntax::Punctuation},
                    {"\"v\"", Syntax::String}, {",", Syntax::Punctuation}, {"\"w\"", Syntax::String},
                    {"}", Syntax::Punctuation}}},
            {"a key with its colon on the next line", "{\"k\"\n: 1}", {{"\"k\"", Syntax::PropertyName}}},
            {"escapes, and a string broken by a line feed", "[\"a\\\"b\", \"open\n 2]",
                {{"\"a\\\"b\"", Syntax::String}, {"\"open", Syntax::String}, {"2", Syntax::Number}}},
            {"numbers", "[-1.5e+3, 0, 012, 1., -x, .5]",
                {{"-1.5e+3", Syntax::Number}, {"0", 1, Syntax::Number}, {"012", Syntax::Number},
                    {"1.", Syntax::Number}, {"-x", Syntax::Foreground}, {".", 2, Syntax::Foreground},
                    {"5", 1, Syntax::Number}}},
            {"constants come from the mode; other words stay plain", "[true, NULL, maybe, # x]",
                {{"true", Syntax::Constant}, {"NULL", Syntax::Constant}, {"maybe", Syntax::Foreground},
                    {"# x", Syntax::Foreground}}},
            {"comments and operators are not JSON", "// c\n/* d */ 'e' +",
                {{"// c\n/* d */ 'e' +", Syntax::Foreground}}},
        });
    // Without keywords in the mode, true is a plain word.
    const QString text = "[true]";
    // With no word list the scanner knows no constants, so the same word stays plain.
    EXPECT_TRUE(hasColors(highlightText(makeMode("json"), text), text, {{"true", Syntax::Foreground}}));
}

TEST(JsonScanner, Cson)
{
    expectCases(cson(),
        {
            {"comments of three kinds", "# a\n// b\n/* c\nd */ x /* open",
                {{"# a", Syntax::Comment}, {"// b", Syntax::Comment}, {"/* c\nd */", Syntax::Comment},
                    {"x", Syntax::Identifier}, {"/* open", Syntax::Comment}}},
            {"bare keys, constants and identifiers", "editor:\n  tabWidth : 2\n  wrap: yes\n  mode: soft",
                {{"editor", Syntax::PropertyName}, {"tabWidth", Syntax::PropertyName},
                    {"yes", Syntax::Constant}, {"soft", Syntax::Identifier}, {"2", Syntax::Number}}},
            {"a bare key wins over a keyword", "true: 1", {{"true", Syntax::PropertyName}}},
            {"single quotes are no strings", "k: 'two words'",
                {{"'", Syntax::Foreground}, {"two", Syntax::Identifier}, {"words", Syntax::Identifier},
                    {"'", 1, Syntax::Foreground}}},
            {"operators, a lone minus and a leading point", "a: - x\nb: .5 + 1",
                {{"-", Syntax::Operator}, {".", Syntax::Operator}, {"5", Syntax::Number},
                    {"+", Syntax::Operator}}},
        });
}

TEST(JsonScanner, NumberEnd)
{
    // Each end is the index just past the number read from 0. A leading zero ends the number, so
    // "012" gives 1. "12." keeps its point (3), and "1e" keeps a bare exponent mark (2). "0x1" and
    // "1_0" stop after one digit.
    const struct {
        const char16_t* text;
        qsizetype end;
    } cases[] = {
        {u"-0.5e-7,", 7},
        {u"012", 1},
        {u"12.", 3},
        {u"1e", 2},
        {u"7E+2x", 4},
        {u"-", 1},
        {u"0x1", 1},
        {u"1_0", 1},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(jsonNumberEnd(testCase.text, 0), testCase.end)
            << QString::fromUtf16(testCase.text).toStdString();
}
