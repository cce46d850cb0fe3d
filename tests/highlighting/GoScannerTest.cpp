// The Go scanner: comments, interpreted and raw strings, runes, operators,
// and the word classes with a pending function name that waits for the word
// before "(".
#include "HighlightTestSupport.h"

using namespace hltest;

namespace
{

// "nil", "iota" and "true" are not keywords here yet are expected as Constant. "error" is in the
// type set, so it is a TypeName.
LanguageMode goMode()
{
    return makeMode("go",
        {"func", "type", "struct", "interface", "return", "if", "for", "range", "var", "package", "import",
            "go", "defer", "chan", "map"},
        {"int", "string", "error", "bool"});
}

} // namespace

TEST(GoScanner, CommentsStringsAndRunes)
{
    expectCases(goMode(),
        {
            {"block comments do not nest", "/* a /* b */ c */",
                {{"/* a /* b */", Syntax::Comment}, {"c", Syntax::Identifier}, {"*/", 1, Syntax::Operator}}},
            {"an unterminated interpreted string ends before its LF", "s := \"a\\\"b\nx",
                {{"\"a\\\"b", Syntax::String}, {"x", Syntax::Identifier}}},
            {"a raw string over lines holds backslashes and quotes", "`a\\n \"q\"\nb` x",
                {{"`a\\n \"q\"\nb`", Syntax::String}, {"x", Syntax::Identifier}}},
            {"an unterminated raw string runs to the end", "x := `open\ny", {{"`open\ny", Syntax::String}}},
            {"runes with escapes; a lone quote stays uncoloured", "'\\'' '\\U0001F600' 'a' 'xy",
                {{"'\\''", Syntax::String}, {"'\\U0001F600'", Syntax::String}, {"'a'", Syntax::String},
                    {"'", 7, Syntax::Foreground}, {"xy", Syntax::Identifier}}},
            {"single operator tokens", "v := <-ch; m &^= 1; f(xs...)",
                {{":=", Syntax::Operator}, {"<-", Syntax::Operator}, {"&^=", Syntax::Operator},
                    {"...", Syntax::Operator}}},
            {"numbers", "0x1p-2 1_000 .5 0o17 3i",
                {{"0x1p", Syntax::Number}, {"1_000", Syntax::Number}, {".5", Syntax::Number},
                    {"0o17", Syntax::Number}, {"3i", Syntax::Number}}},
        });
}

TEST(GoScanner, WordClasses)
{
    // In the method header the receiver "s" stays an Identifier, and the function name goes to
    // "Handle", the word before the second "(". "Server" and "Writer" become class names by their
    // capitals. In "func(a int)" the flag outlives the "(" right after "func", so "Run" after "."
    // is a FunctionName, not a MethodName.
    expectCases(goMode(),
        {
            {"a method header keeps the receiver's colours", "func (s *Server) Handle(w Writer) error {",
                {{"func", Syntax::Keyword}, {"s", 0, Syntax::Identifier}, {"*", Syntax::Operator},
                    {"Server", Syntax::ClassName}, {"Handle", Syntax::FunctionName},
                    {"w", Syntax::Identifier}, {"Writer", Syntax::ClassName}, {"error", Syntax::TypeName}}},
            {"type names, whatever follows", "type Point struct {}; type Shape interface {}",
                {{"Point", Syntax::ClassName}, {"struct", Syntax::Keyword}, {"Shape", Syntax::ClassName},
                    {"interface", Syntax::Keyword}}},
            {"a function literal keeps the flag for the next word before (", "f := func(a int) { a.Run() }",
                {{"a", 0, Syntax::Identifier}, {"int", Syntax::TypeName}, {"Run", Syntax::FunctionName}}},
            {"constants in any case", "nil NIL iota true",
                {{"nil", Syntax::Constant}, {"NIL", Syntax::Constant}, {"iota", Syntax::Constant},
                    {"true", Syntax::Constant}}},
            {"members, calls and capitals", "fmt.Println(x.y); len(s); MAX_N Abc",
                {{"fmt", Syntax::Identifier}, {"Println", Syntax::MethodName}, {"y", Syntax::PropertyName},
                    {"len", Syntax::FunctionName}, {"MAX_N", Syntax::Constant}, {"Abc", Syntax::ClassName}}},
            // "Type" is looked up lower-cased: a keyword that declares, so
            // the next word takes the class name even though it is "func".
            {"non-ASCII ends a word; a word of two sets in capitals; a keyword at the very end",
                "\u00FCber(x) Type func() chan",
                {{"\u00FC", Syntax::Foreground}, {"ber", Syntax::FunctionName}, {"Type", Syntax::Keyword},
                    {"func", Syntax::ClassName}, {"chan", Syntax::Keyword}}},
            {"an unterminated raw string at the very end", "s := `a\n\u00E9",
                {{"`a\n\u00E9", Syntax::String}}},
        });
}

TEST(GoScanner, WindowedPassMatchesTheWholePassInsideTheClamp)
{
    const QString text = "package main\nfunc (r *R) Do(s string) { x := `raw` + \"s\" } // c\nvar z = 'a'\n";
    const qsizetype lineStart = text.indexOf(u'\n') + 1;
    const qsizetype lineEnd = text.indexOf(u'\n', lineStart);
    // Unlike the CSS test, the reference is the whole-text pass at the same indices: a scan
    // starting at this line start must give the line the same colours.
    const RecordingSink whole = highlightText(goMode(), text);
    const RecordingSink windowed = highlightText(goMode(), text, TextRange {lineStart, lineEnd - lineStart},
        TextRange {lineStart, text.size() - lineStart});
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool inside = i >= lineStart && i < lineEnd;
        // Outside the clamp no unit is written, so each must stay None.
        ASSERT_EQ(windowed.syntaxAt(i), inside ? whole.syntaxAt(i) : Syntax::None) << "unit " << i;
    }
}

TEST(GoScanner, PathologicalInputsFinish)
{
    // Runes that never close, comparisons that look like unclosed angle
    // groups before a call, and a raw string that never closes.
    QString text = QStringLiteral("'\\").repeated(3000) + u'\n';
    // Each "a<" could look ahead for the single "(" at the line's end; the pass must still finish.
    text += QStringLiteral("a<").repeated(3000) + u'(' + u'\n';
    // 1000 "func " in a row, with no word before "(" to take the function name.
    text += QStringLiteral("func ").repeated(1000) + u'\n';
    text += u'`' + QStringLiteral("/*\\").repeated(2000);
    const RecordingSink sink = highlightText(goMode(), text);
    EXPECT_EQ(sink.syntaxAt(text.size() - 1), Syntax::String);
}
