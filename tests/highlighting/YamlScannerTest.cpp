// The YAML scanner.
#include "HighlightTestSupport.h"

using namespace hltest;

namespace
{

// Checks the YAML scanner's colours through expectCases over texts in a mode from yamlMode, then
// feeds it an input built to be slow. The cases cover keys, constants, strings, numbers, document
// markers, block scalar indicators, comments, anchors, aliases and tags. Each case lists tokens
// with the Syntax they must get. A number in an entry picks that occurrence of its substring from
// zero.
LanguageMode yamlMode()
{
    // The scanner reads no lists: a keyword here colours nothing.
    return makeMode("yaml", {"plain"});
}

} // namespace

// A key is a word directly followed by ":", dots and hyphens included. "spaced : x" has a blank
// first and stays an identifier, its colon, the third in the text, still punctuation. The same
// rule makes "http" in a URL a key. The constants match whole words in any letter case, so
// "yesterday" is no "yes". An unterminated quote stops at its line's end, which leaves "b" on the
// next line a key.
TEST(YamlScanner, KeysAndValues)
{
    expectCases(yamlMode(),
        {
            {"keys, also with dots and hyphens; a space before the colon makes no key",
                "name: plain\nserver.max-conn: 3\nspaced : x",
                {{"name", Syntax::PropertyName}, {":", Syntax::Punctuation}, {"plain", Syntax::Identifier},
                    {"server.max-conn", Syntax::PropertyName}, {"3", Syntax::Number},
                    {"spaced", Syntax::Identifier}, {":", 2, Syntax::Punctuation}}},
            {"the word before a colon in a URL looks like a key", "url: http://example.org/a",
                {{"http", Syntax::PropertyName}, {"//", Syntax::Foreground},
                    {"example.org", Syntax::Identifier}, {"/", 2, Syntax::Foreground}}},
            {"constants in any letter case", "[yes, No, ON, off, null, true, TRUE, yesterday]",
                {{"yes", Syntax::Constant}, {"No", Syntax::Constant}, {"ON", Syntax::Constant},
                    {"off", Syntax::Constant}, {"null", Syntax::Constant}, {"true", Syntax::Constant},
                    {"TRUE", Syntax::Constant}, {"yesterday", Syntax::Identifier}, {"[", Syntax::Punctuation},
                    {",", Syntax::Punctuation}}},
            {"strings with escapes; an unterminated one stops at its line's end",
                "a: \"x\\\"y\" 'it' \"open\nb: 1",
                {{"\"x\\\"y\"", Syntax::String}, {"'it'", Syntax::String}, {"\"open", Syntax::String},
                    {"b", Syntax::PropertyName}}},
            {"numbers", "- 1.5e3\n- .5\n- -2",
                {{"1.5e3", Syntax::Number}, {".5", Syntax::Number}, {"2", Syntax::Number},
                    {"-", 2, Syntax::Punctuation}}},
        });
}

// "text: here" inside the "|" block scalar is still coloured as a key. A "#" at a line's start or
// after a blank opens a comment, but glued to "a" in "a#b", the third hash, it stays plain. An
// anchor, alias or tag needs a name right after its mark: before a digit, a blank or the end it
// stays plain foreground, and a hyphen ends the name.
TEST(YamlScanner, StructureCommentsAndDecorators)
{
    expectCases(yamlMode(),
        {
            {"a document marker and block scalar indicators", "---\nkey: |\n  text: here\nk: >-",
                {{"---", Syntax::Punctuation}, {"|", Syntax::Punctuation}, {"text", Syntax::PropertyName},
                    {">-", Syntax::Punctuation}}},
            {"comments only where a word can begin", "# top\nk: v # note\nurl: a#b",
                {{"# top", Syntax::Comment}, {"# note", Syntax::Comment}, {"#", 2, Syntax::Foreground},
                    {"b", Syntax::Identifier}}},
            {"anchors, aliases, local and standard tags",
                "base: &anchor_1 {a: 1}\nuse: *anchor_1\nt: !local x\nu: !!str 5",
                {{"&anchor_1", Syntax::Decorator}, {"*anchor_1", Syntax::Decorator},
                    {"!local", Syntax::Decorator}, {"!!str", Syntax::Decorator}, {"{", Syntax::Punctuation},
                    {"5", Syntax::Number}}},
            {"a hyphen ends a decorator name", "&my-anchor",
                {{"&my", Syntax::Decorator}, {"-", Syntax::Punctuation}, {"anchor", Syntax::Identifier}}},
            {"before a digit or a blank there is no decorator", "&1 * x !",
                {{"&", Syntax::Foreground}, {"1", Syntax::Number}, {"*", Syntax::Foreground},
                    {"!", Syntax::Foreground}}},
        });
}

TEST(YamlScanner, PathologicalInputsFinish)
{
    // Tag and alias openers with no names, hashes glued to words, unterminated
    // quotes on every line, and a last quote that never closes.
    QString text = QStringLiteral("!!*&").repeated(2000) + QStringLiteral("a#").repeated(2000)
        + QStringLiteral("\"x\n").repeated(1500) + QStringLiteral("'") + QStringLiteral("k: ").repeated(1000);
    // The last unit lies in the single-quoted string opened near the end, which no quote or line
    // end follows.
    const RecordingSink sink = highlightText(yamlMode(), text);
    EXPECT_EQ(sink.syntaxAt(text.size() - 1), Syntax::String);
}
