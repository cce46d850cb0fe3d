// The Perl scanner: POD blocks, comments, variables, strings, regular
// expressions after a binding operator, numbers, operators and word classes.
#include "HighlightTestSupport.h"

using namespace hltest;

namespace
{

// The third list's "int" is what the word-class case expects to make "Int" a type name.
LanguageMode perlMode()
{
    return makeMode("perl",
        {"my", "sub", "if", "return", "print", "use", "no", "package", "require", "shift", "qw", "split"},
        {"int"});
}

} // namespace

// "=" plus a letter at a line start opens a block, even "=cut". The block ends after the next line
// starting "=cut", line break included, or at the text's end. A leading "=" before a blank, or any
// "=" inside a line, is an operator.
TEST(PerlScanner, PodBlocks)
{
    expectCases(perlMode(),
        {
            {"a heading directive opens a block that ends with its =cut line",
                "=head1 NAME\n\nFoo - bar\n=cut\nmy $x;",
                {{"=head1 NAME\n\nFoo - bar\n=cut\n", Syntax::Comment}, {"my", Syntax::Keyword},
                    {"$x", Syntax::PropertyName}}},
            {"a stray =cut opens a block, since the opening line never closes one", "=cut\nfoo\n=cut\nbar",
                {{"=cut\nfoo\n=cut\n", Syntax::Comment}, {"bar", Syntax::Identifier}}},
            {"CR LF lines and an =cut line with more text", "=pod\r\nx\r\n=cut here\r\ny",
                {{"=pod\r\nx\r\n=cut here\r\n", Syntax::Comment}, {"y", Syntax::Identifier}}},
            {"without =cut the block runs to the end", "=begin x\n$y = 1;\n",
                {{"=begin x\n$y = 1;\n", Syntax::Comment}}},
            {"= at a line start before a blank, or inside a line, is an operator", "$a\n= 1;\n$b =pod",
                {{"=", Syntax::Operator}, {"=", 1, Syntax::Operator}, {"pod", Syntax::Identifier}}},
        });
}

// A hash inside quotes belongs to the string. An unterminated string stops before its line feed.
// {"$#", 1} is the "$#" of "$#{x}": a variable by itself, with the brace as punctuation. A sigil
// before a blank, brace or quote stays plain.
TEST(PerlScanner, CommentsStringsAndVariables)
{
    expectCases(perlMode(),
        {
            {"quotes of three kinds; escapes and a hash inside", "'a#b' \"c \\\" $d\" `ls -l` # note $x\nq",
                {{"'a#b'", Syntax::String}, {"\"c \\\" $d\"", Syntax::String}, {"`ls -l`", Syntax::String},
                    {"# note $x", Syntax::Comment}, {"q", Syntax::Identifier}}},
            {"an unterminated string stops before its line feed", "\"abc\nmy",
                {{"\"abc", Syntax::String}, {"my", Syntax::Keyword}}},
            {"sigil variables, punctuation variables and the last index",
                "$_ $0 $& $$ @list %hash $#array $#{x}",
                {{"$_", Syntax::PropertyName}, {"$0", Syntax::PropertyName}, {"$&", Syntax::PropertyName},
                    {"$$", Syntax::PropertyName}, {"@list", Syntax::PropertyName},
                    {"%hash", Syntax::PropertyName}, {"$#array", Syntax::PropertyName},
                    {"$#", 1, Syntax::PropertyName}, {"{", Syntax::Punctuation}}},
            {"modulo between blanks; @ before a brace and $ before a blank stay plain", "$n % 2; @{$r}; $ x",
                {{"%", Syntax::Operator}, {"@", Syntax::Foreground}, {"{", Syntax::Punctuation},
                    {"$r", Syntax::PropertyName}, {"$ ", Syntax::Foreground}}},
            {"$ before a quote stays plain and the quote opens a string", "$'q'",
                {{TextRange {0, 1}, Syntax::Foreground}, {"'q'", Syntax::String}}},
        });
}

