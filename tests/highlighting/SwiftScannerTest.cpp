// The Swift scanner: nesting comments, raw and multi-line strings,
// attributes, directives, numbers and ranges, and the word classes with
// their flag-first order.
#include "HighlightTestSupport.h"

using namespace hltest;

namespace
{

// Runs the Swift scanner through expectCases over texts in a mode from swiftMode and checks the
// colour of chosen tokens. Each case is a name, a text and the Syntax each listed token must get.
// An entry with a number picks that occurrence of its substring from zero, as {"@", 2} picks the
// lone third "@" of the attributes case. Types are listed in lower case, yet "Int" comes out as a
// type name in the word-class cases. A windowed pass is compared unit by unit with a whole pass.
// Slow-looking inputs must finish with the expected colours at fixed units.
LanguageMode swiftMode()
{
    return makeMode("swift",
        {"class", "func", "let", "var", "if", "else", "return", "struct", "enum", "import", "self", "super",
            "init", "guard", "in", "extension", "protocol", "static"},
        {"int", "string"});
}

} // namespace

// The text of the raw-string case is #"a"b\"# ##"x"#y"## z. The first string ends only at a quote
// followed by one "#", so its inner quote and the backslash do not end it. The second needs two
// marks, so the "\"#" inside it is content. An unterminated raw string stops before a carriage
// return just as a plain one stops before a line feed. In the multi-line case the backslash does
// not keep the closing three quotes from ending the literal.
TEST(SwiftScanner, CommentsAndStrings)
{
    expectCases(swiftMode(),
        {
            {"a block comment closes level by level", "/* a /* b */ c */ x",
                {{"/* a /* b */ c */", Syntax::Comment}, {"x", Syntax::Identifier}}},
            {"unterminated nested comment runs to the end", "/* a /* b */ c\nd",
                {{"/* a /* b */ c\nd", Syntax::Comment}}},
            {"escapes in a plain string", "\"a\\\"b\" + c",
                {{"\"a\\\"b\"", Syntax::String}, {"+", Syntax::Operator}, {"c", Syntax::Identifier}}},
            {"raw strings end at a quote with as many marks", "#\"a\"b\\\"# ##\"x\"#y\"## z",
                {{"#\"a\"b\\\"#", Syntax::String}, {"##\"x\"#y\"##", Syntax::String},
                    {"z", Syntax::Identifier}}},
            {"unterminated one-line literals stop before the break", "\"abc\nx #\"q\"\ry",
                {{"\"abc", Syntax::String}, {"x", Syntax::Identifier}, {"#\"q\"", Syntax::String},
                    {"y", Syntax::Identifier}}},
            {"multi-line literal, escapes not seen", "\"\"\"\na \\\"\"\" b",
                {{"\"\"\"\na \\\"\"\"", Syntax::String}, {"b", Syntax::Identifier}}},
            {"raw multi-line literal needs its marks", "#\"\"\"\n\"\"\"\n\"\"\"# x",
                {{"#\"\"\"\n\"\"\"\n\"\"\"#", Syntax::String}, {"x", Syntax::Identifier}}},
            {"unterminated multi-line literal runs to the end", "let s = \"\"\"\nabc\n\"\" x",
                {{"\"\"\"\nabc\n\"\" x", Syntax::String}}},
        });
}

// "@available" stays a decorator with a parenthesis after it, "@objc.x" takes its dotted part, and
// a lone "@" before a blank is a decorator too. Directives such as "#if" and "#selector" colour
// only the hashed word. A hash before a blank or a digit, and a run of hashes, stay plain
// foreground. The range case expects the first dot inside the number "0." and the second dot, unit
// 2, as an operator apart from "<".
TEST(SwiftScanner, AttributesDirectivesNumbersAndOperators)
{
    expectCases(swiftMode(),
        {
            {"attributes", "@available(iOS 13, *) @objc.x @ y",
                {{"@available", Syntax::Decorator}, {"@objc.x", Syntax::Decorator},
                    {"@", 2, Syntax::Decorator}, {"y", Syntax::Identifier}}},
            {"directives; the rest of the line is scanned", "#if DEBUG\nlet a = 1\n#endif\n#selector(foo)",
                {{"#if", Syntax::Preprocessor}, {"DEBUG", Syntax::Identifier},
                    {"#endif", Syntax::Preprocessor}, {"#selector", Syntax::Preprocessor},
                    {"foo", Syntax::Identifier}}},
            {"a hash before no letter is skipped", "# 1 ### #x",
                {{"#", 0, Syntax::Foreground}, {"1", Syntax::Number}, {"###", Syntax::Foreground},
                    {"#x", Syntax::Preprocessor}}},
            {"half-open range of integers", "0..<10",
                {{"0.", Syntax::Number}, {TextRange {2, 1}, Syntax::Operator}, {"<", Syntax::Operator},
                    {"10", Syntax::Number}}},
            {"closed range of words and operators", "a...b ?? c -> d",
                {{"...", Syntax::Operator}, {"??", Syntax::Operator}, {"->", Syntax::Operator}}},
            {"number forms", "0x1F 1_000 1.5e-3 0b11 0o7",
                {{"0x1F", Syntax::Number}, {"1_000", Syntax::Number}, {"1.5e-3", Syntax::Number},
                    {"0b11", Syntax::Number}, {"0o7", Syntax::Number}}},
            {"punctuation; dollar and backtick skipped", "f(a, $0); `var`",
                {{"(", Syntax::Punctuation}, {",", Syntax::Punctuation}, {";", Syntax::Punctuation},
                    {"$", Syntax::Foreground}, {"`", Syntax::Foreground}}},
        });
}

