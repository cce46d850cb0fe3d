// The shell scanner: comments where a word can begin, variables and
// substitutions, the three quotes, numbers, operators and word classes.
#include "HighlightTestSupport.h"

using namespace hltest;

namespace
{

// The first list is coloured as keywords; words in the second list come out in the constant colour
// in any case, as yes and YES show below.
LanguageMode shellMode()
{
    return makeMode("shell", {"if", "then", "fi", "echo", "export", "local", "cat"}, {"yes"});
}

} // namespace

// A hash opens a comment only where a word can begin: at line start or after a blank, ;, |, & or
// (; glued to a word or to a closing quote it stays in Foreground and the word after it is
// coloured alone.
TEST(ShellScanner, CommentsOnlyWhereAWordCanBegin)
{
    expectCases(shellMode(),
        {
            {"after a blank, ;, |, & or ( a hash opens a comment", "# a\nx;#b\ny|#c\nz&#d\n(#e",
                {{"# a", Syntax::Comment}, {"#b", Syntax::Comment}, {"#c", Syntax::Comment},
                    {"#d", Syntax::Comment}, {"#e", Syntax::Comment}, {"x", Syntax::Identifier}}},
            {"inside a word, or after a quote, it does not", "echo a#b 'q'#c",
                {{"#", Syntax::Foreground}, {"b", Syntax::Identifier}, {"'q'", Syntax::String},
                    {"#", 1, Syntax::Foreground}}},
        });
}

// $( counts nested parentheses across lines and past a #, and $(( ends at its matching )). A $
// followed by a blank or a quote stays plain, and an unclosed ${ runs to the end of the text.
TEST(ShellScanner, VariablesAndSubstitutions)
{
    // ${a:-${b}} ends at its first }, so the span with 2, the third } in the text, is the outer
    // brace left as punctuation.
    expectCases(shellMode(),
        {
            {"a brace expansion runs to its first closing brace", "${HOME:-/tmp} ${a:-${b}} x",
                {{"${HOME:-/tmp}", Syntax::PropertyName}, {"${a:-${b}", Syntax::PropertyName},
                    {"}", 2, Syntax::Punctuation}, {"x", Syntax::Identifier}}},
            {"a command substitution spans nested parentheses and lines", "$(ls (a)\n b # c) d $((1 + 2))",
                {{"$(ls (a)\n b # c)", Syntax::PropertyName}, {"d", Syntax::Identifier},
                    {"$((1 + 2))", Syntax::PropertyName}}},
            {"names, positions and special parameters", "$x_1 $1 $? $@ $# $$ $* $! $-",
                {{"$x_1", Syntax::PropertyName}, {"$1", Syntax::PropertyName}, {"$?", Syntax::PropertyName},
                    {"$@", Syntax::PropertyName}, {"$#", Syntax::PropertyName}, {"$$", Syntax::PropertyName},
                    {"$*", Syntax::PropertyName}, {"$!", Syntax::PropertyName},
                    {"$-", Syntax::PropertyName}}},
            {"$ before a blank or a quote stays plain", "$ x $\"q\"",
                {{"$ ", Syntax::Foreground}, {"$", 1, Syntax::Foreground}, {"\"q\"", Syntax::String}}},
            {"unclosed substitutions run to the end", "a ${b c\nd", {{"${b c\nd", Syntax::PropertyName}}},
        });
}

// Double quotes take backslash escapes and an unterminated one stops before its LF, leaving the LF
// in Foreground; single quotes and backticks take none, so 'a\' ends at its second quote, and an
// unterminated single quote takes its LF.
TEST(ShellScanner, Strings)
{
    expectCases(shellMode(),
        {
            {"double quotes take escapes and hold variables", "\"a $x \\\" b\" c",
                {{"\"a $x \\\" b\"", Syntax::String}, {"c", Syntax::Identifier}}},
            {"an unterminated double quote stops before its line feed", "\"ab\ncd",
                {{"\"ab", Syntax::String}, {"\n", Syntax::Foreground}, {"cd", Syntax::Identifier}}},
            {"single quotes and backticks have no escapes", "'a\\' b `ls`",
                {{"'a\\'", Syntax::String}, {"b", Syntax::Identifier}, {"`ls`", Syntax::String}}},
            {"an unterminated single quote takes its line feed", "'ab\ncd",
                {{"'ab\n", Syntax::String}, {"cd", Syntax::Identifier}}},
        });
}