// A slash opens a regular expression only after "=~" or "!~". The expression ignores escaped
// slashes and slashes inside a bracket class, takes flags like "gi", and must close on its line;
// otherwise the slash is an operator. {"/", 2} is the first slash after "split", which divides.
TEST(PerlScanner, RegularExpressionsNumbersAndOperators)
{
    expectCases(perlMode(),
        {
            {"after =~ and !~ a slash opens a one-line regular expression", "$s =~ /a\\/b[/]/gi; $t !~ /x/",
                {{"=~", Syntax::Operator}, {"/a\\/b[/]/gi", Syntax::String}, {"!~", Syntax::Operator},
                    {"/x/", Syntax::String}}},
            {"elsewhere a slash divides", "$t / 2 / $u; split /,/, $v",
                {{"/", Syntax::Operator}, {"/", 1, Syntax::Operator}, {"/", 2, Syntax::Operator},
                    {",", Syntax::Punctuation}}},
            {"a slash after =~ that closes no expression falls to the operator", "$s =~ / x\ny",
                {{"/", Syntax::Operator}, {"x", Syntax::Identifier}}},
            {"number forms", "0x1F 1_000 3.14e-2 .5",
                {{"0x1F", Syntax::Number}, {"1_000", Syntax::Number}, {"3.14e-2", Syntax::Number},
                    {".5", Syntax::Number}}},
            {"longest operators first", "$a <=> $b; $c //= 1; $d ||= 2; $h => 1; $e .= 'x'",
                {{"<=>", Syntax::Operator}, {"//=", Syntax::Operator}, {"||=", Syntax::Operator},
                    {"=>", Syntax::Operator}, {".=", Syntax::Operator}}},
        });
}

// After "sub" a word is a function name. After "->" a word is a method before "(" and a property
// otherwise; a word after "->{" is an identifier. Words after "package", "use" and "no" are class
// names unless they are keywords. Elsewhere a capitalised word is a class, "MAX_SIZE" an
// identifier, and "undef" in any case a constant.
TEST(PerlScanner, WordClasses)
{
    expectCases(perlMode(),
        {
            {"sub names a function, even one of the call-like words",
                "sub new { return shift->bar(1); } sub helper",
                {{"sub", Syntax::Keyword}, {"new", Syntax::FunctionName}, {"return", Syntax::Keyword},
                    {"shift", Syntax::Keyword}, {"->", Syntax::Operator}, {"bar", Syntax::MethodName},
                    {"helper", Syntax::FunctionName}}},
            {"package and use name classes; the second part by the capitalised test",
                "package Foo::Bar;\nuse strict;\nno warnings;",
                {{"package", Syntax::Keyword}, {"Foo", Syntax::ClassName}, {"::", Syntax::Operator},
                    {"Bar", Syntax::ClassName}, {"strict", Syntax::ClassName},
                    {"warnings", Syntax::ClassName}}},
            {"a type keeps the class flag; a keyword wins over it", "use Int Carp; use my",
                {{"Int", Syntax::TypeName}, {"Carp", Syntax::ClassName}, {"my", Syntax::Keyword}}},
            {"members through ->; a brace ends the member access", "$o->size; $o->run(); $h->{key}",
                {{"size", Syntax::PropertyName}, {"run", Syntax::MethodName}, {"key", Syntax::Identifier}}},
            {"constants, calls, capitals and quote-like words",
                "undef UNDEF; helper(1) if qx(ls); MAX_SIZE Widget",
                {{"undef", Syntax::Constant}, {"UNDEF", Syntax::Constant}, {"helper", Syntax::FunctionName},
                    {"if", Syntax::Keyword}, {"qx", Syntax::FunctionName}, {"ls", Syntax::Identifier},
                    {"MAX_SIZE", Syntax::Identifier}, {"Widget", Syntax::ClassName}}},
        });
}

TEST(PerlScanner, WindowedPassMatchesTheWholePassInsideTheClamp)
{
    // The second line mixes a regular expression, a call, a string and a comment.
    const QString text = "use strict;\nmy $x = $s =~ /a b/ ? f(1) : 'q'; # c\nprint $x;\n";
    const qsizetype lineStart = text.indexOf(u'\n') + 1;
    const qsizetype lineEnd = text.indexOf(u'\n', lineStart);
    const RecordingSink whole = highlightText(perlMode(), text);
    // The clamp is line two; the window starts there, so "use strict;" is never scanned.
    const RecordingSink windowed = highlightText(perlMode(), text, TextRange {lineStart, lineEnd - lineStart},
        TextRange {lineStart, text.size() - lineStart});
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool inside = i >= lineStart && i < lineEnd;
        // Inside the clamp the colours must equal the whole pass; outside, none.
        ASSERT_EQ(windowed.syntaxAt(i), inside ? whole.syntaxAt(i) : Syntax::None) << "unit " << i;
    }
}

TEST(PerlScanner, PathologicalInputsFinish)
{
    // Regular expressions that never close, bare sigils, unclosed angle
    // brackets before a call, and a last POD block without =cut.
    QString text = QStringLiteral("=~ /[a ").repeated(1500);
    text += QStringLiteral("$").repeated(3000) + QStringLiteral("@ % ").repeated(1000);
    text += QStringLiteral("f<").repeated(3000) + u'(';
    text += QStringLiteral("\n=pod\n") + QStringLiteral("x\n").repeated(1000);
    const RecordingSink sink = highlightText(perlMode(), text);
    // The last "=pod" block has no "=cut", so the final unit is a comment.
    EXPECT_EQ(sink.syntaxAt(text.size() - 1), Syntax::Comment);
}
