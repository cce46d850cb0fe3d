// The Python scanner: comments, prefixed and triple-quoted strings,
// decorators, numbers, operators and the word classes.
#include "HighlightTestSupport.h"

using namespace hltest;

namespace
{

// Builds the mode every case here scans with: words in the first list come out as keywords (self
// among them), words in the second as type names (int as TypeName below), while True, None,
// Ellipsis and NotImplemented are constants without being listed.
LanguageMode pythonMode()
{
    return makeMode("python",
        {"and", "as", "class", "def", "elif", "else", "for", "from", "if", "import", "in", "is", "lambda",
            "not", "or", "pass", "return", "while", "with", "yield", "self"},
        {"int", "str"});
}

} // namespace

// Strings take r, b, u and f prefixes in either case and in combination, but a run of letters that
// is no prefix, such as rbfu, stays a word and leaves its quote to open a string alone; fr before
// a blank is just a word.
TEST(PythonScanner, StringsWithPrefixesAndTripleQuotes)
{
    // Each case gives a name, a text and the spans it expects with their colours. In a
    // triple-quoted string a backslash does not keep the closing quotes open, while in a
    // single-quoted one a backslash escapes a quote and a backslash before a line feed carries the
    // string onto the next line.
    expectCases(pythonMode(),
        {
            {"prefixes in any case and combination", "rb'x' F\"{a}\" Rb'''y''' u'z' rbf'w'",
                {{"rb'x'", Syntax::String}, {"F\"{a}\"", Syntax::String}, {"Rb'''y'''", Syntax::String},
                    {"u'z'", Syntax::String}, {"rbf'w'", Syntax::String}}},
            {"a word that begins with prefix letters is no string", "bar = fr + rbfu'q'",
                {{"bar", Syntax::Identifier}, {"fr", Syntax::Identifier}, {"rbfu", Syntax::Identifier},
                    {"'q'", Syntax::String}}},
            {"two quotes then a non-quote is an empty string", "'' + x",
                {{"''", Syntax::String}, {"+", Syntax::Operator}, {"x", Syntax::Identifier}}},
            {"triple quotes span lines; backslashes do not escape", "\"\"\"a\n\\\"\"\"b",
                {{"\"\"\"a\n\\\"\"\"", Syntax::String}, {"b", Syntax::Identifier}}},
            {"unterminated triple quotes run to the end", "x = '''abc\ndef # no",
                {{"'''abc\ndef # no", Syntax::String}}},
            {"unterminated single quote stops before its line feed", "'abc\nx",
                {{"'abc", Syntax::String}, {"x", Syntax::Identifier}}},
            {"escapes, and a backslash continues the line", "'a\\'b' 'c\\\nd' e",
                {{"'a\\'b'", Syntax::String}, {"'c\\\nd'", Syntax::String}, {"e", Syntax::Identifier}}},
            {"a hash inside a string is part of it", "'#x' # c\na#b",
                {{"'#x'", Syntax::String}, {"# c", Syntax::Comment}, {"a", Syntax::Identifier},
                    {"#b", Syntax::Comment}}},
        });
}

// An @ starts a decorator that takes in a dotted name; numbers accept octal, binary and hex
// prefixes, underscores, a fraction, a signed exponent, a j suffix and a leading dot.
TEST(PythonScanner, DecoratorsNumbersAndOperators)
{
    // The semicolon is expected in the plain Foreground colour, not as punctuation, while every
    // unit of //=, :=, -> and ** is expected in the operator colour.
    expectCases(pythonMode(),
        {
            {"dotted decorator and matrix product", "@app.route('/')\nc = a @ b",
                {{"@app.route", Syntax::Decorator}, {"'/'", Syntax::String}, {"@", 1, Syntax::Decorator},
                    {"b", Syntax::Identifier}}},
            {"number forms", "0o17 1_000.5e-3j 0b1010 0xff .5",
                {{"0o17", Syntax::Number}, {"1_000.5e-3j", Syntax::Number}, {"0b1010", Syntax::Number},
                    {"0xff", Syntax::Number}, {".5", Syntax::Number}}},
            {"operators; the semicolon stays uncoloured", "x //= 2; y := z -> w ** 2",
                {{"//=", Syntax::Operator}, {";", Syntax::Foreground}, {":=", Syntax::Operator},
                    {"->", Syntax::Operator}, {"**", Syntax::Operator}}},
            {"punctuation", "f(a, [b], {c})",
                {{"(", Syntax::Punctuation}, {",", Syntax::Punctuation}, {"[", Syntax::Punctuation},
                    {"}", Syntax::Punctuation}}},
        });
}

