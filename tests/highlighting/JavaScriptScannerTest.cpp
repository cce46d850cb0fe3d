// The JavaScript and TypeScript scanner: comments, strings and template
// literals, regular expressions versus division, numbers, and the word
// classes (constants, keywords, pending names, members, object keys, macros,
// calls, class names).
#include "HighlightTestSupport.h"

#include <QStringList>

using namespace hltest;

namespace
{

// The id parameter lets the same keyword and type lists run under "typescript", which
// TypeScriptRunsTheSameScanner compares unit by unit.
LanguageMode javaScriptMode(const QString& id = QStringLiteral("javascript"))
{
    return makeMode(id,
        {"break", "case", "catch", "class", "const", "continue", "default", "delete", "do", "else", "export",
            "extends", "for", "function", "if", "import", "in", "instanceof", "let", "new", "of", "return",
            "static", "switch", "this", "throw", "try", "typeof", "var", "void", "while", "yield", "await",
            "async"},
        {"number", "string"});
}

} // namespace

// Whether "/" starts a regex depends on the token before it. The cases expect a regex after
// return, "=", "(", a comment and typeof, and division after words, closing brackets, strings and
// numbers. A regex that meets a line break falls back to single operators.
TEST(JavaScriptScanner, SlashIsRegexOnlyWhereAnExpressionMayStart)
{
    expectCases(javaScriptMode(),
        {
            {"division between words", "a / b / c",
                {{"/", 0, Syntax::Operator}, {"/", 1, Syntax::Operator}, {"b", Syntax::Identifier}}},
            {"after return, with flags, then a method", "return /ab+c/gi.test(arg)",
                {{"/ab+c/gi", Syntax::String}, {".", Syntax::Operator}, {"test", Syntax::MethodName},
                    {"arg", Syntax::Identifier}}},
            {"after an operator and an opening bracket", "x = /a\\/b/; f(/[/]x/)",
                {{"/a\\/b/", Syntax::String}, {";", Syntax::Punctuation}, {"/[/]x/", Syntax::String}}},
            {"after closing brackets it divides", "(a) / 2 / 1; v[0] / k / 3",
                {{"/", 0, Syntax::Operator}, {"/", 1, Syntax::Operator}, {"/", 2, Syntax::Operator},
                    {"/", 3, Syntax::Operator}, {"2", Syntax::Number}}},
            {"a line break ends the attempt", "x = /a\nb/",
                {{"/", 0, Syntax::Operator}, {"b", Syntax::Identifier}, {"/", 1, Syntax::Operator}}},
            {"after a comment", "/* c */ /re/.x",
                {{"/* c */", Syntax::Comment}, {"/re/", Syntax::String}, {"x", Syntax::PropertyName}}},
            {"only brackets between the slashes is no regex", "x = /[]/",
                {{"/", 0, Syntax::Operator}, {"[]", Syntax::Punctuation}, {"/", 1, Syntax::Operator}}},
        });
}

TEST(JavaScriptScanner, CommentsStringsAndTemplates)
{
    expectCases(javaScriptMode(),
        {
            {"line comment stops at the break", "a // b / c\nd",
                {{"// b / c", Syntax::Comment}, {"d", Syntax::Identifier}}},
            {"block comments do not nest", "/* a /* b */ c */",
                {{"/* a /* b */", Syntax::Comment}, {"c", Syntax::Identifier}, {"*", 3, Syntax::Operator}}},
            {"quotes with escapes", "'it\\'s' + \"a\\\"b\"",
                {{"'it\\'s'", Syntax::String}, {"+", Syntax::Operator}, {"\"a\\\"b\"", Syntax::String}}},
            {"unterminated quote stops before its line feed", "'abc\nx",
                {{"'abc", Syntax::String}, {"\n", Syntax::Foreground}, {"x", Syntax::Identifier}}},
            {"template spans lines, substitutions stay inside", "`a\n${b + 'c'}\n` / 2",
                {{"`a\n${b + 'c'}\n`", Syntax::String}, {"/", Syntax::Operator}}},
            {"unterminated template runs to the end", "x = `abc\n/* no */",
                {{"`abc\n/* no */", Syntax::String}}},
            {"a string ends the regex context", "'a' / 2 / 3",
                {{"/", 0, Syntax::Operator}, {"/", 1, Syntax::Operator}}},
        });
}

TEST(JavaScriptScanner, NumbersConstantsAndOperators)
{
    // Per these cases, the number scan takes the BigInt suffix, underscores, hex and binary
    // prefixes, a leading dot and a signed exponent.
    expectCases(javaScriptMode(),
        {
            {"number forms", "10n 1_000_000 0xFF_FF .5 1e-3 0b101",
                {{"10n", Syntax::Number}, {"1_000_000", Syntax::Number}, {"0xFF_FF", Syntax::Number},
                    {".5", Syntax::Number}, {"1e-3", Syntax::Number}, {"0b101", Syntax::Number}}},
            {"constants in any case", "true TRUE NaN Infinity undefined null",
                {{"true", Syntax::Constant}, {"TRUE", Syntax::Constant}, {"NaN", Syntax::Constant},
                    {"Infinity", Syntax::Constant}, {"undefined", Syntax::Constant},
                    {"null", Syntax::Constant}}},
            {"longest listed operators", "a === b !== c ?\?= d >>>= e => f ?. g",
                {{"===", Syntax::Operator}, {"!==", Syntax::Operator}, {"?\?=", Syntax::Operator},
                    {">>>=", Syntax::Operator}, {"=>", Syntax::Operator}, {"?.", Syntax::Operator}}},
            {"a number after a division", "x / 2 / y", {{"2", Syntax::Number}, {"/", 1, Syntax::Operator}}},
        });
}

