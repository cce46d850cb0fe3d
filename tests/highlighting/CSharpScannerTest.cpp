// The C# scanner: comments, preprocessor lines, regular, verbatim,
// interpolated and raw strings, character literals, and the Java word
// classes over the C# tables.
#include "HighlightTestSupport.h"

#include "highlighting/scanners/CSharpScanner.h"

using namespace hltest;

namespace
{

// Builds the mode every test below uses: the first list holds keywords and the second type names,
// so "int" reads as a type name and "record", "struct" and "enum" as keywords.
LanguageMode csharpMode()
{
    return makeMode("csharp",
        {"using", "namespace", "public", "class", "struct", "interface", "enum", "record", "new", "var",
            "return", "if", "void", "static"},
        {"int", "string", "bool"});
}

} // namespace

// Each case gives the end, one past the last unit of the literal, that the scan returns from
// position 0. For example, in "\"a\\\"b\" x" the escaped quote is skipped and the closing quote at
// 5 gives 6.
TEST(CSharpScanner, StringLiteralEnds)
{
    const struct {
        const char* text;
        // nullopt means no string literal starts at position 0: a prefix with no quote after it,
        // or three dollars before a single quote.
        std::optional<qsizetype> end;
    } cases[] = {
        {"\"a\\\"b\" x", 6},
        {"\"open\nx", 5},
        {"@\"a\"\"b\\\nc\" x", 10},
        {"@\"open\nx", 8},
        {"$\"{a}\" x", 6},
        {"$@\"\\\" x", 5},
        {"@$\"\"\"\" x", 6}, // verbatim, not raw: one escaped quote
        {"\"\"\"\na \"\" b\n\"\"\" x", 14},
        {"$$\"\"\"{{x}}\"\"\" x", 13},
        {"\"\"\"open", 7},
        {"@x", std::nullopt},
        {"$", std::nullopt},
        {"$$$\"x\"", std::nullopt},
    };
    // The text goes into the failure message so a failing case can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(csharpStringLiteralEnd(QString::fromUtf8(c.text), 0), c.end) << c.text;
}

TEST(CSharpScanner, CommentsDirectivesAndLiterals)
{
    expectCases(csharpMode(),
        {
            {"directive lines and a hash after code", "#region Setup\nint x; # note\n#endif",
                {{"#region Setup", Syntax::Preprocessor}, {"int", Syntax::TypeName},
                    {"# note", Syntax::Preprocessor}, {"#endif", Syntax::Preprocessor}}},
            {"comments do not nest", "/* a /* b */ c // d\ne",
                {{"/* a /* b */", Syntax::Comment}, {"c", Syntax::Identifier}, {"// d", Syntax::Comment},
                    {"e", Syntax::Identifier}}},
            {"a verbatim string holds a doubled quote, a backslash and a line break",
                "@\"a \"\"q\"\" \\\nb\" x",
                {{"@\"a \"\"q\"\" \\\nb\"", Syntax::String}, {"x", Syntax::Identifier}}},
            {"without the @ the same text ends at its first inner quote", "\"a \"\"q",
                {{"\"a \"", Syntax::String}, {"\"q", Syntax::String}}},
            {"@ and four quotes is a verbatim string of one quote, not a raw string", "q = @\"\"\"\"; x",
                {{"@\"\"\"\"", Syntax::String}, {";", Syntax::Punctuation}, {"x", Syntax::Identifier}}},
            {"interpolated strings, with both prefixes in either order", "$\"{a} b\" $@\"c\\\" @$\"d\"",
                {{"$\"{a} b\"", Syntax::String}, {"$@\"c\\\"", Syntax::String}, {"@$\"d\"", Syntax::String}}},
            {"a raw string over lines", "var s = \"\"\"\n  {\"k\": 1}\n  \"\"\"; x",
                {{"\"\"\"\n  {\"k\": 1}\n  \"\"\"", Syntax::String}, {";", Syntax::Punctuation},
                    {"x", Syntax::Identifier}}},
            {"characters; a quote that starts none is uncoloured", "'\\'' 'c' 'ab",
                {{"'\\''", Syntax::String}, {"'c'", Syntax::String}, {"'", 5, Syntax::Foreground}}},
            {"operators and numbers", "x ? 1.5e3f : a => b; c >>= 0xFFu",
                {{"?", Syntax::Operator}, {"1.5e3f", Syntax::Number}, {"=>", Syntax::Operator},
                    {">>=", Syntax::Operator}, {"0xFFu", Syntax::Number}}},
        });
}

