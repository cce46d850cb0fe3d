// The whole-text colour pass scanned in windows gives every unit the colour
// the pass over the assembled text gives it: windows that begin inside a
// comment or string, tokens longer than a window, one long line.
#include "highlighting/HighlightTestSupport.h"

#include "highlighting/LexicalHighlighter.h"
#include "highlighting/PassCancellation.h"
#include "text/BlockColorPass.h"
#include "text/ScatteredEdits.h"
#include "text/TextBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace
{

using hltest::distinctTheme;
using hltest::makeMode;

// One colour per unit (invalid where no token is).
QList<QColor> unitColors(const ColorRuns& runs)
{
    QList<QColor> colors;
    for (ColorRuns::Reader reader(runs); !reader.atEnd(); reader.next()) {
        const QColor color = reader.color() == 0 ? QColor() : runs.palette()[reader.color() - 1];
        for (qsizetype i = reader.start(); i < reader.end(); ++i)
            colors.append(color);
    }
    return colors;
}

// The text in blocks that are no longer the one string it was read as, as
// after an edit (a text of more than two blocks).
TextBlocks editedBlocks(const QString& text)
{
    const qsizetype half = text.size() / 2;
    TextBlocks blocks(text.left(half));
    blocks.replace(half, 0, QStringView(text).sliced(half));
    return blocks;
}

QString repeated(const QString& piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Small windows, so that texts of a few thousand units cross many of them.
constexpr BlockColorPassLimits kSmallWindows {512, 128, 16, 48, 40};

struct Case {
    const char* name;
    const char* mode;
    QString text;
};

} // namespace

TEST(BlockColorPassTest, WindowsColourEveryUnitAsTheAssembledTextDoes)
{
    const QString cpp
        = QStringLiteral("#include <vector>\n// line comment \"x\"\nint main() {\n"
                         "    const char* s = \"str\\\"ing\"; /* block */ return 0x1F;\n"
                         "    auto r = R\"(raw\n)\"; char c = '\\''; \xF0\x9F\x98\x80 x = y < z;\n}\n");
    const QString longComment
        = QStringLiteral("/*") + repeated(QStringLiteral("comment text "), 200) + QStringLiteral("*/\n");
    const QString minified
        = repeated(QStringLiteral("var a=\"s\\\"t\",b=/re[/]x/g,c=a+b;function f(x){return x*2}"
                                  "/*c*/let t=`tpl ${a}`;"),
            500);
    const QString python = repeated(QStringLiteral("def f(x):\n    return 'a' + x  # note\n"), 600)
        + QStringLiteral("s = \"\"\"") + repeated(QStringLiteral("long string line\n"), 200)
        + QStringLiteral("\"\"\"\n") + repeated(QStringLiteral("print(1)\n"), 2000);
    const QString html
        = repeated(QStringLiteral("<div class=\"a\" id='b'>text &amp; more</div>\n<!-- c -->\n"), 600)
        + QStringLiteral("<p\n  title=\"x\"\n  data-y=\"z\">p</p>\n");
    const Case cases[] = {
        {"short tokens on many lines", "cpp", repeated(cpp, 250)},
        {"a comment longer than a window", "cpp", repeated(cpp, 120) + longComment + repeated(cpp, 120)},
        {"an unclosed comment at the top", "cpp", QStringLiteral("/*\n") + repeated(cpp, 250)},
        {"one long line", "javascript", minified},
        {"a string longer than a window", "python", python},
        {"markup", "html", html},
        {"links in plain text", "text",
            repeated(QStringLiteral("see https://example.com/a?b=c and more words here "), 900)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LexicalHighlighter pass(distinctTheme(),
            QLatin1String(c.mode) == QLatin1String("text") ? LanguageMode::plainText() : makeMode(c.mode));
        const TextBlocks blocks = editedBlocks(c.text);
        ASSERT_GT(c.text.size(), 2 * TextBlocks::kTargetBlock);
        ASSERT_FALSE(blocks.isOneString());
        ASSERT_GT(blocks.size(), 4 * kSmallWindows.windowUnits);
        const QList<QColor> expected = unitColors(pass.colorRuns(c.text));
        // Edited blocks, and the one string a file is read as, whose windows
        // are scanned in place.
        for (const TextBlocks& text : {blocks, TextBlocks(c.text)}) {
            const QList<QColor> windowed = unitColors(colorRunsOfBlocks(pass, text, nullptr, kSmallWindows));
            ASSERT_EQ(windowed.size(), c.text.size());
            for (qsizetype i = 0; i < c.text.size(); ++i)
                ASSERT_EQ(windowed[i], expected[i]) << "unit " << i << " of " << c.text.size();
        }
    }
}

namespace
{

// The text in blocks of a few units each (never splitting a surrogate
// pair), so that a long token is read across block edges everywhere: in
// "*/", after a backslash, between a pair's halves.
TextBlocks inSmallBlocks(const QString& text)
{
    static constexpr qsizetype kSizes[] = {5, 7, 11, 13, 17};
    QList<QString> pieces;
    for (qsizetype at = 0, i = 0; at < text.size(); ++i) {
        qsizetype end = std::min(text.size(), at + kSizes[i % std::size(kSizes)]);
        if (end < text.size() && text[end].isLowSurrogate())
            ++end;
        pieces.append(text.mid(at, end - at));
        at = end;
    }
    return TextBlocks(pieces);
}

} // namespace

// Comments and strings longer than a window, at the top and in the middle of
// one line, with windows of every size over a stretch, so that window edges
// fall inside the token's opening, an escape, a surrogate pair and on token
// boundaries: each unit takes the colour of one pass over the whole text
// (a look-ahead into the token included), and no window is assembled from
// more than a few windows' units (more where long tokens come in a row).
TEST(BlockColorPassTest, LongTokensCutByWindowsColourAsOnePassDoes)
{
    const QString smile = QStringLiteral("\xF0\x9F\x98\x80");
    const QString code = QStringLiteral("var a=\"s\\\"t\",b=c/d*e;function f(x){return x*2}");
    const QString escapes = repeated("a\\\"b " + smile + " *\\\\", 250);
    const Case cases[] = {
        {"comment at the top, closed", "javascript", "/*" + repeated(code, 60) + "*/" + repeated(code, 20)},
        {"comment at the top, never closed", "javascript", "/*" + repeated(code + smile, 60)},
        {"comments end to end", "javascript", "/*a*//*" + repeated(code, 60) + "*/x" + repeated(code, 10)},
        {"line comment", "javascript", "// " + repeated(code, 60) + "\n" + repeated(code, 20)},
        {"string in the middle", "javascript",
            repeated(code, 10) + "\"" + escapes + "\"" + repeated(code, 10)},
        {"template literal", "javascript",
            "`" + repeated(QStringLiteral("tpl\n${x} \\` "), 250) + "`" + repeated(code, 10)},
        {"string before a colon", "json",
            "[\"" + escapes + "\",1,{\"" + escapes + "\": null}," + repeated(QStringLiteral("1,"), 300)
                + "2]"},
        {"hash comment", "cson", "# " + repeated(code, 60) + "\n" + repeated(QStringLiteral("a: 1\n"), 200)},
        {"nested comment", "rust",
            "/* /* */ " + repeated(code, 60) + " /* x */ */ " + repeated(QStringLiteral("fn f() {}\n"), 200)},
        {"css comment", "css",
            "/*" + repeated(code, 60) + "*/" + repeated(QStringLiteral("a { color: red }"), 100)},
        {"dash comment", "sql",
            "-- " + repeated(code, 60) + "\n" + repeated(QStringLiteral("select 1;"), 200)},
        {"python comment", "python",
            "# " + repeated(code, 60) + "\n" + repeated(QStringLiteral("print(1)\n"), 200)},
        {"angle group over a long comment", "cpp",
            "f</*" + repeated(code, 60) + "*/x>(1);" + repeated(QStringLiteral("int x = 1;"), 200)},
        {"character literal", "cpp", "'" + escapes + "';" + repeated(QStringLiteral("int x = 1;"), 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LexicalHighlighter pass(distinctTheme(), makeMode(c.mode));
        const QList<QColor> expected = unitColors(pass.colorRuns(c.text));
        for (const TextBlocks& text : {inSmallBlocks(c.text), TextBlocks(c.text)}) {
            for (qsizetype window = 300; window < 316; ++window) {
                const BlockColorPassLimits limits {window, 96, 16, 48, 1100};
                BlockColorPass colours(pass, text, nullptr, limits);
                const QList<QColor> windowed = unitColors(colorRunsRead(colours));
                ASSERT_EQ(windowed.size(), expected.size()) << "windows of " << window;
                const auto differs = std::mismatch(windowed.begin(), windowed.end(), expected.begin());
                ASSERT_TRUE(differs.first == windowed.end())
                    << "windows of " << window << ": unit " << (differs.first - windowed.begin());
                ASSERT_LE(
                    colours.largestAssembly(), 4 * window + 3 * limits.overlapUnits + limits.keptInsideUnits)
                    << "windows of " << window;
            }
        }
    }
}

// A long line that "/*" at its top made one comment is one run, read in
// windows: no string of more than about a window is assembled, however
// many blocks the line is in.
TEST(BlockColorPassTest, ALineCommentedOutIsOneRunScannedInWindows)
{
    const LexicalHighlighter pass(distinctTheme(), makeMode("javascript"));
    const QString text
        = "/*" + repeated(QStringLiteral("var a=\"s\\\"t\",b=c/d*e;function f(x){return x*2}"), 4000);
    const BlockColorPassLimits limits {4096, 1024, 64, 256};
    const TextBlocks blocks = editedBlocks(text);
    BlockColorPass colours(pass, blocks, nullptr, limits);
    ASSERT_FALSE(colours.atEnd());
    EXPECT_EQ(colours.start(), 0);
    EXPECT_EQ(colours.end(), text.size());
    EXPECT_EQ(colours.palette().value(colours.color() - 1), distinctTheme().comment);
    colours.next();
    EXPECT_TRUE(colours.atEnd());
    EXPECT_LE(
        colours.largestAssembly(), limits.windowUnits + 3 * limits.overlapUnits + limits.keptInsideUnits);
}

TEST(BlockColorPassTest, ACancelledPassStops)
{
    const LexicalHighlighter pass(distinctTheme(), makeMode("cpp"));
    const TextBlocks blocks = editedBlocks(repeated(QStringLiteral("int x = 1; // c\n"), 400));
    const std::atomic<bool> cancelled {true};
    EXPECT_THROW(colorRunsOfBlocks(pass, blocks, &cancelled, kSmallWindows), ColorPassCancelled);
}

// A text made by scattered edits is in blocks of a few hundred units, so no
// window lies in one buffer and each is assembled: all in one buffer, not a
// fresh one per window, and coloured as the assembled text is.
TEST(BlockColorPassTest, WindowsOfATextInShortBlocksShareOneAssembly)
{
    const LexicalHighlighter pass(distinctTheme(), makeMode("cpp", {"const"}));
    const QString line = QStringLiteral("const int a = \"s\"; /* c */ // ") + QString(200, u'w') + u'\n';
    const QString before = repeated(line, 100);
    ScatteredEdits edits;
    for (qsizetype at = before.indexOf(u"const"); at >= 0; at = before.indexOf(u"const", at + 5))
        edits.append(at, 5, u"CONST");
    const TextBlocks blocks = TextBlocks(before).edited(edits);
    QString after = before;
    after.replace(QStringLiteral("const"), QStringLiteral("CONST"));
    ASSERT_TRUE(blocks.equals(after));
    ASSERT_GT(blocks.blockCount(), 100);

    BlockColorPass colours(pass, blocks, nullptr, kSmallWindows);
    const ColorRuns runs = colorRunsRead(colours);
    EXPECT_EQ(unitColors(runs), unitColors(pass.colorRuns(after)));
    ASSERT_GT(colours.largestAssembly(), 0);
    EXPECT_EQ(colours.assemblyBufferCount(), 1);
}
