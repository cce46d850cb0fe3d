// The end of a long comment or string read in pieces is where the language's
// scanner ends the token, wherever the pieces are cut: inside "*/", after a
// backslash, between a surrogate pair's halves, at the closing unit.
#include "highlighting/HighlightTestSupport.h"

#include "highlighting/LexicalHighlighter.h"
#include "highlighting/LongTokenEnd.h"

#include <gtest/gtest.h>

namespace
{

using hltest::distinctTheme;
using hltest::makeMode;

struct Case {
    const char* mode;
    QString token; // from its opening to past its end
};

// Where the scanner ends the token at the text's start.
qsizetype scannerEnd(const LexicalHighlighter& pass, const QString& text)
{
    const ColorRuns runs = pass.colorRuns(text);
    ColorRuns::Reader reader(runs);
    return reader.end();
}

// The end LongTokenEnd finds reading `text` past the opening in pieces cut
// at `cuts` (ascending positions), or the text's end.
std::optional<qsizetype> endInPieces(
    const LexicalHighlighter& pass, const QString& text, const std::vector<qsizetype>& cuts)
{
    std::optional<LongTokenEnd> token = LongTokenEnd::opening(pass, QStringView(text).first(2), [&] {
        const ColorRuns runs = pass.colorRuns(text);
        return runs.palette()[ColorRuns::Reader(runs).color() - 1];
    }());
    if (!token)
        return std::nullopt;
    qsizetype from = token->headLength();
    std::vector<qsizetype> edges = cuts;
    edges.push_back(text.size());
    for (const qsizetype edge : edges) {
        if (edge <= from)
            continue;
        if (token->read(QStringView(text).sliced(from, edge - from), from))
            return token->end();
        from = edge;
    }
    token->textEnded(text.size());
    return token->end();
}

} // namespace

TEST(LongTokenEndTest, FindsTheScannersEndWherePiecesAreCut)
{
    const QString smile = QStringLiteral("\xF0\x9F\x98\x80");
    const Case cases[] = {
        {"cpp", "/* a * b / c ** d " + smile + " **/ x"},
        {"cpp", QStringLiteral("/*/ x */ y")},
        {"cpp", QStringLiteral("/* never closed *")},
        {"cpp", QStringLiteral("// to the line's end \\\nx")},
        {"cpp", QStringLiteral("'a\\'b' x")},
        {"javascript", "\"a \\\" b \\\\\" " + smile + " x"},
        {"javascript", QStringLiteral("\"unterminated \\\" \nx")},
        {"javascript", QStringLiteral("\"escaped line break \\\n still\" x")},
        {"javascript", QStringLiteral("`template\nover ${lines} \\` still` x")},
        {"javascript", QStringLiteral("// comment\r\nx")},
        {"json", QStringLiteral("\"value \\\\\\\" still\", 1")},
        {"cson", QStringLiteral("# comment\nx")},
        {"rust", QStringLiteral("/* outer /* inner */ still /*/ deeper */ */ out */ x")},
        {"kotlin", QStringLiteral("/* a **/ b */ x")},
        {"sql", QStringLiteral("-- comment\nselect")},
        {"css", QStringLiteral("'quoted \\' still' x")},
        {"python", QStringLiteral("# comment\rx")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + ": " + c.token.toStdString());
        const LexicalHighlighter pass(distinctTheme(), makeMode(c.mode));
        const qsizetype expected = scannerEnd(pass, c.token);
        // One piece, two pieces cut at every position, and a unit a piece.
        ASSERT_EQ(endInPieces(pass, c.token, {}), expected);
        for (qsizetype cut = 1; cut < c.token.size(); ++cut)
            ASSERT_EQ(endInPieces(pass, c.token, {cut}), expected) << "cut at " << cut;
        std::vector<qsizetype> everyUnit;
        for (qsizetype cut = 1; cut < c.token.size(); ++cut)
            everyUnit.push_back(cut);
        ASSERT_EQ(endInPieces(pass, c.token, everyUnit), expected);
    }
}

TEST(LongTokenEndTest, KnowsOnlyTheTokensItsLanguageHas)
{
    const EditorTheme theme = distinctTheme();
    const struct {
        const char* mode;
        const char* head;
        const QColor* color;
    } unknown[] = {
        {"json", "/*", &theme.comment}, // JSON has no comments
        {"css", "//", &theme.comment},
        {"cpp", "/*", &theme.string}, // coloured otherwise: not a comment
        {"python", "\"\"", &theme.string}, // prefixes and triple quotes
        {"html", "<!", &theme.comment},
        {"cpp", "#i", &theme.preprocessor},
    };
    for (const auto& c : unknown) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.head);
        const LexicalHighlighter pass(theme, makeMode(c.mode));
        EXPECT_FALSE(LongTokenEnd::opening(pass, QString::fromLatin1(c.head), *c.color));
    }
}