// Constants match in any case, names after def and class take the function and class colours, a
// word after a dot is a method when called and a property otherwise, and a called capitalised word
// is a function name.
TEST(PythonScanner, WordClasses)
{
    // A number after a span picks that occurrence of the string, counted from zero and found
    // inside other words too: in the third case print holds int, so int with 1 is the argument in
    // print(int(y)), expected as TypeName.
    expectCases(pythonMode(),
        {
            {"constants in any case", "True TRUE true None Ellipsis NotImplemented",
                {{"True", Syntax::Constant}, {"TRUE", Syntax::Constant}, {"true", Syntax::Constant},
                    {"None", Syntax::Constant}, {"Ellipsis", Syntax::Constant},
                    {"NotImplemented", Syntax::Constant}}},
            {"def and class names", "def foo(self):\nclass Foo(Base):",
                {{"def", Syntax::Keyword}, {"foo", Syntax::FunctionName}, {"self", Syntax::Keyword},
                    {"Foo", Syntax::ClassName}, {"Base", Syntax::ClassName}}},
            {"members, calls, keywords and types", "obj.method(x) + obj.attr + print(int(y)) if z else w",
                {{"method", Syntax::MethodName}, {"attr", Syntax::PropertyName},
                    {"print", Syntax::FunctionName}, {"int", 1, Syntax::TypeName}, {"if", Syntax::Keyword},
                    {"z", Syntax::Identifier}}},
            {"no macro colour; capitals only are identifiers", "MAX_SIZE = Widget()",
                {{"MAX_SIZE", Syntax::Identifier}, {"Widget", Syntax::FunctionName}}},
            {"capitalised words are class names", "x: Optional = Path",
                {{"Optional", Syntax::ClassName}, {"Path", Syntax::ClassName}}},
        });
}

// A pass clamped to the second line must colour that line exactly as a pass over the whole text
// does, and colour nothing outside it.
TEST(PythonScanner, WindowedPassMatchesTheWholePassInsideTheClamp)
{
    const QString text = "import os\ndef f(a='x'):  # c\n    return a.b(1)\n";
    // For this text lineStart is 10, the unit after the first LF, and lineEnd is 28, the LF that
    // ends the second line.
    const qsizetype lineStart = text.indexOf(u'\n') + 1;
    const qsizetype lineEnd = text.indexOf(u'\n', lineStart);
    const RecordingSink whole = highlightText(pythonMode(), text);
    // The first range, here {10, 18}, is the clamp; the second starts at the same unit and runs to
    // the end of the 47-unit text, {10, 37}.
    const RecordingSink windowed = highlightText(pythonMode(), text,
        TextRange {lineStart, lineEnd - lineStart}, TextRange {lineStart, text.size() - lineStart});
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool inside = i >= lineStart && i < lineEnd;
        // ASSERT stops at the first unit that differs, and the message names its index.
        ASSERT_EQ(windowed.syntaxAt(i), inside ? whole.syntaxAt(i) : Syntax::None) << "unit " << i;
    }
}

TEST(PythonScanner, PathologicalInputsFinish)
{
    // Prefix letters that never reach a quote, unclosed angle brackets
    // before a call, quote pairs that never open a triple-quoted string,
    // and a last triple-quoted string that never closes.
    QString text = QStringLiteral("rbf ").repeated(3000);
    // 4000 a< pairs end in a single (, so no < before it is closed.
    text += QStringLiteral("a<").repeated(4000) + u'(';
    text += QStringLiteral("''x").repeated(2000);
    // The ''' opens a triple-quoted string that never closes, so the 1000 double-quote pairs after
    // it fall inside it and the last x is expected in the string colour.
    text += QStringLiteral("'''") + QStringLiteral("\"\"x").repeated(1000);
    const RecordingSink sink = highlightText(pythonMode(), text);
    EXPECT_EQ(sink.syntaxAt(text.size() - 1), Syntax::String);
}
