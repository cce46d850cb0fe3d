// The whole-text colour pass scanned in windows gives every unit the colour
// the pass over the assembled text gives it: windows that begin inside a
// comment or string, tokens longer than a window, one long line.
#include "highlighting/HighlightTestSupport.h"

#include "highlighting/LexicalHighlighter.h"
#include "highlighting/PassCancellation.h"
#include "text/BlockColorPass.h"
#include "text/TextBlocks.h"

#include <gtest/gtest.h>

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
constexpr BlockColorPassLimits kSmallWindows {512, 128, 16, 48};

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

TEST(BlockColorPassTest, ACancelledPassStops)
{
    const LexicalHighlighter pass(distinctTheme(), makeMode("cpp"));
    const TextBlocks blocks = editedBlocks(repeated(QStringLiteral("int x = 1; // c\n"), 400));
    const std::atomic<bool> cancelled {true};
    EXPECT_THROW(colorRunsOfBlocks(pass, blocks, &cancelled, kSmallWindows), ColorPassCancelled);
}
