// The Markdown scanner.
#include "HighlightTestSupport.h"

using namespace hltest;

namespace
{

LanguageMode markdownMode()
{
    // The scanner reads no lists; a keyword here must not colour anything.
    return makeMode("markdown", {"code"});
}

} // namespace

// A fence closes at the next fence line of either marker, even indented or with trailing blanks,
// and its content hides headings and emphasis. TextRange {16, 3} is "--\n", because two dashes are
// too few for a break. {"-", 5} is the first dash of "- - -", which reads as a bullet. In the last
// case, {0, 4} is "# h" plus U+2028, and {10, 4} is "> q" plus U+2029.
TEST(MarkdownScanner, LineClasses)
{
    expectCases(markdownMode(),
        {
            {"a fence with a language word, both fence lines included",
                "```cpp\nint *a = 1;\n# not a heading\n```\n# after",
                {{"```cpp\nint *a = 1;\n# not a heading\n```\n", Syntax::String},
                    {"# after", Syntax::Keyword}}},
            {"a tilde fence closes a backtick fence; a keyword stays plain", "~~~\ncode\n  ```  \ncode",
                {{"~~~\ncode\n  ```  \n", Syntax::String}, {"code", 1, Syntax::Foreground}}},
            {"an unclosed fence runs to the end", "text\n```\n*a*\n> b", {{"```\n*a*\n> b", Syntax::String}}},
            {"headings, also indented and without a space", "#Title\n    ## Sub *x*\r\nplain",
                {{"#Title\n    ## Sub *x*\r\n", Syntax::Keyword}, {"plain", Syntax::Foreground}}},
            {"a quote keeps its class whatever it holds", "> quote with `code` and *em*\nx",
                {{"> quote with `code` and *em*\n", Syntax::Comment}, {"x", Syntax::Foreground}}},
            {"thematic breaks of mixed markers; two markers are ordinary", "---\n*_*\n  ___  \n--\n- - -",
                {{"---\n*_*\n  ___  \n", Syntax::Punctuation}, {TextRange {16, 3}, Syntax::Foreground},
                    {"-", 5, Syntax::Operator}, {" - -", Syntax::Foreground}}},
            {"indented code needs four spaces, not a tab", "    *code* [a](b)\n\tnot *code*",
                {{"    *code* [a](b)\n", Syntax::String}, {"\tnot ", Syntax::Foreground},
                    {"*", 2, Syntax::Operator}}},
            {"other line breaks end lines too",
                QString("# h") + QChar(0x2028) + "plain" + QChar(0x0085) + "> q" + QChar(0x2029) + "x\rz",
                {{TextRange {0, 4}, Syntax::Keyword}, {"plain", Syntax::Foreground},
                    {TextRange {10, 4}, Syntax::Comment}, {"x\rz", Syntax::Foreground}}},
        });
}

// Four leading spaces before "+" make indented code, not a list item. Digits and a point suffice
// for an ordered marker, so "3.14" yields "3.", while a bare "7" stays plain.
TEST(MarkdownScanner, ListMarkers)
{
    expectCases(markdownMode(),
        {
            {"bullets after leading spaces", "- a\n  * b\n    + c\n",
                {{"-", Syntax::Operator}, {"*", Syntax::Operator}, {"    + c\n", Syntax::String}}},
            {"a marker glued to a word is none", "-word +x", {{"-word +x", Syntax::Foreground}}},
            {"ordered numbers, with or without a space", "12. item\n3.14 is pi\n7 no",
                {{"12.", Syntax::Operator}, {" item\n", Syntax::Foreground}, {"3.", Syntax::Operator},
                    {"14 is pi\n7 no", Syntax::Foreground}}},
            {"a plus needs its space", "+", {{"+", Syntax::Foreground}}},
        });
}

