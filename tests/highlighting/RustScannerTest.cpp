// The Rust scanner: comments, plain, byte and raw strings, character
// literals and lifetimes, attributes, macro calls, and the word classes with
// their pending class and function names.
#include "HighlightTestSupport.h"

#include "highlighting/scanners/RustScanner.h"

using namespace hltest;

namespace
{

// The first list is coloured as keywords and the second as type names, though a pending class name
// overrides the second list: Vec after enum comes out as ClassName.
LanguageMode rustMode()
{
    return makeMode("rust",
        {"fn", "let", "mut", "pub", "struct", "impl", "for", "if", "return", "use", "match", "self", "Self",
            "enum", "trait", "where", "macro_rules"},
        {"i32", "u8", "str", "String", "Vec", "Option"});
}

} // namespace

// charLiteralEnd gives the end, one past the closing quote, of a character literal whose opening
// quote is at the given index, or nothing when no literal is there.
TEST(RustScanner, CharLiteralEndIsBounded)
{
    const struct {
        const char* text;
        std::optional<qsizetype> end;
    } cases[] = {
        {"'a' x", 3},
        {"'\\n' x", 4},
        {"'\\'' x", 4},
        {"'\\u{10FFFF}' x", 12},
        {"'\\u{10FFFFF}' x", std::nullopt}, // the closing quote is one unit out of reach
        {"'' x", std::nullopt},
        {"'ab' x", std::nullopt},
        {"'a", std::nullopt},
        {"'\\", std::nullopt},
        {"'", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(charLiteralEnd(QString::fromUtf8(c.text), 0), c.end) << c.text;
}

TEST(RustScanner, CommentsStringsAndLiterals)
{
    // A leading b or r starts a string only when a quote, or for r hashes then a quote, follow;
    // bar, rest and r#type stay words with that # left in Foreground. In b'a' the b is coloured as
    // a word. A quote before a word with no closing quote is a lifetime in the type colour; a
    // quote before a blank stays uncoloured.
    expectCases(rustMode(),
        {
            {"a block comment holding another ends at the outer close", "/* a /* b */ c */ x",
                {{"/* a /* b */ c */", Syntax::Comment}, {"x", Syntax::Identifier}}},
            {"doc comments are line comments", "/// doc\n//! inner\nx",
                {{"/// doc", Syntax::Comment}, {"//! inner", Syntax::Comment}, {"x", Syntax::Identifier}}},
            {"plain string with an escaped quote; unterminated stops before LF", "\"a\\\"b\" \"open\nx",
                {{"\"a\\\"b\"", Syntax::String}, {"\"open", Syntax::String}, {"x", Syntax::Identifier}}},
            {"a raw string with one hash holds double quotes", "r#\"say \"hi\"\n\"# x",
                {{"r#\"say \"hi\"\n\"#", Syntax::String}, {"x", Syntax::Identifier}}},
            {"a raw string opened with two hashes is not closed by one", "r##\"a\"# b\nc",
                {{"r##\"a\"# b\nc", Syntax::String}}},
            {"byte, raw byte and plain raw strings", "b\"by\\x00\" br\"\\d\" r\"c:\\\" z",
                {{"b\"by\\x00\"", Syntax::String}, {"br\"\\d\"", Syntax::String},
                    {"r\"c:\\\"", Syntax::String}, {"z", Syntax::Identifier}}},
            {"words starting with b or r are no strings; raw identifiers stay words", "bar rest r#type",
                {{"bar", Syntax::Identifier}, {"rest", Syntax::Identifier}, {"r", 2, Syntax::Identifier},
                    {"#", Syntax::Foreground}, {"type", Syntax::Identifier}}},
            {"character literals; a byte literal is the word b and a literal", "'\\'' '\\u{10FFFF}' b'a' 'x'",
                {{"'\\''", Syntax::String}, {"'\\u{10FFFF}'", Syntax::String}, {"b", Syntax::Identifier},
                    {"'a'", Syntax::String}, {"'x'", Syntax::String}}},
            {"lifetimes; a lone quote stays uncoloured", "&'a str; &'static_life T; ' x",
                {{"'a", Syntax::TypeName}, {"str", Syntax::TypeName}, {"'static_life", Syntax::TypeName},
                    {"' ", Syntax::Foreground}, {"x", Syntax::Identifier}}},
        });
}

// Attributes, #[ or #![, run to the bracket closing the first one, across lines and nested
// brackets, and to the end of the text when unclosed; a # with no bracket after it stays
// uncoloured while a following ! is an operator.
TEST(RustScanner, AttributesNumbersAndOperators)
{
    // A dot and digits after a word form a tuple field in the number colour; hex digits,
    // underscores and suffixes such as u8 or f64 stay in the number.
    expectCases(rustMode(),
        {
            {"outer and inner attributes over lines with nested brackets",
                "#[derive(Debug)]\n#![cfg_attr(\n  x, doc = [\"a\"]\n)]\nfn",
                {{"#[derive(Debug)]", Syntax::Decorator},
                    {"#![cfg_attr(\n  x, doc = [\"a\"]\n)]", Syntax::Decorator}, {"fn", Syntax::Keyword}}},
            {"a hash before no bracket is skipped", "# x #!y",
                {{"#", 0, Syntax::Foreground}, {"x", Syntax::Identifier}, {"#", 1, Syntax::Foreground},
                    {"!", Syntax::Operator}}},
            {"an unterminated attribute runs to the end", "#[a(\nb", {{"#[a(\nb", Syntax::Decorator}}},
            {"tuple fields are numbers", "t.0 + 0x_ff_u8 - 1e-3f64",
                {{".0", Syntax::Number}, {"0x_ff_u8", Syntax::Number}, {"1e-3f64", Syntax::Number}}},
            {"longest operators first", "a..=b => c::d != e",
                {{"..=", Syntax::Operator}, {"=>", Syntax::Operator}, {"::", Syntax::Operator},
                    {"!=", Syntax::Operator}}},
            {"punctuation", "f(a, [b]);",
                {{"(", Syntax::Punctuation}, {",", Syntax::Punctuation}, {"[", Syntax::Punctuation},
                    {";", Syntax::Punctuation}}},
        });
}

// fn makes the next word a function name, and struct, enum, type and impl make it a class name;
// the flag is spent on that word, so T in Point<T> and A in the enum body stay identifiers, and u8
// after type Id keeps the type colour.
TEST(RustScanner, WordClasses)
{
    // A word followed by !, with blanks allowed between, is a macro unless the bang begins != or
    // the word is a keyword, where the bang is negation; macro_rules is listed as a keyword and
    // still comes out as a macro. All-capitals words of three or more letters or with an
    // underscore are constants, AB stays an identifier and Ab is a class name.
    expectCases(rustMode(),
        {
            {"a function header", "pub fn parse_line(s: &str) -> Option<i32> {}",
                {{"pub", Syntax::Keyword}, {"fn", Syntax::Keyword}, {"parse_line", Syntax::FunctionName},
                    {"s", 1, Syntax::Identifier}, {"Option", Syntax::TypeName}, {"(", Syntax::Punctuation},
                    {"{", Syntax::Punctuation}}},
            {"fn sets the function flag even when no keyword", "fn go() {}", {{"go", Syntax::FunctionName}}},
            {"a struct with a one-letter type parameter", "struct Point<T> { x: T }",
                {{"Point", Syntax::ClassName}, {"T", 0, Syntax::Identifier}, {"T", 1, Syntax::Identifier},
                    {"x", Syntax::Identifier}}},
            {"impl with an angle group: the first word inside takes the class flag",
                "impl<Item> Display for Wrapper<Item> {}",
                {{"impl", Syntax::Keyword}, {"Item", 0, Syntax::ClassName}, {"Display", Syntax::ClassName},
                    {"for", Syntax::Keyword}, {"Wrapper", Syntax::ClassName}}},
            {"macro calls, with blanks before the bang", "println!(\"{}\", x); vec ! [1]",
                {{"println", Syntax::Macro}, {"!", 0, Syntax::Operator}, {"vec", Syntax::Macro},
                    {"!", 1, Syntax::Operator}}},
            {"a word before != is no macro", "if a != b && c<T> != d {}",
                {{"a", Syntax::Identifier}, {"!=", Syntax::Operator}, {"c", Syntax::Identifier}}},
            {"a keyword before a negation is no macro; a keyword macro carries its bang",
                "if !done { return !ok } macro_rules! m",
                {{"if", Syntax::Keyword}, {"return", Syntax::Keyword}, {"macro_rules", Syntax::Macro},
                    {"m", 1, Syntax::Identifier}}},
            {"member words after . and path words after ::", "v.len(); p.x; Foo::build(); m::N",
                {{"len", Syntax::MethodName}, {"x", Syntax::PropertyName}, {"Foo", Syntax::ClassName},
                    {"build", Syntax::FunctionName}, {"N", Syntax::Identifier}}},
            {"capital words", "MAX_LEN ABC AB Ab TRUE false",
                {{"MAX_LEN", Syntax::Constant}, {"ABC", Syntax::Constant}, {"AB", 1, Syntax::Identifier},
                    {"Ab", Syntax::ClassName}, {"TRUE", Syntax::Constant}, {"false", Syntax::Constant}}},
            {"the class flag beats mode types and clears on a type", "type Id = u8; enum Vec { A }",
                {{"Id", Syntax::ClassName}, {"u8", Syntax::TypeName}, {"Vec", Syntax::ClassName},
                    {"A", Syntax::Identifier}}},
        });
}

// The clamped line holds an attribute, lifetimes, a method call, != and a trailing comment, each
// coloured as in the whole pass, with nothing coloured outside it.
TEST(RustScanner, WindowedPassMatchesTheWholePassInsideTheClamp)
{
    const QString text
        = "use std::io;\n#[inline] fn f<'a>(s: &'a str) -> bool { s.len() != 0 } // c\nlet x = 1;\n";
    const qsizetype lineStart = text.indexOf(u'\n') + 1;
    const qsizetype lineEnd = text.indexOf(u'\n', lineStart);
    const RecordingSink whole = highlightText(rustMode(), text);
    // use std::io; is 12 units, so the clamp is {13, 60}, ending at the LF at 73.
    const RecordingSink windowed = highlightText(rustMode(), text, TextRange {lineStart, lineEnd - lineStart},
        TextRange {lineStart, text.size() - lineStart});
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool inside = i >= lineStart && i < lineEnd;
        ASSERT_EQ(windowed.syntaxAt(i), inside ? whole.syntaxAt(i) : Syntax::None) << "unit " << i;
    }
}

TEST(RustScanner, PathologicalInputsFinish)
{
    // Escaped character literals that never close, lone quotes, raw-string
    // heads with no quote, raw strings whose quotes carry too few hashes,
    // unclosed angle groups before a call, and attributes and nested
    // comments that never close.
    QString text = QStringLiteral("'\\").repeated(3000) + u'\n';
    text += QStringLiteral("' ").repeated(2000) + u'\n';
    text += QStringLiteral("r###x ").repeated(1000) + u'\n';
    text += QStringLiteral("f<").repeated(2000) + u'(' + u'\n';
    // Four hashes open the raw string and every closing quote carries only three, so none of them
    // closes it.
    text += QStringLiteral("r####\"") + QStringLiteral("\"###").repeated(1000) + u'\n';
    // rawEnd is the line feed that ends that run.
    const qsizetype rawEnd = text.size() - 1;
    text += QStringLiteral("#[").repeated(1000) + QStringLiteral("/*").repeated(1000);
    const RecordingSink sink = highlightText(rustMode(), text);
    EXPECT_EQ(sink.syntaxAt(rawEnd), Syntax::String);
    EXPECT_EQ(sink.syntaxAt(text.size() - 1), Syntax::String);
}
