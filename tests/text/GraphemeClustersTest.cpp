// Grapheme cluster boundaries against Unicode's own test table (every row,
// through a plain string and through a text in blocks), and in a long line
// whose window of text cuts clusters, surrogate pairs and blocks.
#include "text/GraphemeClusters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>

#include <set>
#include <vector>

namespace
{

// Installed by Debian's unicode-data package (scripts/install-deps.sh).
constexpr auto kBreakTestPath = "/usr/share/unicode/auxiliary/GraphemeBreakTest.txt";

// "A", a family of three joined by zero-width joiners, "B", a rainbow flag
// (white flag, VS16, joiner, rainbow), "C".
const QString kSample
    = QStringLiteral("A\U0001F468\u200D\U0001F469\u200D\U0001F467B\U0001F3F3\uFE0F\u200D\U0001F308C");
const std::vector<qsizetype> kSampleBoundaries = {0, 1, 9, 10, 16, 17};

struct Row {
    int lineNumber = 0;
    QString source;
    QString text;
    std::set<qsizetype> boundaries; // in UTF-16 units
};

// A row is "÷ 0020 × 0308 ÷ 000A ÷  # comment": code points in hex, each
// gap marked ÷ (a break) or × (none).
std::vector<Row> readBreakTestRows(QString& error)
{
    QFile file(QString::fromLatin1(kBreakTestPath));
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: install the unicode-data package").arg(file.fileName());
        return {};
    }
    std::vector<Row> rows;
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        const QString line = QString::fromUtf8(file.readLine());
        const QString data = line.section(u'#', 0, 0).trimmed();
        if (data.isEmpty())
            continue;
        Row row {lineNumber, data, {}, {}};
        for (const QString& token : data.split(u' ', Qt::SkipEmptyParts)) {
            if (token == QStringLiteral("÷")) {
                row.boundaries.insert(row.text.size());
            } else if (token != QStringLiteral("×")) {
                bool ok = false;
                const char32_t codePoint = token.toUInt(&ok, 16);
                if (!ok) {
                    error = QStringLiteral("line %1 is not understood: %2").arg(lineNumber).arg(data);
                    return {};
                }
                row.text.append(QString::fromUcs4(&codePoint, 1));
            }
        }
        rows.push_back(row);
    }
    return rows;
}

// What the steps say about `text` from `offset` on (every unit position,
// both directions), as the sorted boundaries or a description of the first
// disagreement.
template <typename Text>
QString disagreement(
    const Text& text, qsizetype offset, qsizetype length, const std::set<qsizetype>& expected)
{
    using graphemes::isBoundary;
    using graphemes::nearestBoundary;
    using graphemes::nextBoundary;
    using graphemes::previousBoundary;
    for (qsizetype p = 0; p <= length; ++p) {
        const qsizetype at = offset + p;
        const bool boundary = expected.count(p) != 0;
        const qsizetype after = p < length ? *expected.upper_bound(p) : length;
        const qsizetype before = p == 0 ? 0 : *std::prev(expected.lower_bound(p));
        const qsizetype atOrAfter = *expected.lower_bound(p);
        const qsizetype atOrBefore = *std::prev(expected.upper_bound(p));
        if (isBoundary(text, at) != boundary)
            return QStringLiteral("isBoundary(%1) is %2").arg(p).arg(!boundary);
        if (p < length && nextBoundary(text, at) != offset + after)
            return QStringLiteral("nextBoundary(%1) is %2").arg(p).arg(nextBoundary(text, at) - offset);
        if (p > 0 && previousBoundary(text, at) != offset + before)
            return QStringLiteral("previousBoundary(%1) is %2")
                .arg(p)
                .arg(previousBoundary(text, at) - offset);
        if (nearestBoundary(text, at, true) != offset + atOrAfter
            || nearestBoundary(text, at, false) != offset + atOrBefore)
            return QStringLiteral("nearestBoundary(%1) is wrong").arg(p);
    }
    return {};
}

