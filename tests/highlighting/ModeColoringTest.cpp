// Colouring from a mode's own lists, for ids without a scanner.
#include "HighlightTestSupport.h"

using namespace hltest;

namespace
{

// "in", "int" and "if" share a prefix, which tests whole-word, longest-first matching.
LanguageMode listMode()
{
    LanguageMode mode = makeMode("lisp", {"in", "int", "if"});
    mode.stringDelimiters = {"\"", "'", "`"};
    mode.lineComments = {";;"};
    mode.blockComments = {{"#|", "|#"}};
    mode.punctuation = "()";
    return mode;
}

} // namespace

// Later passes overwrite earlier ones: keywords and numbers inside strings, punctuation inside
// comments. Only backtick strings cross a line feed. An unclosed block comment stays plain. A
// minus joins a number only after a word character: "a-4" gives "-4", but in "(-5)" {"-", 1} stays
// plain. "x12" and "1e5" are not numbers.
TEST(ModeColoring, PassesAndTheirOrder)
{
    expectCases(listMode(),
        {
            {"keywords are whole words, longest first", "int in inside if",
                {{"int", Syntax::Keyword}, {"in", 1, Syntax::Keyword}, {"inside", Syntax::Foreground},
                    {"if", Syntax::Keyword}}},
            {"strings with escapes; later passes win inside them", "\"a \\\" if 7\" x",
                {{"\"a \\\" ", Syntax::String}, {"if", Syntax::Keyword}, {"7", Syntax::Number},
                    {" x", Syntax::Foreground}}},
            {"a single-quoted string does not cross a line feed", "'ab\ncd'",
                {{"'ab\ncd'", Syntax::Foreground}}},
            {"a backtick string spans lines", "`a\nb` c",
                {{"`a\nb`", Syntax::String}, {" c", Syntax::Foreground}}},
            {"line comment to the line end, CR included", "x ;; note\ry ;; two\nz",
                {{";; note", Syntax::Comment}, {"y", Syntax::Foreground}, {";; two", Syntax::Comment},
                    {"z", Syntax::Foreground}}},
            {"block comment spans lines; an unclosed one is not coloured", "#| a\nb |# c #| open",
                {{"#| a\nb |#", Syntax::Comment}, {" c ", Syntax::Foreground},
                    {"#| open", Syntax::Foreground}}},
            {"punctuation recolours inside comments", ";; (x)",
                {{";; ", Syntax::Comment}, {"(", Syntax::Punctuation}, {"x", Syntax::Comment}}},
            {"numbers: hex, fraction, minus only after a word character", "0x1F 3.25 a-4 (-5) x12 1e5",
                {{"0x1F", Syntax::Number}, {"3.25", Syntax::Number}, {"-4", Syntax::Number},
                    {"-", 1, Syntax::Foreground}, {"5", 1, Syntax::Number}, {"x12", Syntax::Foreground},
                    {"1e5", Syntax::Foreground}}},
        });
}

TEST(ModeColoring, KeywordsOnlyModeAndOddDelimiters)
{
    // Without delimiters or punctuation, quotes and parentheses stay plain, but keywords and
    // numbers still colour.
    LanguageMode keywordsOnly = makeMode("lisp", {"let"});
    keywordsOnly.stringDelimiters.clear();
    keywordsOnly.punctuation.clear();
    const QString text = "let \"s\" 1 (x)";
    EXPECT_TRUE(hasColors(highlightText(keywordsOnly, text), text,
        {{"let", Syntax::Keyword}, {"\"s\" ", Syntax::Foreground}, {"1", Syntax::Number},
            {"(x)", Syntax::Foreground}}));

    // A metacharacter delimiter is matched literally; an empty delimiter
    // colours every non-empty line.
    LanguageMode odd = makeMode("lisp");
    // "|" is a regex metacharacter; "|b.c|" matching shows it is taken literally.
    odd.stringDelimiters = {"|"};
    odd.punctuation.clear();
    const QString piped = "a |b.c| d";
    EXPECT_TRUE(
        hasColors(highlightText(odd, piped), piped, {{"|b.c|", Syntax::String}, {"a ", Syntax::Foreground}}));
    // Each non-empty line matches whole; the blank line yields nothing.
    odd.stringDelimiters = {""};
    const QString lines = "ab\n\ncd";
    EXPECT_TRUE(hasColors(highlightText(odd, lines), lines,
        {{"ab", Syntax::String}, {"\n\n", Syntax::Foreground}, {"cd", Syntax::String}}));
}

TEST(ModeColoring, LoneSurrogateDoesNotStopMatching)
{
    // A high surrogate with no low half precedes "if".
    LanguageMode mode = listMode();
    QString text = "if x";
    text.prepend(QChar(0xD800));
    EXPECT_TRUE(hasColors(highlightText(mode, text), text, {{"if", Syntax::Keyword}}));
}

TEST(ModeColoring, ClampAndWindowApplyToMatches)
{
    const QString text = "if 12\nint 345";
    const qsizetype second = text.indexOf(u'\n') + 1;
    // The line feed is at 5, so second is 6. The window sees all of "int", but the clamp {7, 5}
    // covers only "nt 34". So "i" and "5" get no colour.
    const RecordingSink sink = highlightText(
        listMode(), text, TextRange {second + 1, 5}, TextRange {second, text.size() - second});
    EXPECT_TRUE(hasColors(sink, text,
        {{"if 12\ni", Syntax::None}, {"nt", Syntax::Keyword}, {" ", 1, Syntax::Foreground},
            {"34", Syntax::Number}, {"5", Syntax::None}}));
}