// A declaration keyword classes the next word as a class name; "struct" after "record" is such a
// word and then classes "Point" in turn. An upper-case word inside the enum body is a constant.
TEST(CSharpScanner, WordClasses)
{
    expectCases(csharpMode(),
        {
            {"declaration keywords take the next word, and set the flag again",
                "public record struct Point; enum Color { RED }",
                {{"record", Syntax::Keyword}, {"struct", Syntax::ClassName}, {"Point", Syntax::ClassName},
                    {"Color", Syntax::ClassName}, {"RED", Syntax::Constant}}},
            {"a verbatim identifier: the @ is skipped and the word classed as any", "@class Foo; @var",
                {{"@", 0, Syntax::Foreground}, {"class", Syntax::Keyword}, {"Foo", Syntax::ClassName},
                    {"var", Syntax::Keyword}}},
            {"a generic type before ( is a call, also after new", "new List<int>(); Make<T>(x)",
                {{"new", Syntax::Keyword}, {"List", Syntax::FunctionName}, {"int", Syntax::TypeName},
                    {"Make", Syntax::FunctionName}}},
            {"members and constants", "Console.WriteLine(s.Length); null TRUE",
                {{"Console", Syntax::ClassName}, {"WriteLine", Syntax::MethodName},
                    {"Length", Syntax::PropertyName}, {"null", Syntax::Constant},
                    {"TRUE", Syntax::Constant}}},
            {"no function-name flag", "void Run() {}", {{"Run", Syntax::FunctionName}}},
        });
}

// The first range is the stretch compared below and the second runs on to the end of the text. The
// window starts on the "#if" line, so the directive, the interpolated verbatim string and the
// character literal are all scanned without the line before them.
TEST(CSharpScanner, WindowedPassMatchesTheWholePassInsideTheClamp)
{
    const QString text = "using System;\n#if DEBUG\nclass A { string s = $@\"x{y}\"; char c = 'z'; } // c\n";
    // "using System;\n" is 14 units, so lineStart is 14, the first unit of the "#if" line.
    const qsizetype lineStart = text.indexOf(u'\n') + 1;
    // The trailing newline is left out, so it must stay uncoloured in the windowed pass.
    const qsizetype lineEnd = text.size() - 1;
    const RecordingSink whole = highlightText(csharpMode(), text);
    const RecordingSink windowed = highlightText(csharpMode(), text,
        TextRange {lineStart, lineEnd - lineStart}, TextRange {lineStart, text.size() - lineStart});
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Units before the window and the trailing newline must have no syntax at all; inside,
        // every unit must match the whole pass.
        const bool inside = i >= lineStart && i < lineEnd;
        ASSERT_EQ(windowed.syntaxAt(i), inside ? whole.syntaxAt(i) : Syntax::None) << "unit " << i;
    }
}

TEST(CSharpScanner, PathologicalInputsFinish)
{
    // Prefixes that open no string, characters that never close, unclosed
    // angle groups before a call, then a verbatim string that never closes.
    QString text = QStringLiteral("@$$@").repeated(2000) + u'\n';
    text += QStringLiteral("'\\").repeated(3000) + u'\n';
    // Each "F<" opens an angle group that never closes before the final "(".
    text += QStringLiteral("F<").repeated(2000) + u'(' + u'\n';
    text += QStringLiteral("@\"") + QStringLiteral("\"\"/*").repeated(2000);
    const RecordingSink sink = highlightText(csharpMode(), text);
    // The last unit must still lie in that string, which shows the scan reached the end of the
    // text and carried the open literal there.
    EXPECT_EQ(sink.syntaxAt(text.size() - 1), Syntax::String);
}