TEST(GraphemeClusters, EveryRowOfUnicodesBreakTestTable)
{
    QString error;
    const std::vector<Row> rows = readBreakTestRows(error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_GT(rows.size(), 500u);

    // In a text in blocks the row follows a line longer than the window, so
    // the window starts inside the text.
    const QString prefix = QString(300, u'a') + u'\n';
    QStringList failures;
    for (const Row& row : rows) {
        QString wrong = disagreement(QStringView(row.text), 0, row.text.size(), row.boundaries);
        if (wrong.isEmpty()) {
            const TextBlocks blocks(prefix + row.text);
            wrong = disagreement(blocks, prefix.size(), row.text.size(), row.boundaries);
            if (!wrong.isEmpty())
                wrong += QStringLiteral(" (in blocks)");
        }
        if (!wrong.isEmpty())
            failures << QStringLiteral("line %1: %2: %3").arg(row.lineNumber).arg(row.source, wrong);
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.size() << " of " << rows.size() << " rows fail:\n"
                                    << failures.mid(0, 20).join(u'\n').toStdString();
}

TEST(GraphemeClusters, LongLineStepsOverEveryClusterAcrossBlocksAndWindows)
{
    // 210,000 units in many blocks: each step reads only its window, and
    // the windows' edges and the blocks' edges fall everywhere in the sample.
    QString line;
    while (line.size() < 210'000)
        line += kSample;
    const TextBlocks text(line);
    ASSERT_GT(text.blockCount(), 4);
    std::vector<qsizetype> expected;
    for (qsizetype start = 0; start < line.size(); start += kSample.size()) {
        for (size_t i = 0; i + 1 < kSampleBoundaries.size(); ++i)
            expected.push_back(start + kSampleBoundaries[i]);
    }
    expected.push_back(line.size());

    std::vector<qsizetype> forward {0};
    while (forward.back() < text.size())
        forward.push_back(graphemes::nextBoundary(text, forward.back()));
    EXPECT_EQ(forward, expected);
    std::vector<qsizetype> backward {text.size()};
    while (backward.back() > 0)
        backward.push_back(graphemes::previousBoundary(text, backward.back()));
    EXPECT_EQ(std::vector<qsizetype>(backward.rbegin(), backward.rend()), expected);
}

TEST(GraphemeClusters, ClusterLongerThanTheWindowIsSteppedInPiecesOfWholeCharacters)
{
    // A base with 1,000 marks beyond the Basic Multilingual Plane (each a
    // surrogate pair), then lone surrogates, which are characters of their own.
    QString text = QStringLiteral("x");
    for (int i = 0; i < 1000; ++i)
        text += QStringLiteral("\U0001D167");
    text += QChar(0xDC80);
    text += QChar(0xD800);
    text += u'y';
    const TextBlocks blocks(text);
    qsizetype position = 0;
    int steps = 0;
    while (position < 2001) {
        const qsizetype next = graphemes::nextBoundary(blocks, position);
        ASSERT_GT(next, position);
        ASSERT_LE(next - position, 2 * graphemes::kClusterWindow + 1);
        ASSERT_FALSE(text.at(next).isLowSurrogate() && text.at(next - 1).isHighSurrogate()) << next;
        position = next;
        ++steps;
    }
    EXPECT_EQ(position, 2001);
    EXPECT_GT(steps, 1);
    EXPECT_EQ(graphemes::nextBoundary(blocks, 2001), 2002);
    EXPECT_EQ(graphemes::nextBoundary(blocks, 2002), 2003);
    EXPECT_EQ(graphemes::previousBoundary(blocks, 2003), 2002);
    EXPECT_EQ(graphemes::previousBoundary(blocks, 2002), 2001);
    // In a string, read whole, the cluster is one step.
    EXPECT_EQ(graphemes::nextBoundary(QStringView(text), 0), 2001);
    EXPECT_EQ(graphemes::previousBoundary(QStringView(text), 2001), 0);
}

} // namespace
