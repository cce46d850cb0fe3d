// Scattered edits making a new text in blocks from an old one: the new text
// is what the edits make of a plain string, the old text stays as it was,
// the new one shares the old one's buffers for all but the inserted units
// and the short runs between close edits, block edges never split a
// surrogate pair, and the line starts found without making the new text are
// its own.
#include "text/ScatteredEdits.h"
#include "text/TextBlocks.h"
#include "text/TextStorage.h"
#include "text/TextStorageLineIndex.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <algorithm>
#include <functional>
#include <utility>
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

// The bytes a piece is kept in, bytes or UTF-16.
std::pair<const char*, const char*> bytesOf(const TextPiece& piece)
{
    return piece.visit([](auto units) {
        const char* start = reinterpret_cast<const char*>(units.data());
        return std::pair(start, start + units.size() * qsizetype(sizeof(units.front())));
    });
}

// How many units of `text` lie in the buffers that `other`'s blocks slice.
qsizetype unitsSharedWith(const TextBlocks& text, const TextBlocks& other)
{
    std::vector<std::pair<const char*, const char*>> spans;
    other.forEachTextPiece(
        0, other.size(), [&](const TextPiece& piece, qsizetype) { spans.push_back(bytesOf(piece)); });
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<const char*, const char*>> merged;
    for (const auto& span : spans) {
        if (!merged.empty() && span.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, span.second);
        else
            merged.push_back(span);
    }
    qsizetype shared = 0;
    text.forEachTextPiece(0, text.size(), [&](const TextPiece& piece, qsizetype) {
        const auto [first, last] = bytesOf(piece);
        auto span = std::upper_bound(merged.begin(), merged.end(), first,
            [](const char* unit, const auto& candidate) { return unit < candidate.first; });
        if (span != merged.begin() && (--span)->second >= last)
            shared += piece.size();
    });
    return shared;
}

TEST(ScatteredEdits, EditedTextIsWhatTheEditsMakeAndLeavesTheOldOneAlone)
{
    // One large buffer as a file is read, and a text of many small buffers
    // as edits leave it; edits few, many and dense.
    struct Case {
        const char* name;
        qsizetype length;
        std::function<TextBlocks(const QString&)> make;
    };
    const Case cases[] = {
        {"one buffer", qsizetype(3) << 20,
            [](const QString& text) { return TextBlocks(QString(text.data(), text.size())); }},
        {"many buffers", 200000,
            [](const QString& text) {
                TextBlocks blocks;
                for (qsizetype at = 0; at < text.size(); at += 999)
                    blocks.replace(
                        at, 0, QStringView(text).sliced(at, std::min<qsizetype>(999, text.size() - at)));
                return blocks;
            }},
        {"empty", 0, [](const QString&) { return TextBlocks(); }},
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

            const TextBlocks text = test.make(old);
            ASSERT_TRUE(text.equals(old));
            // In batches of two into chunks of three as well: a CR ending
            // one batch and an LF starting the next are one break.
            for (const size_t batch : {size_t(2), size_t(1) << 14}) {
                TextStorageLineIndex index(3, TextStorageLineIndex::kChunkSpan);
                ScatteredEdits::lineStartsAfter(text, edits, index, batch);
                EXPECT_EQ(index.take(), TextStorage::lineStartsOf(expected)) << "batch " << batch;
            }

            TextBlocks made = text.edited(edits);
            EXPECT_TRUE(made.equals(expected));
            EXPECT_TRUE(text.equals(old));
            EXPECT_FALSE(splitsAPair(made));
            // Edits to the new text copy its blocks, not the shared buffers.
            made.replace(made.size() / 2, 3, QString(QChar(0xD83D)));
            made.replace(0, 1, u"x");
            EXPECT_TRUE(text.equals(old));
        }
    }
}

TEST(ScatteredEdits, EditedTextAtTheEdgesOfSharingAndOfSurrogatePairs)
{
    // Kept runs just below and at the length that is shared, and edits
    // that leave a pair's halves on either side of a block edge: after an
    // inserted high half, between two shared runs, and after a copied run.
    const QString high(QChar(0xD83D));
    const QString low(QChar(0xDE00));
    struct Case {
        const char* name;
        QString old;
        std::vector<PlainEdit> edits;
        qsizetype shared; // units of the new text in the old text's buffer
    };
    const QString a127(127, u'a');
    const QString a128(128, u'a');
    const QString b300(300, u'b');
    const Case cases[] = {
        {"a run too short to share", a127 + QChar(u'x') + a127, {{127, 1, QStringLiteral("Y")}}, 0},
        {"a run just long enough", a128 + QChar(u'x') + a128, {{128, 1, QStringLiteral("Y")}}, 256},
        {"inserted high half, kept low half", QString(10, u'a') + high + low + b300, {{0, 11, high}}, 300},
        {"two shared runs", QString(200, u'a') + high + QChar(u'Z') + low + b300, {{201, 1, QString()}}, 500},
        {"a copied run, then a shared one", QStringLiteral("ab") + high + QChar(u'Z') + low + b300,
            {{0, 1, QStringLiteral("c")}, {3, 1, QString()}}, 300},
        {"edits at both ends and past them", b300, {{0, 0, high}, {300, 5, low}}, 300},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ScatteredEdits edits;
        for (const PlainEdit& edit : test.edits)
            edits.append(edit.location, edit.removed, edit.inserted);
        const TextBlocks old(test.old);
        const TextBlocks made = old.edited(edits);
        std::vector<PlainEdit> clamped = test.edits;
        for (PlainEdit& edit : clamped)
            edit.removed = std::min(edit.removed, test.old.size() - edit.location);
        EXPECT_TRUE(made.equals(edited(test.old, clamped)));
        EXPECT_FALSE(splitsAPair(made));
        EXPECT_EQ(unitsSharedWith(made, old), test.shared);
    }
}

TEST(ScatteredEdits, AWordReplacedEverywhereSharesTheTextAroundIt)
{
    // What Replace All of a word keeps: the places and the one new word a
    // few bytes each, and a new text whose runs between the matches are
    // the old text's own units, except where matches are close together.
    const QString farApart = QStringLiteral("static const int value = 1;\n") + QString(200, u'/') + u'\n';
    const QString close = QStringLiteral("const int a = 1; const int b = 2;\n");
    for (const QString& line : {farApart, close}) {
        SCOPED_TRACE(line.toStdString());
        const QString text = line.repeated(20000);
        const TextBlocks blocks(text);
        ScatteredEdits edits;
        for (qsizetype at = text.indexOf(u"const"); at >= 0; at = text.indexOf(u"const", at + 5))
            edits.append(at, 5, u"CONST");
        edits.squeeze();
        EXPECT_LT(edits.heldBytes(), 8 * edits.count());
        const TextBlocks made = blocks.edited(edits);
        EXPECT_TRUE(made.equals(QString(text).replace(QStringLiteral("const"), QStringLiteral("CONST"))));
        const qsizetype shared = unitsSharedWith(made, blocks);
        if (line == farApart) {
            EXPECT_GT(shared, made.size() * 9 / 10);
            EXPECT_LE(made.blockCount(), 2 * edits.count() + 1);
        } else {
            // Runs too short to be worth a block of their own are copied,
            // in blocks of the usual size.
            EXPECT_EQ(shared, 0);
            EXPECT_LE(made.blockCount(), made.size() / TextBlocks::kMinBlock + 1);
        }
    }
}

} // namespace