// Link text is PropertyName and its target String, with nothing nested inside. A reference link,
// or a target left open, shows only its emphasis. An underscore inside a word still counts as
// emphasis. An unclosed code span is plain and stops at its line.
TEST(MarkdownScanner, Inline)
{
    expectCases(markdownMode(),
        {
            {"a link: text and target", "see [the docs](http://x.org/a_b) now",
                {{"[the docs]", Syntax::PropertyName}, {"(http://x.org/a_b)", Syntax::String},
                    {" now", Syntax::Foreground}}},
            {"a reference link colours only its emphasis", "[a *b*][ref]",
                {{"[a ", Syntax::Foreground}, {"*", Syntax::Operator}, {"b", Syntax::Foreground},
                    {"*", 1, Syntax::Operator}, {"][ref]", Syntax::Foreground}}},
            {"no nesting inside a link", "[`x` *y*](z)", {{"[`x` *y*]", Syntax::PropertyName}}},
            {"an unclosed target leaves the bracket to emphasis", "[a](b *c*",
                {{"[a](b ", Syntax::Foreground}, {"*", Syntax::Operator}}},
            {"strong emphasis and underscores inside words", "**bold** snake_case __x__",
                {{"**", Syntax::Operator}, {"bold", Syntax::Foreground}, {"**", 1, Syntax::Operator},
                    {"_", Syntax::Operator}, {"case", Syntax::Foreground}, {"__", 1, Syntax::Operator}}},
            {"a code span hides its asterisks", "a `*p = 0` b *c",
                {{"`*p = 0`", Syntax::String}, {" b ", Syntax::Foreground}, {"*", 1, Syntax::Operator}}},
            {"an unclosed code span stays on its line", "`open *x*\n`y`",
                {{"`open ", Syntax::Foreground}, {"*", Syntax::Operator}, {"`y`", Syntax::String}}},
            {"a link does not run onto the next line", "[a]\n(b)", {{"[a]\n(b)", Syntax::Foreground}}},
        });
}

TEST(MarkdownScanner, WindowStartsOutsideFence)
{
    // A scan window that begins inside a fence does not know it: the line
    // after the window's start is classed afresh.
    const QString text = "```\n# inside\n```\n";
    // The whole pass sees the opening fence, so the "#" line is fence content.
    const RecordingSink whole = highlightText(markdownMode(), text);
    EXPECT_TRUE(hasColors(whole, text, {{"# inside", Syntax::String}}));
    // Clamp and window both start at 4, just past "```\n", leaving the opening fence unseen.
    const TextRange window {4, text.size() - 4};
    const RecordingSink windowed = highlightText(markdownMode(), text, window, window);
    // From there "# inside" reads as a heading, and the closing "```\n" opens a fence of its own.
    EXPECT_TRUE(hasColors(windowed, text, {{"# inside\n", Syntax::Keyword}, {"```\n", 1, Syntax::String}}));
    // Unit 0 lies before the clamp and gets no colour.
    EXPECT_EQ(windowed.syntaxAt(0), Syntax::None);
}

TEST(MarkdownScanner, PathologicalInputsFinish)
{
    // Openers that never close on a long line: brackets, links missing their
    // target, lone backticks; then an unclosed fence.
    QString text = QStringLiteral("[").repeated(5000) + QStringLiteral("[a](").repeated(2000)
        + QStringLiteral("x](").repeated(2000) + u'`' + u'\n';
    text += QStringLiteral("*_").repeated(2000) + u'\n' + QStringLiteral("```\n")
        + QStringLiteral("[x\n").repeated(500);
    // About 24,500 units; the pass must return, and only the two ends are checked.
    const RecordingSink sink = highlightText(markdownMode(), text);
    // The first unit is one of 5,000 unmatched brackets, left plain.
    EXPECT_EQ(sink.syntaxAt(0), Syntax::Foreground);
    // The fence opened near the end never closes, so it colours to the last unit.
    EXPECT_EQ(sink.syntaxAt(text.size() - 1), Syntax::String);
}
