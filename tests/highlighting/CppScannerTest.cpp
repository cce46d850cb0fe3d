// The C++ scanner.
#include "HighlightTestSupport.h"

#include "highlighting/scanners/CppScanner.h"

using namespace hltest;

namespace
{

// "int" is both a keyword and a type here, and the Words test expects TypeName for it, so the type
// set wins. "char" and "sizeof" are in neither list yet come out as Keyword, so the scanner has
// keywords beyond the mode's.
LanguageMode cppMode()
{
    return makeMode("cpp", {"int", "return", "if", "NULL"}, {"int", "size_t"});
}

} // namespace

TEST(CppScanner, PreprocessorCommentsAndLiterals)
{
    // In the first case the directive's leading spaces are not part of the Preprocessor run, which
    // goes through the backslash continuation onto the next line. The expected "##" is occurrence
    // 1, the one in "b ## c", because occurrence 0 sits inside the directive.
    expectCases(cppMode(),
        {
            {"directive with comment and continuation; a '#' in a line is not one",
                "  #define A(x) x ## y /* c */ \\\n  more\nint a # b ## c;",
                {{"#define A(x) x ## y /* c */ \\\n  more", Syntax::Preprocessor}, {"int", Syntax::TypeName},
                    {" # ", Syntax::Foreground}, {"##", 1, Syntax::Operator}}},
            {"a line comment ending in a backslash does not continue", "// note \\\nx",
                {{"// note \\", Syntax::Comment}, {"x", Syntax::Identifier}}},
            {"block comments; an unterminated one runs to the end", "/* a\n*/ b /* open\nc",
                {{"/* a\n*/", Syntax::Comment}, {"b", Syntax::Identifier}, {"/* open\nc", Syntax::Comment}}},
            {"strings and characters; unterminated ones stop before the line feed",
                "s = \"a\\\"b\"; c = '\\n'; \"open\nx",
                {{"\"a\\\"b\"", Syntax::String}, {"'\\n'", Syntax::String}, {"\"open", Syntax::String},
                    {"x", Syntax::Identifier}}},
            {"prefixes and raw strings are one token",
                "u8\"a\" u'b' U\"c\" L\"d\" LR\"x(e)\"x)x\" u8R\"(f)\" R\"(open\nrest",
                {{"u8\"a\"", Syntax::String}, {"u'b'", Syntax::String}, {"U\"c\"", Syntax::String},
                    {"L\"d\"", Syntax::String}, {"LR\"x(e)\"x)x\"", Syntax::String},
                    {"u8R\"(f)\"", Syntax::String}, {"R\"(open\nrest", Syntax::String}}},
            {"a raw-string head without '(' on its line is a word and a string", "R\"abc\nd",
                {{"R", Syntax::Identifier}, {"\"abc", Syntax::String}, {"d", Syntax::Identifier}}},
        });
}

TEST(CppScanner, Numbers)
{
    // "0b102" and "0x_1" are expected as whole Number tokens, so digits are not checked against
    // the base, and "12_km" keeps its suffix in the number.
    expectCases(cppMode(),
        {
            {"separators, hex with binary exponent, signed exponent and suffix",
                "1'000'000 0x1.8p-3f 1.5e+3L 0b1010'1 0b102 .5f 12_km 0x_1",
                {{"1'000'000", Syntax::Number}, {"0x1.8p-3f", Syntax::Number}, {"1.5e+3L", Syntax::Number},
                    {"0b1010'1", Syntax::Number}, {"0b102", Syntax::Number}, {".5f", Syntax::Number},
                    {"12_km", Syntax::Number}, {"0x_1", Syntax::Number}}},
        });
    // cppNumberEnd gives the index one past the number that starts at the given index; here all 5
    // units of "1_000" count.
    EXPECT_EQ(cppNumberEnd(u"1_000", 0), 5); // "_" only as part of a suffix
    // Only one decimal point is taken: "1.2.3" ends at index 3, right after "1.2".
    EXPECT_EQ(cppNumberEnd(u"1.2.3", 0), 3);
    // A lone digit at the very end gives 1, so the scan stops at the text's end.
    EXPECT_EQ(cppNumberEnd(u"0", 0), 1);
}

