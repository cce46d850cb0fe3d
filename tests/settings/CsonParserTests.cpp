// Tables of CSON documents with the compact JSON the reader must give, and of
// broken documents with the exact message and position it must report.
#include <gtest/gtest.h>

#include "settings/CsonParser.h"

#include <string>

namespace
{

std::string toJSON(const std::string& cson)
{
    return tollvera::CSONParser(cson).parseDocument();
}

// The reader's failure text, or "no error: <json>" when it succeeded.
std::string failureOf(const std::string& cson)
{
    try {
        return "no error: " + toJSON(cson);
    } catch (const tollvera::ParserError& error) {
        return error.what();
    }
}

struct Case {
    std::string cson;
    std::string expected;
};

TEST(CsonParser, ConvertsDocumentsToCompactJSON)
{
    const Case cases[] = {
        // Scalars and keywords.
        {"42", "42"},
        {"-1.5e+3", "-1.5e+3"},
        {"true", "true"},
        {"false", "false"},
        {"null", "null"},
        {"none", "null"},
        {"None", "\"None\""},
        {"\"text\"", "\"text\""},
        {"bareWord", "\"bareWord\""},
        {"a-b.c/d_e$f9", "\"a-b.c/d_e$f9\""},
        {"$x", "\"$x\""},
        // Number runs are copied unchecked.
        {"1.2.3", "1.2.3"},
        {"-", "-"},
        {"1-2", "1-2"},
        {"[0x1F]", "[0,\"x1F\"]"},
        // Objects: optional commas, unquoted keys, order and repeats kept.
        {"{a: 1 b: 2}", "{\"a\":1,\"b\":2}"},
        {"{a: 1,, b: 2,}", "{\"a\":1,\"b\":2}"},
        {"{,}", "{}"},
        {"{}", "{}"},
        {"{a: 1, a: 2}", "{\"a\":1,\"a\":2}"},
        {"{\"quoted key\": x}", "{\"quoted key\":\"x\"}"},
        {"{a: {b: [1 {c: none}]}}", "{\"a\":{\"b\":[1,{\"c\":null}]}}"},
        // Arrays.
        {"[1,,2,]", "[1,2]"},
        {"[\n  1\n  2\n]", "[1,2]"},
        {"[]", "[]"},
        {"[[], {}]", "[[],{}]"},
        // The shorthand command.
        {"{moveCursor offset: -1}", "{\"#\":\"moveCursor\",\"offset\":-1}"},
        {"{copy}", "{\"#\":\"copy\"}"},
        {"{\"save\"}", "{\"#\":\"save\"}"},
        {"{42}", "{\"#\":42}"},
        {"{offset: 1 move}", "{\"offset\":1,\"#\":\"move\"}"},
        {"[{selectFromMarker} {copy} {deselect}]",
            "[{\"#\":\"selectFromMarker\"},{\"#\":\"copy\"},{\"#\":\"deselect\"}]"},
        // Comments.
        {"# only\n[1 # after a value\n 2 // another\n /* block */ 3]", "[1,2,3]"},
        {"[\"# not a comment\" \"// nor this\"]", "[\"# not a comment\",\"// nor this\"]"},
        {"/*/ still a comment */ 1", "1"},
        {"1 /* never closed", "1"},
        {"1 // to the end", "1"},
        // String escapes.
        {R"("\u00e9")", "\"\xC3\xA9\""},
        {R"("\uD83D\uDE00")", "\"\xF0\x9F\x98\x80\""},
        {R"("\u12")", "\"u12\""},
        {R"("\u12G4")", "\"u12G4\""},
        {R"("\q")", "\"q\""},
        {R"("\"\\\/\'")", R"("\"\\/'")"},
        {R"("\b\f\n\r\t")", R"("\u0008\u000c\n\r\t")"},
        {"\"two\nlines\"", "\"two\\nlines\""},
        {"\"a\\\nb\"", "\"a\\nb\""},
        {R"("\u0041\u4E2D")", "\"A\xE4\xB8\xAD\""},
        // A high surrogate not followed by a low one stands alone (three-byte form).
        {R"("\uD83Dx")", "\"\xED\xA0\xBDx\""},
        {R"("\uD83D\u0041")",
            "\"\xED\xA0\xBD"
            "A\""},
        {R"("\uDE00")", "\"\xED\xB8\x80\""},
        // Raw control bytes and bytes of 0x7F and above pass through or are escaped.
        {std::string("\"\x01\x1F\x7F\xC3\xA9\"", 7), "\"\\u0001\\u001f\x7F\xC3\xA9\""},
        // White space of every kind, bytes of 128 and above are not white space.
        {"\t\v\f\r\n 7", "7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf(c.cson), "no error: " + c.expected) << "input: " << c.cson;
}

TEST(CsonParser, ReportsFailuresWithLineAndByteColumn)
{
    const Case cases[] = {
        {"", "Expected value at 1:1"},
        {"\n", "Expected value at 2:1"},
        {"  # only a comment", "Expected value at 1:19"},
        {"a: 1", "Expected end of input at 1:2"},
        {"1 2", "Expected end of input at 1:3"},
        {"{a b}", "Only one shorthand command is allowed at 1:4"},
        {"{1 2}", "Unexpected object value at 1:4"},
        {"{true: 1}", "Unexpected object value at 1:6"},
        {"{a 1}", "Unexpected object value at 1:4"},
        {"{a:}", "Expected value at 1:4"},
        {"{: 1}", "Expected value at 1:2"},
        {"{]", "Expected value at 1:2"},
        {"{a: 1", "Expected '}' at 1:6"},
        {"[1 2", "Expected ']' at 1:5"},
        {"[1 }", "Expected value at 1:4"},
        {"[:]", "Expected value at 1:2"},
        {",", "Expected value at 1:1"},
        {"\"open", "Unterminated string at 1:6"},
        {"\"line\nbreak", "Unterminated string at 2:6"},
        {"\"ends in \\", "Unterminated string at 1:11"},
        {"[a;]", "Unexpected character ';' at 1:3"},
        {"'x'", "Unexpected character ''' at 1:1"},
        {"+1", "Unexpected character '+' at 1:1"},
        {".5", "Unexpected character '.' at 1:1"},
        {"{cmd+s: x}", "Unexpected character '+' at 1:5"},
        {"1 / 2", "Unexpected character '/' at 1:3"},
        {"=", "Unexpected character '=' at 1:1"},
        // A non-ASCII byte is quoted alone; columns count bytes.
        {"[\"\xC3\xA9\" \xC3\xA9]", "Unexpected character '\xC3' at 1:7"},
        // After 10 bytes on line 1, a token on line 2 behind two spaces is at 2:3.
        {"[123456789\n  ;]", "Unexpected character ';' at 2:3"},
        {"[\r\t;]", "Unexpected character ';' at 1:4"},
        {"/* a\nb */ {\n  x: 1\n  y: }", "Expected value at 4:6"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureOf(c.cson), c.expected) << "input: " << c.cson;
}

TEST(CsonParser, ParserErrorKeepsMessageAndPosition)
{
    try {
        toJSON("{\n\n\n  key:    ]}");
        FAIL() << "expected a ParserError";
    } catch (const tollvera::ParserError& error) {
        EXPECT_EQ(error.message(), "Expected value");
        EXPECT_EQ(error.line(), 4u);
        EXPECT_EQ(error.column(), 11u);
        EXPECT_STREQ(error.what(), "Expected value at 4:11");
    }
}

TEST(CsonParser, CapsNestingDepthInsteadOfOverflowingTheStack)
{
    const int limit = tollvera::CSONParser::kMaxNestingDepth;
    const std::string deepest = std::string(limit, '[') + std::string(limit, ']');
    EXPECT_EQ(toJSON(deepest), deepest);

    EXPECT_EQ(failureOf(std::string(limit + 1, '[')), "Nesting deeper than 512 levels at 1:513");
    EXPECT_EQ(failureOf("{a: " + std::string(limit, '{') + "}"), "Nesting deeper than 512 levels at 1:516");

    // Far beyond any stack: a million open brackets fail the same way.
    EXPECT_EQ(failureOf(std::string(1'000'000, '[')), "Nesting deeper than 512 levels at 1:513");
}

} // namespace
