// The HTML scanner: tags and their attributes, comments, declarations and
// character references; text content stays in the foreground colour.
#include "HighlightTestSupport.h"

using namespace hltest;

namespace
{

LanguageMode htmlMode()
{
    return makeMode("html", {"div", "p"});
}

} // namespace

// Each case is a description, a text and expected spans; a span names a substring of the text and
// its colour, and an optional middle number picks which occurrence is meant, counting from 0. So
// {"div", 1, ...} is the name in the closing tag. Unlisted tag names such as b and svg:rect are
// also expected as Keyword.
TEST(HtmlScanner, Tags)
{
    expectCases(htmlMode(),
        {
            {"opening and closing tags with an attribute", "<div class=\"a b\">text</div>",
                {{"<", Syntax::Punctuation}, {"div", Syntax::Keyword}, {"class", Syntax::PropertyName},
                    {"=", Syntax::Operator}, {"\"a b\"", Syntax::String}, {">", Syntax::Punctuation},
                    {"text", Syntax::Foreground}, {"</", Syntax::Punctuation}, {"div", 1, Syntax::Keyword},
                    {">", 1, Syntax::Punctuation}}},
            {"self-closing tags", "<br/><img src='a.png' />",
                {{"/", Syntax::Punctuation}, {"'a.png'", Syntax::String}, {"/>", 1, Syntax::Punctuation}}},
            {"namespace prefixes and hyphens belong to names; unquoted values",
                "<svg:rect data-x-y=12 xml:lang=en-GB>",
                {{"svg:rect", Syntax::Keyword}, {"data-x-y", Syntax::PropertyName},
                    {"12", Syntax::Foreground}, {"xml:lang", Syntax::PropertyName},
                    {"en-GB", Syntax::PropertyName}}},
            {"a quoted > does not end the tag; a tag may span lines", "<a title=\"x>y\"\n  href=z>body",
                {{"\"x>y\"", Syntax::String}, {"href", Syntax::PropertyName}, {"z", Syntax::PropertyName},
                    {"body", Syntax::Foreground}}},
            {"a broken tag ends at the next <", "<a href=x <b>c",
                {{"href", Syntax::PropertyName}, {"<", 1, Syntax::Punctuation}, {"b", Syntax::Keyword},
                    {"c", Syntax::Foreground}}},
            {"< before a blank reads attributes up to the next >", "if (a < b && c > d) e",
                {{"<", Syntax::Punctuation}, {"b", Syntax::PropertyName}, {"&&", Syntax::Foreground},
                    {"c", Syntax::PropertyName}, {">", Syntax::Punctuation}, {"d", Syntax::Foreground}}},
            {"escapes in values and an unterminated value", "<a b=\"c\\\"d\" e='f\ng>",
                {{"\"c\\\"d\"", Syntax::String}, {"'f", Syntax::String}, {"g", Syntax::PropertyName}}},
        });
}

// The comment cases pin down where a comment ends. In "<!-->x-->y" the "-->" overlapping the
// opener at units 2 to 4 is skipped, because the search starts at unit 4. The comment therefore
// ends at units 6 to 8, and only y is plain.
TEST(HtmlScanner, CommentsDeclarationsAndReferences)
{
    expectCases(htmlMode(),
        {
            {"a comment holds tags", "<!-- a <b> -->x",
                {{"<!-- a <b> -->", Syntax::Comment}, {"x", Syntax::Foreground}}},
            {"the search for --> starts four units after the <", "<!-->x-->y",
                {{"<!-->x-->", Syntax::Comment}, {"y", Syntax::Foreground}}},
            {"an unterminated comment runs to the end", "<!-- a\n<b>", {{"<!-- a\n<b>", Syntax::Comment}}},
            {"a document type declaration", "<!DOCTYPE html>\n<p>",
                {{"<!DOCTYPE html>", Syntax::Preprocessor}, {"p", Syntax::Keyword}}},
            {"references of up to eleven name units", "&amp; &#169; &#x1F600; &abcdefghijk; x",
                {{"&amp;", Syntax::Constant}, {"&#169;", Syntax::Constant}, {"&#x1F600;", Syntax::Constant},
                    {"&abcdefghijk;", Syntax::Constant}}},
            {"too long, unclosed or empty references stay plain", "&abcdefghijkl; &amp x &; &#;",
                {{"&abcdefghijkl;", Syntax::Foreground}, {"&amp x", Syntax::Foreground},
                    {"&; &#;", Syntax::Foreground}}},
        });
}

TEST(HtmlScanner, WindowedPassMatchesTheWholePassInsideTheClamp)
{
    const QString text = "<html>\n<p id=\"a\">x &amp; <!-- c --> y</p>\n</html>\n";
    // The clamp is the second line. lineStart is one past the first '\n' ("<html>\n" gives 7), and
    // lineEnd is the next '\n', which is left outside the clamp.
    const qsizetype lineStart = text.indexOf(u'\n') + 1;
    const qsizetype lineEnd = text.indexOf(u'\n', lineStart);
    const RecordingSink whole = highlightText(htmlMode(), text);
    // The third argument is the clamp and the fourth is the scan window. The window runs from the
    // second line to the end, so the scan starts mid-text; inside the clamp it must still colour
    // exactly as a pass from unit 0 does.
    const RecordingSink windowed = highlightText(htmlMode(), text, TextRange {lineStart, lineEnd - lineStart},
        TextRange {lineStart, text.size() - lineStart});
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool inside = i >= lineStart && i < lineEnd;
        // Syntax::None marks a unit that no write reached, so any write outside the clamp fails
        // here.
        ASSERT_EQ(windowed.syntaxAt(i), inside ? whole.syntaxAt(i) : Syntax::None) << "unit " << i;
    }
}

TEST(HtmlScanner, PathologicalInputsFinish)
{
    // Bare ampersands and long reference names, tags cut short by the next
    // "<", and a last comment that never closes.
    QString text = QStringLiteral("&#").repeated(2000) + QStringLiteral("&abcdefghij").repeated(1000);
    // Per the "broken tag" and "unterminated value" cases, each "<" cuts the tag before it short,
    // and each quoted value stops at the line break that follows.
    text += QStringLiteral("<").repeated(3000) + QStringLiteral("<a b='").repeated(1000);
    // Only the line break ends the last open value. The comment opener is followed by dashes and
    // no ">", so no "-->" ever appears.
    text += QStringLiteral("\n<!--") + QStringLiteral("--").repeated(1000);
    const RecordingSink sink = highlightText(htmlMode(), text);
    // The last unit still belongs to the comment, which shows the scan reached the end and the
    // unclosed comment ran to it.
    EXPECT_EQ(sink.syntaxAt(text.size() - 1), Syntax::Comment);
}