TEST(CppScanner, Words)
{
    // "AB" is occurrence 1 because occurrence 0 lies inside "ABC": two capitals stay an
    // Identifier, while three capitals, or a capital with an underscore, make a Macro. "<=>"
    // splits into "<=" and ">", and the expected ">" is occurrence 1 because the first one is in
    // "->*". After "::", "k" is a MethodName while "ns" stays an Identifier. "struct *bar" shows a
    // "*" between keyword and name still gives the class name.
    expectCases(cppMode(),
        {
            {"keywords, types and built-in keywords", "int x; char c; size_t n; return NULL;",
                {{"int", Syntax::TypeName}, {"char", Syntax::Keyword}, {"size_t", Syntax::TypeName},
                    {"return", Syntax::Keyword}, {"NULL", Syntax::Keyword}}},
            {"calls: functions, methods, keywords before '('",
                "f(1); a.g(); p->h(); ns::k(); if (x) sizeof(y); obj.field;",
                {{"f", Syntax::FunctionName}, {"g", Syntax::MethodName}, {"h", Syntax::MethodName},
                    {"ns", Syntax::Identifier}, {"k", Syntax::MethodName}, {"if", Syntax::Keyword},
                    {"sizeof", Syntax::Keyword}, {"field", Syntax::Identifier}}},
            {"template arguments before '(' and a comparison", "make<std::map<int, T>>(a); b < c;",
                {{"make", Syntax::FunctionName}, {"b", Syntax::Identifier}}},
            {"declared names after class, struct, enum and namespace",
                "class Foo final : public Base {}; struct *bar; enum class Color; namespace detail {}",
                {{"Foo", Syntax::ClassName}, {"final", Syntax::Keyword}, {"Base", Syntax::ClassName},
                    {"bar", Syntax::ClassName}, {"Color", Syntax::ClassName}, {"detail", Syntax::ClassName}}},
            {"the pending class name survives keywords and is used once", "struct final x y",
                {{"x", Syntax::ClassName}, {"y", Syntax::Identifier}}},
            {"type contexts", "using alias = int; typename val",
                {{"alias", Syntax::ClassName}, {"val", Syntax::ClassName}}},
            {"macros and capitalised words", "MAX_SIZE ABC AB A_ Widget w FOO(1)",
                {{"MAX_SIZE", Syntax::Macro}, {"ABC", Syntax::Macro}, {"AB", 1, Syntax::Identifier},
                    {"A_", Syntax::Macro}, {"Widget", Syntax::ClassName}, {"w", Syntax::Identifier},
                    {"FOO", Syntax::Macro}}},
            {"operators and punctuation; unknown units skipped", "a->*b <=> c; x @ $y",
                {{"->*", Syntax::Operator}, {"<=", Syntax::Operator}, {">", 1, Syntax::Operator},
                    {";", Syntax::Punctuation}, {"@", Syntax::Foreground}, {"$", Syntax::Foreground}}},
        });
}

TEST(CppScanner, PathologicalInputsFinish)
{
    // Unmatched "<" after words, raw-string heads without "(", and an
    // unterminated comment: each must stay linear.
    const QString angles = QString("a<").repeated(10000);
    // The first "a" is followed by "<" groups that never close and no "(", so it stays an
    // Identifier rather than a function name.
    RecordingSink sink = highlightText(cppMode(), angles);
    EXPECT_EQ(sink.syntaxAt(0), Syntax::Identifier);
    // No "R\"" head has a "(" after it, so, as in the raw-string case above, "R" is a word and the
    // quote at unit 1 opens an ordinary string.
    const QString heads = QString("R\"R\"").repeated(5000);
    sink = highlightText(cppMode(), heads);
    EXPECT_EQ(sink.syntaxAt(1), Syntax::String);
    const QString comment = "/*" + QString(20000, u'*');
    sink = highlightText(cppMode(), comment);
    EXPECT_EQ(sink.syntaxAt(comment.size() - 1), Syntax::Comment);
}