// "true" and "NIL" are constants in any letter case, while "Self" is a type name and "self" a
// keyword. After "class", "func" takes the class-name colour though it is listed as a keyword, so
// the flag set by a declaring word is read before the keyword list. "extension Int" makes "Int" a
// class name over its type colour. "extension Self" leaves "Self" a type and drops the flag, so
// "var" stays a keyword and "z" an identifier.
TEST(SwiftScanner, WordClasses)
{
    // "init" is a function name before "(" whether bare or after "super.", and a keyword
    // otherwise. After a leading dot or "?."/"!.", a word followed by "(" is a method name and any
    // other word a property name. "if (y)" keeps "if" a keyword, and all-capital words get no
    // colour of their own.
    expectCases(swiftMode(),
        {
            {"constants, Self and self", "true NIL Self self",
                {{"true", Syntax::Constant}, {"NIL", Syntax::Constant}, {"Self", Syntax::TypeName},
                    {"self", Syntax::Keyword}}},
            {"the flags come before the keywords", "class func foo() {}",
                {{"class", Syntax::Keyword}, {"func", Syntax::ClassName}, {"foo", Syntax::FunctionName}}},
            {"declaration and function names", "struct Point: Equatable { func move(by d: Int) }",
                {{"Point", Syntax::ClassName}, {"Equatable", Syntax::ClassName},
                    {"move", Syntax::FunctionName}, {"by", Syntax::Identifier}, {"Int", Syntax::TypeName}}},
            {"the class flag beats mode types; Self clears it", "extension Int {}; extension Self { var z }",
                {{"Int", Syntax::ClassName}, {"Self", Syntax::TypeName}, {"var", Syntax::Keyword},
                    {"z", Syntax::Identifier}}},
            {"init before a parenthesis even as a keyword", "init(x: 1); super.init(); let init = 2",
                {{"init", 0, Syntax::FunctionName}, {"init", 1, Syntax::FunctionName},
                    {"init", 2, Syntax::Keyword}}},
            {"implicit members and optional chaining", "c = .red; s = .make(); a?.b(); a!.c",
                {{"red", Syntax::PropertyName}, {"make", Syntax::MethodName}, {"b", Syntax::MethodName},
                    {"c", 1, Syntax::PropertyName}}},
            {"calls, keywords before calls and class names", "print(x); if (y) {}; View()",
                {{"print", Syntax::FunctionName}, {"if", Syntax::Keyword}, {"View", Syntax::FunctionName}}},
            {"no macro colour", "MAX_VALUE + Foo",
                {{"MAX_VALUE", Syntax::Identifier}, {"Foo", Syntax::ClassName}}},
        });
}

TEST(SwiftScanner, WindowedPassMatchesTheWholePassInsideTheClamp)
{
    const QString text
        = "import UIKit\n@objc func go(_ v: Int) -> String { return #\"a\"# } // c\nlet x = 1\n";
    // lineStart is the unit just after the first line feed and lineEnd the second line feed, so
    // the clamp is the whole second line without its break.
    const qsizetype lineStart = text.indexOf(u'\n') + 1;
    const qsizetype lineEnd = text.indexOf(u'\n', lineStart);
    const RecordingSink whole = highlightText(swiftMode(), text);
    // The first range is the second line. The second runs from that line's start to the end of the
    // text.
    const RecordingSink windowed = highlightText(swiftMode(), text,
        TextRange {lineStart, lineEnd - lineStart}, TextRange {lineStart, text.size() - lineStart});
    // Every unit of the text is checked. ASSERT_EQ stops the test at the first unit that differs
    // and reports its index.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool inside = i >= lineStart && i < lineEnd;
        ASSERT_EQ(windowed.syntaxAt(i), inside ? whole.syntaxAt(i) : Syntax::None) << "unit " << i;
    }
}

TEST(SwiftScanner, PathologicalInputsFinish)
{
    // A long run of "#" that opens no string, raw-string heads whose quotes
    // are followed by too few marks, unclosed angle groups before a call,
    // and nested comment openers that never close.
    QString text = QString(6000, u'#') + u' ';
    text += QStringLiteral("##\"") + QStringLiteral("\"#").repeated(3000) + u'\n';
    text += QStringLiteral("g<").repeated(3000) + u'(';
    text += QStringLiteral("/*").repeated(2000);
    // Units 0 to 5999 are hashes, 6000 is the blank, the opener "##\"" fills 6001 to 6003 and the
    // first pair's quote is 6004. So unit 6005 lies inside a raw string that no "\"#", having a
    // single mark, can end.
    const RecordingSink sink = highlightText(swiftMode(), text);
    EXPECT_EQ(sink.syntaxAt(text.size() - 1), Syntax::Comment);
    EXPECT_EQ(sink.syntaxAt(6005), Syntax::String);
}
