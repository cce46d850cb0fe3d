// Scattered edits rewriting a text in blocks: the new text is what the edits
// make of a plain string, the edits handed back restore the old text unit
// for unit, a snapshot shared with the old text stays as it was, block edges
// never split a surrogate pair, and the line starts found without making the
// new text are its own.
#include "text/ScatteredEdits.h"
#include "text/TextBlocks.h"
#include "text/TextStorage.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <functional>
#include <vector>

namespace
{

struct PlainEdit {
    qsizetype location;
    qsizetype removed;
    QString inserted;
};

QString edited(const QString& text, const std::vector<PlainEdit>& edits)
{
    QString result;
    qsizetype kept = 0;
    for (const PlainEdit& edit : edits) {
        result += QStringView(text).sliced(kept, edit.location - kept);
        result += edit.inserted;
        kept = edit.location + edit.removed;
    }
    result += QStringView(text).sliced(kept);
    return result;
}

QString randomUnits(QRandomGenerator& random, qsizetype length)
{
    // Line breaks of every kind and surrogate pairs (halves of them too,
    // when an edit cuts one).
    static const QString kUnits = QStringLiteral("ab \n\r\U0001F600\u2028");
    QString text(length, Qt::Uninitialized);
    for (QChar& unit : text)
        unit = kUnits.at(random.bounded(int(kUnits.size())));
    return text;
}

// Edits at ascending places: some at the very start and end, some removing
// several blocks' worth, most short; a few insert the same text again.
std::vector<PlainEdit> randomEdits(QRandomGenerator& random, qsizetype length, int count)
{
    std::vector<PlainEdit> edits;
    qsizetype at = 0;
    QString previous = QStringLiteral("CONST");
    for (int i = 0; i < count && at <= length; ++i) {
        const qsizetype gap = i == 0 ? 0 : random.bounded(qint64(2 * length / count + 1));
        const qsizetype location = std::min(length, at + gap);
        const qsizetype removed = random.bounded(10) == 0
            ? random.bounded(qint64(length - location) + 1)
            : std::min<qsizetype>(length - location, random.bounded(8));
        if (random.bounded(2) == 0)
            previous = randomUnits(random, random.bounded(64) == 0 ? 40000 : random.bounded(6));
        edits.push_back({location, removed, previous});
        at = location + removed;
    }
    if (at < length)
        edits.push_back({length, 0, QStringLiteral("\n")});
    return edits;
}

bool splitsAPair(const TextBlocks& text)
{
    bool split = false;
    QChar last;
    text.forEachPiece(0, text.size(), [&](QStringView piece, qsizetype) {
        split = split || (last.isHighSurrogate() && piece.front().isLowSurrogate());
        last = piece.back();
    });
    return split;
}

TEST(ScatteredEdits, RewriteMakesTheEditedTextAndItsUndoGivesTheOldOneBack)
{
    // One large buffer as a file is read (its pages given back as they are
    // read), the same shared with a snapshot (which must stay whole), and
    // a text of many small buffers as edits leave it.
    struct Case {
        const char* name;
        qsizetype length;
        std::function<TextBlocks(const QString&)> make;
        bool keepSnapshot;
    };
    const Case cases[] = {
        {"one buffer", qsizetype(3) << 20,
            [](const QString& text) { return TextBlocks(QString(text.data(), text.size())); }, false},
        {"one buffer with a snapshot", qsizetype(3) << 20,
            [](const QString& text) { return TextBlocks(QString(text.data(), text.size())); }, true},
        {"many buffers", 200000,
            [](const QString& text) {
                TextBlocks blocks;
                for (qsizetype at = 0; at < text.size(); at += 999)
                    blocks.replace(
                        at, 0, QStringView(text).sliced(at, std::min<qsizetype>(999, text.size() - at)));
                return blocks;
            },
            false},
        {"empty", 0, [](const QString&) { return TextBlocks(); }, false},
    };
    QRandomGenerator random(53);
    for (const Case& test : cases) {
        for (const int count : {1, 40, 3000}) {
            SCOPED_TRACE(std::string(test.name) + ", edits: " + std::to_string(count));
            const QString old = randomUnits(random, test.length);
            const std::vector<PlainEdit> plain = randomEdits(random, old.size(), count);
            ScatteredEdits edits;
            for (const PlainEdit& edit : plain)
                edits.append(edit.location, edit.removed, edit.inserted);
            const QString expected = edited(old, plain);

            TextBlocks text = test.make(old);
            ASSERT_TRUE(text.equals(old));
            const std::optional<TextBlocks> snapshot
                = test.keepSnapshot ? std::optional<TextBlocks>(text) : std::nullopt;
            EXPECT_EQ(ScatteredEdits::lineStartsAfter(text, edits), TextStorage::lineStartsOf(expected));

            const ScatteredEdits undo = text.rewrite(edits);
            EXPECT_TRUE(text.equals(expected));
            EXPECT_FALSE(splitsAPair(text));
            if (snapshot) {
                EXPECT_TRUE(snapshot->equals(old));
            }
            EXPECT_EQ(undo.count(), edits.count());

            const ScatteredEdits redo = text.rewrite(undo);
            EXPECT_TRUE(text.equals(old));
            text.rewrite(redo);
            EXPECT_TRUE(text.equals(expected));
        }
    }
}

TEST(ScatteredEdits, AWordReplacedEverywhereTakesAFewBytesAnEdit)
{
    // What undo keeps of a Replace All: the places and the one old word,
    // not the text around them.
    const QString line = QStringLiteral("static const int value = 1;\n");
    const QString text = line.repeated(20000);
    TextBlocks blocks(text);
    ScatteredEdits edits;
    for (qsizetype at = text.indexOf(u"const"); at >= 0; at = text.indexOf(u"const", at + 5))
        edits.append(at, 5, u"CONST");
    edits.squeeze();
    EXPECT_LT(edits.heldBytes(), 4 * edits.count());
    const ScatteredEdits undo = blocks.rewrite(edits);
    EXPECT_LT(undo.heldBytes(), 4 * undo.count());
    EXPECT_TRUE(blocks.equals(QString(text).replace(QStringLiteral("const"), QStringLiteral("CONST"))));
}

} // namespace
