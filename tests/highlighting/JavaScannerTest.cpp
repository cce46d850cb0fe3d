// The Java and Kotlin scanners: comments (nesting only in Kotlin), strings
// and text blocks, character literals, annotations, operators and the word
// classes with the pending class name (and Kotlin's pending function name).
#include "HighlightTestSupport.h"

#include "highlighting/scanners/JavaScanner.h"

using namespace hltest;

namespace
{

LanguageMode javaMode()
{
    // The listed types include String, but the cases below colour capitalised words by their
    // place, as ClassName or FunctionName, rather than by this list.
    return makeMode("java",
        {"public", "private", "static", "class", "interface", "enum", "record", "extends", "implements",
            "new", "return", "if", "void", "final", "this"},
        {"int", "boolean", "String"});
}

LanguageMode kotlinMode()
{
    return makeMode("kotlin",
        {"fun", "val", "var", "class", "object", "data", "interface", "is", "return", "if", "typealias"},
        {"Int", "String", "Unit"});
}

// Colours `text` whole and with a scan window from the second line on and a
// clamp on that line: inside the clamp both passes agree, outside it the
// windowed pass changes nothing.
void expectWindowedPassMatches(const LanguageMode& mode, const QString& text)
{
    // If the text had no '\n', indexOf would give -1 and lineStart would be 0. The texts passed in
    // all have at least two line breaks.
    const qsizetype lineStart = text.indexOf(u'\n') + 1;
    const qsizetype lineEnd = text.indexOf(u'\n', lineStart);
    const RecordingSink whole = highlightText(mode, text);
    // The argument order is the clamp (just the second line), then the scan window (the second
    // line to the end). The window therefore starts after whatever the first line left open.
    const RecordingSink windowed = highlightText(mode, text, TextRange {lineStart, lineEnd - lineStart},
        TextRange {lineStart, text.size() - lineStart});
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool inside = i >= lineStart && i < lineEnd;
        // Syntax::None means the windowed pass wrote nothing to that unit.
        ASSERT_EQ(windowed.syntaxAt(i), inside ? whole.syntaxAt(i) : Syntax::None) << "unit " << i;
    }
}

} // namespace

