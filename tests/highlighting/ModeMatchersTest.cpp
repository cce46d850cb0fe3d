// The hand-written string and block-comment matchers of the mode colouring
// find what their regular expressions find, without the expressions'
// exponential backtracking.
#include "highlighting/ModeMatchers.h"

#include <QList>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace
{

using Matches = QList<std::pair<qsizetype, qsizetype>>;

// The expressions the matchers stand for, as the engine runs them.
Matches regexMatches(const QString& pattern, const QString& text)
{
    Matches matches;
    // "(*ANY)" makes PCRE2 treat every Unicode line break as a newline. The dot in an escape pair
    // then refuses CR, VT and U+2028 too, and the matchers must agree.
    const QRegularExpression expression(
        QStringLiteral("(*ANY)") + pattern, QRegularExpression::UseUnicodePropertiesOption);
    EXPECT_TRUE(expression.isValid()) << pattern.toStdString();
    auto iterator = expression.globalMatch(text);
    while (iterator.hasNext()) {
        const auto match = iterator.next();
        // Empty matches are dropped. The empty-delimiter pattern would otherwise report one at
        // each line feed and at the end.
        if (match.capturedLength() > 0)
            matches.append({match.capturedStart(), match.capturedEnd()});
    }
    return matches;
}

QString stringPattern(const QString& delimiter)
{
    // No line feed in this class, so backtick strings may span lines.
    if (delimiter == QLatin1String("`"))
        return QStringLiteral("`(?:\\\\.|[^`])*`");
    const QString escaped = QRegularExpression::escape(delimiter);
    // The escaped delimiter also goes inside the negated class. So for "ab" the body excludes each
    // of "a" and "b", and a line feed ends the string.
    return escaped + QStringLiteral("(?:\\\\.|[^") + escaped + QStringLiteral("\\n])*") + escaped;
}

Matches stringMatches(const QString& delimiter, const QString& text)
{
    Matches matches;
    forEachModeString(text, delimiter, [&](qsizetype start, qsizetype end) { matches.append({start, end}); });
    return matches;
}

Matches commentMatches(const QString& open, const QString& close, const QString& text)
{
    Matches matches;
    forEachBlockComment(text, open, close, [&](qsizetype start, qsizetype end) {
        matches.append({start, end});
    });
    return matches;
}

QString randomText(QRandomGenerator& random, const QString& alphabet, int length)
{
    QString text;
    for (int i = 0; i < length; ++i)
        text += alphabet[random.bounded(int(alphabet.size()))];
    return text;
}

} // namespace

TEST(ModeMatchers, StringsMatchTheirExpressions)
{
    // A fixed seed gives the same texts each run, so failures reproduce.
    QRandomGenerator random(5);
    // Covers every tested delimiter's characters, backslashes and several line-break units.
    const QString alphabet = QStringLiteral("\"\"'`\\\\\\ab|\n\r\x0B\x2028");
    for (const QString& delimiter : {QString("\""), QString("'"), QString("`"), QString("\"\"\""),
             QString("ab"), QString("|"), QString("\\"), QString()}) {
        for (int round = 0; round < 400; ++round) {
            // Short texts: the expressions are exponential in the number of
            // backslashes of a string that does not close.
            const QString text = randomText(random, alphabet, random.bounded(24));
            // The empty delimiter's expression is the escape-aware body alone, running to a line
            // feed.
            const Matches expected = delimiter.isEmpty()
                ? regexMatches(QStringLiteral("(?:\\\\.|[^\\n])*"), text)
                : regexMatches(stringPattern(delimiter), text);
            ASSERT_EQ(stringMatches(delimiter, text), expected)
                << "delimiter " << delimiter.toStdString() << " text " << text.toStdString();
        }
    }
}

TEST(ModeMatchers, BlockCommentsMatchTheirExpression)
{
    QRandomGenerator random(9);
    const QString alphabet = QStringLiteral("/*#|x\n");
    // The lazy "(?s:.*?)" sets the expected result for odd pairs; an empty closer ends a comment
    // right after its opener.
    const std::pair<QString, QString> pairs[]
        = {{"/*", "*/"}, {"#|", "|#"}, {"/", "/"}, {"", "*/"}, {"/*", ""}, {"**", "*"}};
    for (const auto& [open, close] : pairs) {
        for (int round = 0; round < 300; ++round) {
            const QString text = randomText(random, alphabet, random.bounded(30));
            const QString pattern = QRegularExpression::escape(open) + QStringLiteral("(?s:.*?)")
                + QRegularExpression::escape(close);
            ASSERT_EQ(commentMatches(open, close, text), regexMatches(pattern, text))
                << open.toStdString() << " " << close.toStdString() << " text " << text.toStdString();
        }
    }
}

TEST(ModeMatchers, BackslashRunsAndUnclosedOpenersStayLinear)
{
    // A few hundred thousand units of what makes the expressions explode.
    const QString backslashes = ("\"" + QString(40, u'\\') + "x\n").repeated(5000);
    EXPECT_TRUE(stringMatches("\"", backslashes).isEmpty());
    EXPECT_TRUE(stringMatches("`", "`" + QString(100000, u'\\')).isEmpty());
    EXPECT_TRUE(commentMatches("/*", "*/", QString("/* x").repeated(100000)).isEmpty());
}
