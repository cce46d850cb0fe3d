// The SQL scanner.
#include "HighlightTestSupport.h"

using namespace hltest;

namespace
{

// Checks the SQL scanner's colours through expectCases, which takes cases of a name, a text and
// the Syntax each listed token must get, in a mode whose lists sqlMode passes. An entry with a
// number picks that occurrence of its substring, counting from zero: {"AS", 1} skips the "AS"
// inside "CAST". A clamped pass checks which units get any colour. Inputs built to be slow must
// still finish with sane colours at both ends.
LanguageMode sqlMode()
{
    // "Where" is listed in mixed case, so it matches nothing: keywords are
    // looked up by the lower-cased word only.
    return makeMode("sql", {"select", "from", "as", "insert", "into", "values", "Where"}, {"VARCHAR", "int"});
}

} // namespace

// "Varchar" matches the listed "VARCHAR", so types ignore letter case like keywords do, and it
// stays a type even with "(20)" after it. "CAST" and "count" are not listed and become function
// names because a parenthesis follows, even past the blank in "count (*)". With nothing after it,
// "f" stays an identifier.
TEST(SqlScanner, Words)
{
    expectCases(sqlMode(),
        {
            {"keywords in any letter case", "SELECT a FROM t; select a from t; SeLeCt",
                {{"SELECT", Syntax::Keyword}, {"FROM", Syntax::Keyword}, {"select", Syntax::Keyword},
                    {"from", Syntax::Keyword}, {"SeLeCt", Syntax::Keyword}, {"a", Syntax::Identifier},
                    {";", Syntax::Punctuation}}},
            {"a keyword listed in mixed case matches nothing", "where Where",
                {{"where", Syntax::Identifier}, {"Where", Syntax::Identifier}}},
            {"types, and a type before a parenthesis", "CAST(x AS Varchar (20)) int",
                {{"CAST", Syntax::FunctionName}, {"(", Syntax::Punctuation}, {"AS", 1, Syntax::Keyword},
                    {"Varchar", Syntax::TypeName}, {"20", Syntax::Number}, {"int", Syntax::TypeName}}},
            {"an aggregate call over a star", "count (*)",
                {{"count", Syntax::FunctionName}, {"(", Syntax::Punctuation}, {"*", Syntax::Operator},
                    {")", Syntax::Punctuation}}},
            {"a qualified column", "t.col1",
                {{"t", Syntax::Identifier}, {".", Syntax::Operator}, {"col1", Syntax::Identifier}}},
            {"a word at the end of the text is no call", "f", {{"f", Syntax::Identifier}}},
        });
}

TEST(SqlScanner, OperatorsCommentsAndLiterals)
{
    expectCases(sqlMode(),
        {
            {"two-unit operators are single tokens", "a<>b<=c>=d!=e||f=g%h",
                {{"<>", Syntax::Operator}, {"<=", Syntax::Operator}, {">=", Syntax::Operator},
                    {"!=", Syntax::Operator}, {"||", Syntax::Operator}, {"=", 3, Syntax::Operator},
                    {"%", Syntax::Operator}, {"b", Syntax::Identifier}}},
            {"a line comment after code; a single minus", "x - 1 -- note ' \"\ny",
                {{"-", Syntax::Operator}, {"1", Syntax::Number}, {"-- note ' \"", Syntax::Comment},
                    {"y", Syntax::Identifier}}},
            {"block comments do not nest; unterminated runs to the end", "/* a /* b */ c /* open\nd",
                {{"/* a /* b */", Syntax::Comment}, {"c", Syntax::Identifier},
                    {"/* open\nd", Syntax::Comment}}},
            {"strings with doubled quotes and escapes", "'it''s' 'a\\'b' x",
                {{"'it''s'", Syntax::String}, {"'a\\'b'", Syntax::String}, {"x", Syntax::Identifier}}},
            {"quoted identifiers take the string colour", "\"Order Id\" `key`",
                {{"\"Order Id\"", Syntax::String}, {"`key`", Syntax::String}}},
            {"an unterminated string stops before its line feed", "'open\nselect",
                {{"'open", Syntax::String}, {"select", Syntax::Keyword}}},
            {"numbers", "1.5e-3 .5 0x1F 42",
                {{"1.5e-3", Syntax::Number}, {".5", Syntax::Number}, {"0x1F", Syntax::Number},
                    {"42", Syntax::Number}}},
            {"a hash is passed over; non-ASCII too", "# é @",
                {{"#", Syntax::Foreground}, {"é", Syntax::Foreground}, {"@", Syntax::Foreground}}},
        });
}

TEST(SqlScanner, ClampedPass)
{
    // A string straddling the clamp range is coloured only inside it.
    const QString text = "select 'abc' from t";
    // In "select 'abc' from t" the range {9, 6} covers units 9 to 14. The string spans units 7 to
    // 11, so it is coloured from "b" at 9 through its closing quote. "from" spans 13 to 16 and is
    // coloured only on "fr".
    const RecordingSink sink = highlightText(sqlMode(), text, TextRange {9, 6});
    // Unit 8, the "a" just before the range, stays uncoloured though it belongs to the string.
    EXPECT_EQ(sink.syntaxAt(8), Syntax::None);
    EXPECT_TRUE(
        hasColors(sink, text, {{TextRange {9, 3}, Syntax::String}, {TextRange {13, 2}, Syntax::Keyword}}));
    // Unit 15, the "o" of "from" just past the range, stays uncoloured as well.
    EXPECT_EQ(sink.syntaxAt(15), Syntax::None);
}

TEST(SqlScanner, PathologicalInputsFinish)
{
    // Less-than signs after words (each asks what follows its group), an
    // unterminated quote per line, and a last comment that never closes.
    QString text = QStringLiteral("f < ").repeated(4000);
    text
        += QStringLiteral("'x\n").repeated(2000) + QStringLiteral("/*") + QStringLiteral("-*").repeated(2000);
    const RecordingSink sink = highlightText(sqlMode(), text);
    EXPECT_EQ(sink.syntaxAt(0), Syntax::Identifier);
    EXPECT_EQ(sink.syntaxAt(text.size() - 1), Syntax::Comment);
}
