// The CSS scanner: selectors outside braces, declarations inside, at-rules,
// numbers with units, importance markers, comments and strings.
#include "HighlightTestSupport.h"

using namespace hltest;

namespace
{

// No types are given. "Auto" matches "auto" in a declaration, so that lookup ignores case. "h1",
// "a" and "hover" are expected as Keyword in selectors though they are absent from the list.
LanguageMode cssMode()
{
    return makeMode("css", {"media", "important", "auto", "none", "and"});
}

} // namespace

TEST(CssScanner, Selectors)
{
    // Outside braces, "." and "#" join the name after them into one ClassName run, hyphen and
    // digits included as in "#main-1". A "#" alone still gets ClassName, but a lone "." is
    // Foreground. The "é" ends ".caf", and "-x-1" starts a new selector word.
    expectCases(cssMode(),
        {
            {"element, class, id and pseudo-class selectors", "h1, .note > a:hover, #main-1 {}",
                {{"h1", Syntax::Keyword}, {",", Syntax::Punctuation}, {".note", Syntax::ClassName},
                    {">", Syntax::Foreground}, {"a", Syntax::Keyword}, {":", Syntax::Foreground},
                    {"hover", Syntax::Keyword}, {"#main-1", Syntax::ClassName}, {"{}", Syntax::Punctuation}}},
            {"a lone # and a dot without a name", "# . *",
                {{"#", Syntax::ClassName}, {".", Syntax::Foreground}}},
            {"an extra closing brace leaves the depth at 0", "}} .x { y: 1 }",
                {{".x", Syntax::ClassName}, {"y", Syntax::PropertyName}}},
            {"a non-ASCII unit ends a name", ".caf\u00E9-x-1 {}",
                {{".caf", Syntax::ClassName}, {"\u00E9", Syntax::Foreground}, {"-x-1", Syntax::Keyword}}},
        });
}

TEST(CssScanner, Declarations)
{
    // The "#FFF" that a selector would make a ClassName is a Number inside braces, and "-5px" is
    // expected as an Identifier. The "!" checked is occurrence 1, since the first begins
    // "!important". After the unterminated "'c", "d" is still a PropertyName, so the brace depth
    // survives the line feed.
    expectCases(cssMode(),
        {
            {"properties, values, functions and colours",
                "a { color: #FFF; --main-bg: red; margin: -5px Auto; width: calc(100% - 2em); }",
                {{"color", Syntax::PropertyName}, {"#FFF", Syntax::Number},
                    {"--main-bg", Syntax::PropertyName}, {"red", Syntax::Identifier},
                    {"-5px", Syntax::Identifier}, {"Auto", Syntax::Keyword}, {"calc", Syntax::FunctionName},
                    {"100%", Syntax::Number}, {"2em", Syntax::Number}, {";", Syntax::Punctuation}}},
            {"numbers with units and fractions", "b { x: .5em 1.5e3 50% 0x1F }",
                {{".5em", Syntax::Number}, {"1.5e3", Syntax::Number}, {"50%", Syntax::Number},
                    {"0x1F", Syntax::Number}}},
            {"importance markers", "c { d: e !important ! f }",
                {{"!important", Syntax::Constant}, {"!", 1, Syntax::Foreground}, {"f", Syntax::Identifier}}},
            {"strings take escapes and stop before a line feed", "e { content: \"a\\\"b\" 'c\nd: 1 }",
                {{"\"a\\\"b\"", Syntax::String}, {"'c", Syntax::String}, {"d", Syntax::PropertyName}}},
        });
}

TEST(CssScanner, AtRulesAndComments)
{
    expectCases(cssMode(),
        {
            {"an at-rule prelude, and a nested rule read as declaration words",
                "@media screen and (max-width: 600px) { .k q { z: 1 } }",
                {{"@media", Syntax::Decorator}, {"screen", Syntax::Keyword}, {"and", Syntax::Keyword},
                    {"max-width", Syntax::Keyword}, {"600px", Syntax::Number}, {".", Syntax::Foreground},
                    {"k", Syntax::Identifier}, {"q", Syntax::Identifier}, {"z", Syntax::PropertyName}}},
            {"a hyphenated at-rule name is split", "@font-face @ x @a.b",
                {{"@font", Syntax::Decorator}, {"-face", Syntax::Keyword}, {"@", 1, Syntax::Decorator},
                    {"@a.b", Syntax::Decorator}}},
            {"block comments; two slashes start none", "/* a { */ p // q\n/* open",
                {{"/* a { */", Syntax::Comment}, {"p", Syntax::Keyword}, {"//", Syntax::Foreground},
                    {"q", Syntax::Keyword}, {"/* open", Syntax::Comment}}},
        });
}

TEST(CssScanner, WindowedPassMatchesTheWholePassInsideTheClamp)
{
    // The window starts inside a rule block, where the scan restarts at
    // depth 0: the clamp still gets exactly the window's colours.
    const QString text = "a {\n  color: #fff; /* c */ width: calc(1px)\n}\n";
    const qsizetype lineStart = text.indexOf(u'\n') + 1;
    const qsizetype lineEnd = text.indexOf(u'\n', lineStart);
    const QString window = text.mid(lineStart);
    // The window scanned as a text of its own is the reference for the clamped pass.
    const RecordingSink alone = highlightText(cssMode(), window);
    // The clamp is the second line only; the scan range runs from that line to the end of the
    // text.
    const RecordingSink windowed = highlightText(cssMode(), text, TextRange {lineStart, lineEnd - lineStart},
        TextRange {lineStart, text.size() - lineStart});
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool inside = i >= lineStart && i < lineEnd;
        // A clamped pass writes nothing outside its clamp, so every unit there must read None.
        ASSERT_EQ(windowed.syntaxAt(i), inside ? alone.syntaxAt(i - lineStart) : Syntax::None)
            << "unit " << i;
    }
}

TEST(CssScanner, PathologicalInputsFinish)
{
    // Deep braces, unclosed angle brackets after declaration words, bare
    // hashes, and a last comment that never closes.
    QString text = QStringLiteral("{").repeated(3000) + QStringLiteral("a <").repeated(3000);
    text += QStringLiteral("#").repeated(2000) + QStringLiteral("}").repeated(4000);
    text += QStringLiteral("/*") + QStringLiteral("*").repeated(2000);
    const RecordingSink sink = highlightText(cssMode(), text);
    EXPECT_EQ(sink.syntaxAt(text.size() - 1), Syntax::Comment);
}