TEST(JavaScriptScanner, WordClasses)
{
    expectCases(javaScriptMode(),
        {
            {"keywords, mode types and plain identifiers", "let n = count; const label: string",
                {{"let", Syntax::Keyword}, {"n", Syntax::Identifier}, {"count", Syntax::Identifier},
                    {"const", Syntax::Keyword}, {"label", Syntax::PropertyName},
                    {"string", Syntax::TypeName}}},
            {"object keys and conditional branches", "{ key: 1, 'q': 2 } ; c ? yes : no",
                {{"key", Syntax::PropertyName}, {"'q'", Syntax::String}, {"yes", Syntax::PropertyName},
                    {"no", Syntax::Identifier}}},
            {"members after . and ?.", "a.b.c(); a?.d; a?.e()",
                {{"b", Syntax::PropertyName}, {"c", Syntax::MethodName}, {"d", Syntax::PropertyName},
                    {"e", Syntax::MethodName}}},
            {"function names, generators and calls", "function foo() {} function* gen() {} bar(1); if (x) {}",
                {{"foo", Syntax::FunctionName}, {"*", Syntax::Operator}, {"gen", Syntax::FunctionName},
                    {"bar", Syntax::FunctionName}, {"if", Syntax::Keyword}, {"x", Syntax::Identifier}}},
            {"class names after declaration keywords and by capitals", "class Foo extends Bar { }",
                {{"Foo", Syntax::ClassName}, {"extends", Syntax::Keyword}, {"Bar", Syntax::ClassName}}},
            {"the class flag waits past keywords", "class extends Base {}; interface Shape {}",
                {{"extends", Syntax::Keyword}, {"Base", Syntax::ClassName}, {"Shape", Syntax::ClassName}}},
            {"a call after the class name is a plain call", "class A {} go()",
                {{"A", Syntax::ClassName}, {"go", Syntax::FunctionName}}},
            {"macros, capitals and generic calls", "MAX_SIZE + ID + Foo + make<T>(x)",
                {{"MAX_SIZE", Syntax::Macro}, {"ID", Syntax::Identifier}, {"Foo", Syntax::ClassName},
                    {"make", Syntax::FunctionName}, {"T", Syntax::Identifier}}},
            {"dollar words and private names", "$ = $el.x; this.#count = 1",
                {{"$", 0, Syntax::Identifier}, {"$el", Syntax::Identifier}, {"#", Syntax::Foreground},
                    {"count", Syntax::Identifier}}},
            {"regex after the listed words only", "typeof /x/; value /x/ 2",
                {{"/x/", 0, Syntax::String}, {"/", 2, Syntax::Operator}, {"/", 3, Syntax::Operator}}},
            {"non-ASCII ends a word and stays inside strings", "caf\u00E9(1); s = 'd\u00E9j\u00E0 vu'",
                {{"caf", Syntax::Identifier}, {"\u00E9", 0, Syntax::Foreground}, {"(", Syntax::Punctuation},
                    {"'d\u00E9j\u00E0 vu'", Syntax::String}}},
            {"a keyword at the very end", "x = a instanceof", {{"instanceof", Syntax::Keyword}}},
            {"an unterminated template at the very end", "a = `x ${b}\n\\`",
                {{"`x ${b}\n\\`", Syntax::String}}},
        });
}

TEST(JavaScriptScanner, TypeScriptRunsTheSameScanner)
{
    // The text has a function name, typed parameters and a regex after return, so any difference
    // between the two ids would show up in at least one coloured unit.
    const QString text = "function go(a: number): string { return /x/g }";
    const RecordingSink js = highlightText(javaScriptMode(), text);
    const RecordingSink ts = highlightText(javaScriptMode("typescript"), text);
    for (qsizetype i = 0; i < text.size(); ++i)
        ASSERT_EQ(js.syntaxAt(i), ts.syntaxAt(i)) << "unit " << i;
    // Equality alone would pass if both passes coloured nothing. This check also requires the
    // expected name and regex colours.
    EXPECT_TRUE(hasColors(ts, text, {{"go", Syntax::FunctionName}, {"/x/g", Syntax::String}}));
}

TEST(JavaScriptScanner, WindowedPassMatchesTheWholePassInsideTheClamp)
{
    const QString text = "const a = `x`;\nlet b = foo(/re/g) / 2; // c\nobj.key = { k: 1 };\n";
    // The second line holds a call with a regex argument, a division and a line comment. The scan
    // starts right at that line, so the regex-versus-division choice must not depend on the first
    // line.
    const qsizetype lineStart = text.indexOf(u'\n') + 1;
    const qsizetype lineEnd = text.indexOf(u'\n', lineStart);
    const RecordingSink whole = highlightText(javaScriptMode(), text);
    const RecordingSink windowed = highlightText(javaScriptMode(), text,
        TextRange {lineStart, lineEnd - lineStart}, TextRange {lineStart, text.size() - lineStart});
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool inside = i >= lineStart && i < lineEnd;
        ASSERT_EQ(windowed.syntaxAt(i), inside ? whole.syntaxAt(i) : Syntax::None) << "unit " << i;
    }
}

TEST(JavaScriptScanner, PathologicalInputsFinish)
{
    // Unclosed regex classes after "(", unclosed angle groups before "(",
    // and an unterminated template, each repeated thousands of times.
    QString text = QStringLiteral("(/[").repeated(7000);
    text += QStringLiteral("f<").repeated(7000) + u'(';
    // The template opened by the backtick never closes. Each "${(" nests a substitution inside it,
    // so the last unit is String.
    text += u'`' + QStringLiteral("${(").repeated(2000);
    const RecordingSink sink = highlightText(javaScriptMode(), text);
    EXPECT_EQ(sink.syntaxAt(text.size() - 1), Syntax::String);
}
