// The TOML scanner.
#include "HighlightTestSupport.h"

#include "highlighting/scanners/TomlScanner.h"

using namespace hltest;

namespace
{

// Checks the TOML scanner through expectCases over texts in a mode from tomlMode, calls its
// recognisers tomlStringEnd and tomlNumberEnd directly, and feeds it inputs built to be slow. Each
// case lists tokens with the Syntax they must get. A number in an entry picks that occurrence of
// its substring from zero, as {"5", 1} skips the "5" of "1979-05".
LanguageMode tomlMode()
{
    // The scanner reads no lists: "inf" stays an identifier.
    return makeMode("toml", {"true", "false", "inf"});
}

} // namespace

// A header counts only from the start of a line. "[[products.\"x y\"]]" is one class-name token
// with its quoted part and dot, and the comment after it is separate. A header without "]" takes
// the rest of its line, "#" included. "site.host" is one key, while "x .y" gives two key tokens. A
// quoted key takes the string colour, and "=" stays plain.
TEST(TomlScanner, HeadersAndKeys)
{
    expectCases(tomlMode(),
        {
            {"tables and arrays of tables", "[server]\n[[products.\"x y\"]] # c\n",
                {{"[server]", Syntax::ClassName}, {"[[products.\"x y\"]]", Syntax::ClassName},
                    {"# c", Syntax::Comment}}},
            {"an indented header is no header", "  [a]",
                {{"[", Syntax::Punctuation}, {"a", Syntax::Identifier}, {"]", Syntax::Punctuation}}},
            {"a header without a closing bracket ends at its line's end", "[open # x\nk = 1",
                {{"[open # x", Syntax::ClassName}, {"k", Syntax::PropertyName}}},
            {"keys: bare, dotted, before spaces and a dot; quoted keys are strings",
                "name = 1\nsite.host=2\nport   = 3\nx .y = 4\n\"q k\" = 5",
                {{"name", Syntax::PropertyName}, {"site.host", Syntax::PropertyName},
                    {"port", Syntax::PropertyName}, {"x", Syntax::PropertyName}, {"y", Syntax::PropertyName},
                    {"\"q k\"", Syntax::String}, {"=", Syntax::Foreground}}},
            {"constants compare exactly", "x = [true, false, True, inf]",
                {{"true", Syntax::Constant}, {"false", Syntax::Constant}, {"True", Syntax::Identifier},
                    {"inf", Syntax::Identifier}, {",", Syntax::Punctuation}, {"[", Syntax::Punctuation}}},
            {"a hash glued to a word is no comment", "k = a#b", {{"#", Syntax::Foreground}}},
        });
}

// In "s = \"\"\"one\n\"two\\\"\"\"\" x" the backslash does not guard the quote after it. The first
// three quotes close the literal, and the last quote opens a basic string that runs to the end.
// Literal strings end at their first quote and, unlike the YAML and SQL strings, take the line
// feed when unterminated. Date-times keep upper-case "T", fractions and offsets in one number,
// while "+" and "-" before a number stay plain.
TEST(TomlScanner, StringsAndNumbers)
{
    expectCases(tomlMode(),
        {
            {"a multi-line string ends at the first three quotes, escape or not",
                "s = \"\"\"one\n\"two\\\"\"\"\" x",
                {{"\"\"\"one\n\"two\\\"\"\"", Syntax::String}, {"\" x", Syntax::String}}},
            {"literal strings read no escapes", "p = 'C:\\dir\\' q",
                {{"'C:\\dir\\'", Syntax::String}, {"q", Syntax::Identifier}}},
            {"an unterminated literal string takes its line feed", "p = 'open\nk = 1",
                {{"'open\n", Syntax::String}, {"k", Syntax::PropertyName}}},
            {"date-times are one number",
                "a = 1979-05-27T07:32:00Z\nb = 1979-05-27T00:32:00.999-07:00\nc = 07:32:00",
                {{"1979-05-27T07:32:00Z", Syntax::Number}, {"1979-05-27T00:32:00.999-07:00", Syntax::Number},
                    {"07:32:00", Syntax::Number}}},
            {"lower-case t or z ends the number; signs stay plain", "d = 1979-05-27t07 +5 -0.5e3 0x_ff",
                {{"1979-05-27", Syntax::Number}, {"t07", Syntax::Identifier}, {"+", Syntax::Foreground},
                    {"5", 1, Syntax::Number}, {"-", 2, Syntax::Foreground}, {"0.5e3", Syntax::Number},
                    {"0x_ff", Syntax::Number}}},
        });
}

TEST(TomlScanner, Recognisers)
{
    // Each row gives the index where tomlStringEnd, called at 0, must say the string ends. ''x
    // gives 2, an empty literal and no multi-line opener. '''a''b''' gives 10, its inner pair not
    // closing it. The unterminated """a and 'ab run to their lengths, 4 and 3. In "a\"b" the
    // escaped quote is passed over for 6, while 'a\'b ends at the quote after its backslash, 4.
    const struct {
        const char16_t* text;
        qsizetype stringEnd;
    } strings[] = {
        {u"\"\"", 2},
        {u"''x", 2},
        {u"'''a''b'''", 10},
        {u"\"\"\"a", 4},
        {u"\"a\\\"b\"", 6},
        {u"'a\\'b", 4},
        {u"'ab", 3},
    };
    for (const auto& testCase : strings)
        EXPECT_EQ(tomlStringEnd(testCase.text, 0), testCase.stringEnd)
            << QString::fromUtf16(testCase.text).toStdString();
    // The date stops before the blank at 10. ".5T+" is taken whole, so "T" and a following sign
    // continue a number after a fraction.
    EXPECT_EQ(tomlNumberEnd(u"2024-01-02 x", 0), 10);
    EXPECT_EQ(tomlNumberEnd(u".5T+", 0), 4);
}

TEST(TomlScanner, PathologicalInputsFinish)
{
    // Header lines without a closing bracket, pairs of quotes that never open
    // a multi-line string, long space runs after words, and a last
    // multi-line string that never closes.
    QString text = QStringLiteral("[a[b\n").repeated(1500) + QStringLiteral("''x\"\"y").repeated(1000)
        + QStringLiteral("k").append(QString(2000, u' ')).repeated(3) + QStringLiteral("\"\"\"")
        + QStringLiteral("\"\"z").repeated(1000);
    // Unit 0 is the "[" of the first unclosed header line, still a header. The last unit is inside
    // the opening "\"\"\"", which the repeated "\"\"z" never closes, as no three quotes stand
    // together.
    const RecordingSink sink = highlightText(tomlMode(), text);
    EXPECT_EQ(sink.syntaxAt(0), Syntax::ClassName);
    EXPECT_EQ(sink.syntaxAt(text.size() - 1), Syntax::String);
}