// A word before () is a function name, but a keyword before ( stays a keyword; =, ; and ;; are
// operators, the - of an option stays plain, redirection digits are numbers, and a here-document
// body is coloured as ordinary words and variables.
TEST(ShellScanner, WordsNumbersAndOperators)
{
    expectCases(shellMode(),
        {
            {"an assignment", "export FOO=bar2",
                {{"export", Syntax::Keyword}, {"FOO", Syntax::Identifier}, {"=", Syntax::Operator},
                    {"bar2", Syntax::Identifier}}},
            {"a function definition and types in the constant colour", "greet () { echo yes YES; }",
                {{"greet", Syntax::FunctionName}, {"(", Syntax::Punctuation}, {"{", Syntax::Punctuation},
                    {"echo", Syntax::Keyword}, {"yes", Syntax::Constant}, {"YES", Syntax::Constant},
                    {";", Syntax::Operator}, {"}", Syntax::Punctuation}}},
            {"a keyword before ( stays a keyword", "if (x) then", {{"if", Syntax::Keyword}}},
            {"redirections", "cmd 2>&1 &> out |& tee >> log",
                {{"2", Syntax::Number}, {">", Syntax::Operator}, {"&", Syntax::Operator},
                    {"1", Syntax::Number}, {"&>", Syntax::Operator}, {"|&", Syntax::Operator},
                    {">>", Syntax::Operator}}},
            {"a here-document is not recognised", "cat <<EOF\nhello $x\nEOF",
                {{"<<", Syntax::Operator}, {"EOF", Syntax::Identifier}, {"hello", Syntax::Identifier},
                    {"$x", Syntax::PropertyName}}},
            {"options and list operators", "ls -la && a || b ;; ! c",
                {{"-", Syntax::Foreground}, {"la", Syntax::Identifier}, {"&&", Syntax::Operator},
                    {"||", Syntax::Operator}, {";;", Syntax::Operator}, {"!", Syntax::Operator}}},
        });
}

// The clamp covers x=$(date) # now, from unit 10 up to the LF at 25, and must match the whole pass
// there while nothing outside is coloured.
TEST(ShellScanner, WindowedPassMatchesTheWholePassInsideTheClamp)
{
    const QString text = "#!/bin/sh\nx=$(date) # now\necho \"$x\" 'y'\n";
    const qsizetype lineStart = text.indexOf(u'\n') + 1;
    const qsizetype lineEnd = text.indexOf(u'\n', lineStart);
    const RecordingSink whole = highlightText(shellMode(), text);
    const RecordingSink windowed = highlightText(shellMode(), text,
        TextRange {lineStart, lineEnd - lineStart}, TextRange {lineStart, text.size() - lineStart});
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool inside = i >= lineStart && i < lineEnd;
        ASSERT_EQ(windowed.syntaxAt(i), inside ? whole.syntaxAt(i) : Syntax::None) << "unit " << i;
    }
}

TEST(ShellScanner, PathologicalInputsFinish)
{
    // Hashes glued to words, bare dollars, unclosed angle brackets before a
    // call, and a last command substitution that never closes.
    QString text = QStringLiteral("a#").repeated(3000) + QStringLiteral("$ ").repeated(3000);
    // 3000 f < groups end in a single (, so none of them closes before it.
    text += QStringLiteral("f <").repeated(3000) + u'(';
    // $( followed by 3000 ( leaves the substitution open, so the last unit is expected in the
    // PropertyName colour, as with the unclosed substitutions above.
    text += QStringLiteral("$(") + QStringLiteral("(").repeated(3000);
    const RecordingSink sink = highlightText(shellMode(), text);
    EXPECT_EQ(sink.syntaxAt(text.size() - 1), Syntax::PropertyName);
}