// javaStringLiteralEnd returns the index one past the literal. It stops at a line break in an
// ordinary string ("\"open\nx" gives 5, the break itself excluded), and at the text end when
// nothing closes. In the text-block case the backslash at unit 6 does not escape, so the quotes at
// 7 to 9 close the block and give 10. Six quotes form a text block that closes at 6, and "\"a\\"
// gives 3, the text length.
TEST(JavaScanner, StringEnds)
{
    const struct {
        const char* text;
        qsizetype end;
    } cases[] = {
        {"\"\" x", 2},
        {"\"a\\\"b\" x", 6},
        {"\"open\nx", 5},
        {"\"\"\"\na \\\"\"\" x", 10}, // no escapes inside a text block
        {"\"\"\"\"\"\" x", 6},
        {"\"\"\"\nopen", 8},
        {"\"a\\", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(javaStringLiteralEnd(QString::fromUtf8(c.text), 0), c.end) << c.text;
}

TEST(JavaScanner, CommentsLiteralsAndAnnotations)
{
    expectCases(javaMode(),
        {
            {"block comments do not nest", "/* a /* b */ c */ d",
                {{"/* a /* b */", Syntax::Comment}, {"c", Syntax::Identifier}, {"*/", 1, Syntax::Operator},
                    {"d", Syntax::Identifier}}},
            {"a text block over lines is one string", "s = \"\"\"\n  say \"hi\"\n  \"\"\"; x",
                {{"\"\"\"\n  say \"hi\"\n  \"\"\"", Syntax::String}, {";", Syntax::Punctuation},
                    {"x", Syntax::Identifier}}},
            {"empty string and six quotes", "\"\" + \"\"\"\"\"\" x",
                {{"\"\"", 0, Syntax::String}, {"+", Syntax::Operator}, {"\"\"\"\"\"\"", Syntax::String},
                    {"x", Syntax::Identifier}}},
            {"character literals; a quote with no close in reach stays uncoloured", "'\\'' 'a' 'ab x",
                {{"'\\''", Syntax::String}, {"'a'", Syntax::String}, {"'", 5, Syntax::Foreground},
                    {"ab", Syntax::Identifier}}},
            {"annotations, qualified and on an annotation type",
                "@Override @java.lang.Deprecated @interface Tag @ 1",
                {{"@Override", Syntax::Decorator}, {"@java.lang.Deprecated", Syntax::Decorator},
                    {"@interface", Syntax::Decorator}, {"Tag", Syntax::ClassName},
                    {"@", 3, Syntax::Decorator}, {"1", Syntax::Number}}},
            {"operators and numbers", "a >>>= 0x1F; f -> 1_000L; A::b",
                {{">>>=", Syntax::Operator}, {"0x1F", Syntax::Number}, {"->", Syntax::Operator},
                    {"1_000L", Syntax::Number}, {"::", Syntax::Operator}}},
        });
}

// The class keywords set a pending flag that colours the next plain word as ClassName. Per these
// cases, punctuation, operators and constants in between do not clear it, and a mode type such as
// int takes it and clears it.
TEST(JavaScanner, WordClasses)
{
    expectCases(javaMode(),
        {
            {"a class header", "public class Box<T> extends Base implements Comparable<Box<T>> {",
                {{"public", Syntax::Keyword}, {"class", Syntax::Keyword}, {"Box", Syntax::ClassName},
                    {"T", Syntax::Identifier}, {"extends", Syntax::Keyword}, {"Base", Syntax::ClassName},
                    {"Comparable", Syntax::ClassName}}},
            {"punctuation and operators keep the class flag", "enum (=; Color { RED, DARK_BLUE }",
                {{"Color", Syntax::ClassName}, {"RED", Syntax::Constant}, {"DARK_BLUE", Syntax::Constant}}},
            {"the flag takes a mode type and clears", "record int x",
                {{"int", Syntax::ClassName}, {"x", Syntax::Identifier}}},
            {"interface names; constants before the flag", "interface null Shape",
                {{"null", Syntax::Constant}, {"Shape", Syntax::ClassName}}},
            {"members, calls and constructors",
                "System.out.println(list.size); new Box<>(); run(1); if (x) {}",
                {{"System", Syntax::ClassName}, {"out", Syntax::PropertyName},
                    {"println", Syntax::MethodName}, {"list", Syntax::Identifier},
                    {"size", Syntax::PropertyName}, {"new", Syntax::Keyword}, {"Box", Syntax::FunctionName},
                    {"run", Syntax::FunctionName}, {"if", Syntax::Keyword}}},
            {"no function-name flag: a method declaration is a call", "void run() { return; }",
                {{"void", Syntax::Keyword}, {"run", Syntax::FunctionName}}},
        });
}

TEST(KotlinScanner, CommentsLiteralsAndOperators)
{
    expectCases(kotlinMode(),
        {
            {"block comments nest", "/* a /* b */ c */ d",
                {{"/* a /* b */ c */", Syntax::Comment}, {"d", Syntax::Identifier}}},
            {"string templates and raw strings stay strings", "\"a ${b} $c\" + \"\"\"\n$x\"\n\"\"\"",
                {{"\"a ${b} $c\"", Syntax::String}, {"\"\"\"\n$x\"\n\"\"\"", Syntax::String}}},
            {"safe calls and the elvis operator are two operators each", "a?.b() ?: c?.d",
                {{"?", 0, Syntax::Operator}, {".", 0, Syntax::Operator}, {"b", Syntax::MethodName},
                    {"?", 1, Syntax::Operator}, {":", Syntax::Operator}, {"d", Syntax::PropertyName}}},
            {"backticks are skipped and the word inside is any word", "`is` `my name`",
                {{"`", 0, Syntax::Foreground}, {"is", Syntax::Keyword}, {"`", 1, Syntax::Foreground},
                    {"my", Syntax::Identifier}}},
            {"annotations, characters and ranges", "@JvmStatic '\\n' 1..10",
                {{"@JvmStatic", Syntax::Decorator}, {"'\\n'", Syntax::String}, {"1.", Syntax::Number},
                    {".10", Syntax::Number}}},
        });
}

// "fun" sets a pending function-name flag. For an extension function the receiver String
// (occurrence 0) takes it, the word after the dot is a MethodName, and the return type String
// (occurrence 1) is a TypeName from the mode list.
TEST(KotlinScanner, WordClasses)
{
    expectCases(kotlinMode(),
        {
            {"an extension function: the receiver takes the function flag", "fun String.shout(): String = x",
                {{"fun", Syntax::Keyword}, {"String", 0, Syntax::FunctionName}, {"shout", Syntax::MethodName},
                    {"String", 1, Syntax::TypeName}}},
            {"a function name, then its parameters", "fun greet(name: String) = println(name)",
                {{"greet", Syntax::FunctionName}, {"name", 0, Syntax::Identifier},
                    {"String", Syntax::TypeName}, {"println", Syntax::FunctionName}}},
            {"declarations", "data class User(val id: Int); object Registry; typealias Id = Int",
                {{"data", Syntax::Keyword}, {"User", Syntax::ClassName}, {"val", Syntax::Keyword},
                    {"Registry", Syntax::ClassName}, {"Id", Syntax::ClassName},
                    {"Int", 1, Syntax::TypeName}}},
            {"the flags come first; a declaration keyword then takes over", "fun class Name",
                {{"class", Syntax::FunctionName}, {"Name", Syntax::ClassName}}},
            {"constants and capitals", "null TRUE MAX_SIZE Abc",
                {{"null", Syntax::Constant}, {"TRUE", Syntax::Constant}, {"MAX_SIZE", Syntax::Constant},
                    {"Abc", Syntax::ClassName}}},
        });
}

// Both texts leave a construct on the second line that the scan must settle from the window start:
// Java's string, char literal and line comment, and Kotlin's nested block comment.
TEST(JavaScanner, WindowedPassesMatchTheWholePassInsideTheClamp)
{
    expectWindowedPassMatches(
        javaMode(), "import a.b;\n@Test public void f() { String s = \"x\"; char c = 'y'; } // c\nint z;\n");
    expectWindowedPassMatches(
        kotlinMode(), "package p\nfun Int.twice(): Int = this * 2 /* c /* d */ */\nval z = 1\n");
}

TEST(JavaScanner, PathologicalInputsFinish)
{
    // Escaped character literals and quotes that never close, unclosed
    // angle groups before a call, then a text block and nested comments
    // that never close.
    QString text = QStringLiteral("'\\").repeated(3000) + u'\n';
    // Quotes with no close in reach stay plain, so each "'ab " is scanned again from the next
    // unit.
    text += QStringLiteral("'ab ").repeated(1000) + u'\n';
    text += QStringLiteral("f<").repeated(2000) + u'(' + u'\n';
    // Each backslash escapes the quote after it. The string only ends at the line break, which
    // stays outside the block comments that follow.
    text += QStringLiteral("\"\\").repeated(1000) + QStringLiteral(" \n");
    // blockStart marks where the comment openers begin. The later insertion goes exactly there.
    const qsizetype blockStart = text.size();
    text += QStringLiteral("/*a").repeated(3000);
    const RecordingSink java = highlightText(javaMode(), text);
    EXPECT_EQ(java.syntaxAt(text.size() - 1), Syntax::Comment);
    const RecordingSink kotlin = highlightText(kotlinMode(), text);
    EXPECT_EQ(kotlin.syntaxAt(text.size() - 1), Syntax::Comment);
    // Four quotes open a text block (three quotes) followed by one quote inside it. Nothing after
    // closes the block, so the comment openers become string text and the last unit is String.
    text.insert(blockStart, QStringLiteral("\"\"\"\""));
    EXPECT_EQ(highlightText(javaMode(), text).syntaxAt(text.size() - 1), Syntax::String);
}
