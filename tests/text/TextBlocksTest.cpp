// Text in shared blocks: random edits against a plain string, snapshots read
// on another thread while the text is edited, edits that copy only the blocks
// they touch, and block edges that never split a surrogate pair.
#include "text/TextBlocks.h"
#include "text/ScatteredEdits.h"
#include "text/TextStorage.h"
#include "text/Utf8.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace
{

QString assembledByPieces(const TextBlocks& text)
{
    QString result;
    text.forEachPiece(0, text.size(), [&](QStringView piece, qsizetype start) {
        EXPECT_EQ(start, result.size());
        result.append(piece);
    });
    return result;
}

// Sizes from one unit to several blocks, with surrogate pairs and line breaks.
QString randomText(QRandomGenerator& random, qsizetype length)
{
    static const char16_t kUnits[] = {u'a', u'b', u' ', u'\n', u'\r', 0xD83D, 0xDE00, 0x00E9};
    QString text;
    text.reserve(length);
    for (qsizetype i = 0; i < length; ++i)
        text.append(QChar(kUnits[random.bounded(int(std::size(kUnits)))]));
    return text;
}

qsizetype randomLength(QRandomGenerator& random)
{
    switch (random.bounded(4)) {
    case 0:
        return random.bounded(4);
    case 1:
        return random.bounded(200);
    case 2:
        return random.bounded(int(TextBlocks::kTargetBlock));
    default:
        return random.bounded(int(3 * TextBlocks::kMaxBlock));
    }
}

void expectNoSplitPair(const TextBlocks& text)
{
    QChar previousEnd;
    text.forEachPiece(0, text.size(), [&](QStringView piece, qsizetype start) {
        EXPECT_FALSE(start > 0 && previousEnd.isHighSurrogate() && piece.front().isLowSurrogate())
            << "a block edge splits a pair at " << start;
        EXPECT_LE(piece.size(), TextBlocks::kMaxBlock);
        previousEnd = piece.back();
    });
}

TEST(TextBlocks, RandomEditsMatchAPlainStringAndReadersSeeIt)
{
    QRandomGenerator random(17);
    QString model = randomText(random, 5 * TextBlocks::kMaxBlock);
    TextBlocks text(model);
    for (int step = 0; step < 1500; ++step) {
        const qsizetype position = random.bounded(int(model.size() + 1));
        const qsizetype removed = std::min(randomLength(random), model.size() - position);
        const QString inserted = randomText(random, randomLength(random) / (step % 3 + 1));
        model.replace(position, removed, inserted);
        if (step % 2)
            text.replace(position, removed, inserted);
        else
            text.replace(position, removed, QStringView(inserted));
        ASSERT_EQ(text.size(), model.size()) << "step " << step;
        if (step % 50 == 0 || model.size() < 100) {
            ASSERT_EQ(assembledByPieces(text), model) << "step " << step;
            expectNoSplitPair(text);
        }
        const qsizetype probe = random.bounded(int(model.size() + 1));
        const qsizetype span = random.bounded(int(2 * TextBlocks::kMaxBlock));
        ASSERT_EQ(text.at(probe), probe < model.size() ? model.at(probe) : QChar());
        ASSERT_EQ(text.mid(probe, span), model.mid(probe, span));
        QString scratch;
        ASSERT_EQ(text.view(probe, span, scratch), QStringView(model).mid(probe, span));
    }
    EXPECT_TRUE(text.equals(model));
    EXPECT_EQ(text.toString(), model);
    EXPECT_FALSE(text.equals(model + u'x'));
}

// A text of hundreds of blocks, edited by typing, by edits at block edges and
// by cuts and pastes of many blocks at once: every block found for a
// position starts where the plain string has its units, and a snapshot
// taken halfway stays as it was.
TEST(TextBlocks, ManyEditsOfALargeTextKeepEveryBlockStartRight)
{
    QRandomGenerator random(23);
    // Long stretches repeat a random piece: making every unit anew would
    // cost more than the edits.
    const auto longText
        = [&](qsizetype length) { return randomText(random, 997).repeated(length / 997 + 1).first(length); };
    QString model = longText(200 * TextBlocks::kTargetBlock);
    TextBlocks text(model);
    model.reserve(2 * model.size()); // edited in place, not moved at each step
    std::optional<std::pair<TextBlocks, QString>> snapshot;
    for (int step = 0; step < 200; ++step) {
        qsizetype position = random.bounded(int(model.size() + 1));
        qsizetype removed = 0;
        QString inserted;
        switch (random.bounded(5)) {
        case 0: // cut many blocks, across chunks
            removed = random.bounded(int(80 * TextBlocks::kTargetBlock));
            break;
        case 1: // paste many blocks
            inserted = longText(random.bounded(int(80 * TextBlocks::kTargetBlock)));
            break;
        case 2: { // at a block's edge
            qsizetype start = 0;
            text.pieceAt(position, start);
            position = start;
            removed = random.bounded(3);
            inserted = randomText(random, random.bounded(3));
            break;
        }
        default: // typing and deleting
            removed = random.bounded(3);
            inserted = randomText(random, random.bounded(4));
        }
        removed = std::min(removed, model.size() - position);
        model.replace(position, removed, inserted);
        text.replace(position, removed, inserted);
        if (step == 100)
            snapshot.emplace(text, model);
        ASSERT_EQ(text.size(), model.size()) << "step " << step;
        for (int probe = 0; probe < 4; ++probe) {
            const qsizetype at = random.bounded(int(model.size() + 1));
            qsizetype start = -1;
            QString scratch;
            const QStringView block = text.blockAt(at, start, scratch);
            ASSERT_TRUE(start <= at && (at < start + block.size() || at == model.size()))
                << "step " << step << ": block at " << start << " does not hold " << at;
            ASSERT_EQ(block, QStringView(model).sliced(start, block.size())) << "step " << step;
            ASSERT_EQ(text.at(at), at < model.size() ? model.at(at) : QChar());
            ASSERT_EQ(text.mid(at, TextBlocks::kMaxBlock), model.mid(at, TextBlocks::kMaxBlock));
        }
        if (step % 50 == 0) {
            ASSERT_EQ(assembledByPieces(text), model) << "step " << step;
            expectNoSplitPair(text);
        }
    }
    EXPECT_TRUE(text.equals(model));
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->first.equals(snapshot->second));
}

TEST(TextBlocks, ASnapshotReadOnAnotherThreadStaysAsTakenWhileTheStorageIsEdited)
{
    QRandomGenerator random(5);
    QString model = randomText(random, 40 * TextBlocks::kTargetBlock);
    TextStorage storage(model);
    const QString taken = model;
    const TextStorageSnapshot snapshot = storage.snapshot();

    std::atomic<bool> editing {true};
    std::atomic<int> readsMatching {0};
    std::atomic<int> readsDiffering {0};
    std::thread reader([&] {
        // Reads the snapshot in pieces and at random places, again and again,
        // while the GUI thread edits the storage.
        QRandomGenerator readerRandom(9);
        do {
            QString read;
            snapshot.text.forEachPiece(
                0, snapshot.text.size(), [&](QStringView piece, qsizetype) { read.append(piece); });
            const qsizetype probe = readerRandom.bounded(int(taken.size()));
            const bool same = read == taken && snapshot.text.at(probe) == taken.at(probe)
                && snapshot.text.mid(probe, 300) == taken.mid(probe, 300);
            (same ? readsMatching : readsDiffering).fetch_add(1);
        } while (editing.load());
    });

    for (int edit = 0; edit < 1000; ++edit) {
        const qsizetype position = random.bounded(int(model.size() + 1));
        const qsizetype removed = std::min<qsizetype>(random.bounded(40), model.size() - position);
        const QString inserted = randomText(random, random.bounded(40));
        // The storage widens a range that would split a surrogate pair.
        const TextRange replaced = storage.replace({position, removed}, inserted);
        model.replace(replaced.location, replaced.length, inserted);
    }
    editing = false;
    reader.join();

    EXPECT_TRUE(storage.text().equals(model));
    EXPECT_TRUE(snapshot.text.equals(taken));
    EXPECT_GT(readsMatching.load(), 0);
    EXPECT_EQ(readsDiffering.load(), 0);
}

TEST(TextBlocks, AnEditWhileASnapshotLivesCopiesOnlyTheBlocksItTouches)
{
    const QString original(30 * TextBlocks::kTargetBlock, u'x');
    TextBlocks text(original);
    const TextBlocks snapshot = text;
    const qsizetype far = 25 * TextBlocks::kTargetBlock;
    const void* farBlock = text.blockData(far);
    const void* nearBlock = text.blockData(100);

    text.replace(100, 1, u"typed"_qs);

    EXPECT_EQ(text.blockData(far + 4), farBlock) << "a distant block was copied";
    EXPECT_NE(text.blockData(100), nearBlock);
    EXPECT_EQ(snapshot.blockData(100), nearBlock) << "the snapshot's block changed";
    EXPECT_TRUE(snapshot.equals(original));
    EXPECT_EQ(text.mid(98, 8), u"xxtypedx"_qs);
    // The text was made from one string and shares its buffer; whole, the
    // snapshot is that string again, the edited text a new one.
    EXPECT_EQ(snapshot.blockData(0), original.constData());
    EXPECT_EQ(snapshot.toString().constData(), original.constData());
    EXPECT_NE(text.toString().constData(), original.constData());
}

TEST(TextBlocks, LineStartsFollowBreaksSplitAcrossBlockEdges)
{
    // A text is cut at the target block size: here between the CR and the
    // LF of one break, which still counts once; deleting the LF leaves the
    // CR a break of its own, and typing an LF after it joins them again.
    const qsizetype edge = TextBlocks::kTargetBlock;
    QString model(3 * TextBlocks::kTargetBlock, u'a');
    model[edge - 1] = u'\r';
    model[edge] = u'\n';
    TextStorage storage(model);
    ASSERT_NE(storage.text().blockData(edge - 1), storage.text().blockData(edge)) << "not cut between them";
    EXPECT_EQ(storage.lineCount(), 2);
    EXPECT_EQ(storage.lineStart(1), edge + 1);
    EXPECT_EQ(storage.lineContentRange(0).length, edge - 1);

    storage.remove({edge, 1});
    EXPECT_EQ(storage.lineCount(), 2);
    EXPECT_EQ(storage.lineStart(1), edge);
    storage.insert(edge, u"\n"_qs);
    EXPECT_EQ(storage.lineCount(), 2);
    EXPECT_EQ(storage.lineStart(1), edge + 1);
    EXPECT_TRUE(storage.text().equals(model));
}

} // namespace

// Text kept a byte a unit: every reader against a plain string while edits
// keep blocks in bytes (text up to U+00FF) or widen them (U+0100 and above,
// surrogates), at block edges and across many blocks.
namespace
{

QString randomUnits(QRandomGenerator& random, qsizetype length, bool wide)
{
    static const char16_t kNarrow[] = {u'a', u' ', u'\n', u'\r', 0x00FF, 0x00E9, 0x0080};
    static const char16_t kWide[] = {u'b', 0x0100, 0xD83D, 0xDE00, 0xFFFD};
    QString text;
    text.reserve(length);
    for (qsizetype i = 0; i < length; ++i) {
        text.append(QChar(wide ? kWide[random.bounded(int(std::size(kWide)))]
                               : kNarrow[random.bounded(int(std::size(kNarrow)))]));
    }
    return text;
}

void expectReadersAgree(const TextBlocks& text, const QString& model, QRandomGenerator& random, int step)
{
    ASSERT_EQ(text.size(), model.size()) << "step " << step;
    const qsizetype probe = random.bounded(int(model.size() + 1));
    const qsizetype span = random.bounded(int(2 * TextBlocks::kMaxBlock));
    ASSERT_EQ(text.at(probe), probe < model.size() ? model.at(probe) : QChar()) << "step " << step;
    ASSERT_EQ(text.mid(probe, span), model.mid(probe, span)) << "step " << step;
    QString scratch;
    const QStringView viewed = text.view(probe, span, scratch);
    ASSERT_EQ(viewed, QStringView(model).mid(probe, span)) << "step " << step;
    // Units in place are UTF-16 units of one buffer, never bytes.
    const qsizetype inPlace = text.contiguousLength(probe, span);
    ASSERT_LE(inPlace, std::min(span, model.size() - probe));
    if (probe < model.size() && text.isNarrowAt(probe)) {
        ASSERT_EQ(inPlace, 0) << "step " << step;
    }
    qsizetype start = -1;
    const QStringView block = text.blockAt(probe, start, scratch);
    ASSERT_TRUE(start <= probe && (probe < start + block.size() || probe == model.size())) << "step " << step;
    ASSERT_EQ(block, QStringView(model).sliced(start, block.size())) << "step " << step;
    const TextPiece kept = text.pieceAt(probe, start);
    ASSERT_EQ(kept.size(), block.size());
    ASSERT_EQ(kept.visit([](auto units) { return QString(units.toString()); }), block) << "step " << step;
    const qsizetype sliceFrom = std::min(probe, model.size());
    const TextBlocksSlice slice(text, sliceFrom, std::min(span, model.size() - sliceFrom));
    const qsizetype inSlice = random.bounded(int(slice.size() + 1));
    ASSERT_EQ(slice.view(inSlice, span, scratch),
        QStringView(model).sliced(sliceFrom).mid(inSlice, slice.size() - inSlice))
        << "step " << step;
    QString pieces;
    slice.forEachTextPiece(inSlice, slice.size(), [&](const TextPiece& piece, qsizetype pieceStart) {
        EXPECT_EQ(pieceStart, inSlice + pieces.size());
        piece.appendTo(pieces);
    });
    ASSERT_EQ(pieces, QStringView(model).sliced(sliceFrom + inSlice, slice.size() - inSlice))
        << "step " << step;
}

} // namespace

namespace
{

// A file of ASCII lines over many blocks with other characters scattered
// through it, a few of them at the byte where a block of the file ends:
// Latin-1 letters, characters beyond a byte, pairs, ill-formed bytes.
QByteArray scatteredFileBytes(QRandomGenerator& random)
{
    static const char* const kOthers[] = {"\xC3\xA9", "\xC2\xA9", "\xE2\x82\xAC", "\xE2\x94\x80",
        "\xF0\x9F\x98\x80", "\xFF", "\xC2\x85", "\r\n"};
    QByteArray bytes;
    for (int line = 0; bytes.size() < 6 * TextBlocks::kMaxBlock; ++line)
        bytes += QByteArray(10 + random.bounded(60), char('a' + line % 26)) + '\n';
    for (qsizetype edge = TextBlocks::kTargetBlock; edge + 8 < bytes.size();
         edge += TextBlocks::kTargetBlock) {
        const qsizetype at = edge - random.bounded(3) + (random.bounded(3) == 0 ? 2000 : 0);
        const char* other = kOthers[random.bounded(int(std::size(kOthers)))];
        bytes.replace(at, qsizetype(std::strlen(other)), other);
    }
    return bytes;
}

void expectReadsAndEditsAsAPlainString(TextBlocks text, QString model, QRandomGenerator& random)
{
    qsizetype unitsInBytes = 0;
    text.forEachTextPiece(0, text.size(),
        [&](const TextPiece& piece, qsizetype) { unitsInBytes += piece.isNarrow() ? piece.size() : 0; });
    ASSERT_GT(unitsInBytes, text.size() / 2) << "mostly bytes";
    ASSERT_FALSE(text.isOneString()) << "a text of bytes is always assembled";
    ASSERT_TRUE(text.equals(model));
    for (int step = 0; step < 1500; ++step) {
        qsizetype position = random.bounded(int(model.size() + 1));
        if (step % 4 == 0) {
            qsizetype start = 0;
            text.pieceAt(position, start);
            position = start + (step % 8 == 0 ? 0 : -1);
            position = std::clamp<qsizetype>(position, 0, model.size());
        }
        // Some removals across blocks, which join what is left of them;
        // rarely anything above U+00FF, so that most blocks stay bytes.
        const qsizetype removed
            = std::min(step % 5 == 0 ? randomLength(random) : random.bounded(4), model.size() - position);
        const bool wide = step % 13 == 0;
        const QString inserted = step % 5 == 0
            ? QString()
            : randomUnits(random, step % 11 == 0 ? randomLength(random) : random.bounded(5), wide);
        model.replace(position, removed, inserted);
        if (step % 2)
            text.replace(position, removed, inserted);
        else
            text.replace(position, removed, QStringView(inserted));
        expectReadersAgree(text, model, random, step);
        if (step % 100 == 0) {
            ASSERT_EQ(assembledByPieces(text), model) << "step " << step;
            expectNoSplitPair(text);
            ASSERT_TRUE(text.equals(model));
            ASSERT_TRUE(text.equals(TextBlocks(model)));
            ASSERT_TRUE(TextBlocks(model).equals(text));
        }
    }
    EXPECT_EQ(text.toString(), model);
    QString differing = model;
    differing[differing.size() / 2] = QChar(0x0100 + differing.at(differing.size() / 2).unicode());
    EXPECT_FALSE(text.equals(differing));
    EXPECT_FALSE(text.equals(TextBlocks(differing)));

    // A text made from this one by scattered edits shares its runs of bytes.
    ScatteredEdits edits;
    QString editedModel;
    qsizetype kept = 0;
    for (qsizetype at = 1000; at + 10 < model.size(); at += 7919) {
        const QString inserted = randomUnits(random, random.bounded(4), at % 2);
        edits.append(at, 3, inserted);
        editedModel += model.mid(kept, at - kept) + inserted;
        kept = at + 3;
    }
    editedModel += model.mid(kept);
    const TextBlocks edited = text.edited(edits);
    EXPECT_EQ(assembledByPieces(edited), editedModel);
    expectNoSplitPair(edited);
    for (int step = 0; step < 50; ++step)
        expectReadersAgree(edited, editedModel, random, step);
}

} // namespace

TEST(TextBlocks, TextKeptInBytesReadsAndEditsAsAPlainString)
{
    QRandomGenerator random(31);
    const QByteArray file = scatteredFileBytes(random);
    const Utf8DecodedText decoded = [&] {
        Utf8StreamDecoder decoder(file.size(), true);
        decoder.decode(file, true);
        return decoder.finish();
    }();
    const struct {
        const char* what;
        QString model;
        TextBlocks text;
    } starts[] = {
        {"bytes", randomUnits(random, 5 * TextBlocks::kMaxBlock, false), {}},
        {"a file with other characters scattered", QString::fromUtf8(file), decoded.text},
    };
    for (auto start : starts) {
        SCOPED_TRACE(start.what);
        if (start.text.isEmpty())
            start.text = TextBlocks::fromLatin1(start.model.toLatin1());
        expectReadsAndEditsAsAPlainString(start.text, start.model, random);
    }
}

TEST(TextBlocks, WhatIsTypedDecidesWhetherABlockOfBytesStaysBytes)
{
    // A block in bytes stays bytes for units up to U+00FF and is widened
    // for any above, a surrogate pair among them; its neighbours stay.
    struct Case {
        const char* what;
        QString inserted;
        qsizetype removed;
        bool staysBytes;
    };
    const Case cases[] = {
        {"ASCII", u"xyz"_qs, 0, true},
        {"U+00FF", QString(QChar(0x00FF)), 1, true},
        {"nothing, removing", QString(), 5, true},
        {"U+0100", QString(QChar(0x0100)), 0, false},
        {"a pair", QString::fromUcs4(U"\U0001F600"), 2, false},
        {"a lone low surrogate", QString(QChar(0xDE00)), 0, false},
    };
    const QByteArray bytes = QByteArray(3 * TextBlocks::kTargetBlock, 'a') + "\xff\xe9";
    for (const Case& c : cases) {
        TextBlocks text = TextBlocks::fromLatin1(bytes);
        QString model = QString::fromLatin1(bytes);
        const TextBlocks snapshot = text;
        const qsizetype at = TextBlocks::kTargetBlock + 10;
        text.replace(at, c.removed, c.inserted);
        model.replace(at, c.removed, c.inserted);
        EXPECT_TRUE(text.equals(model)) << c.what;
        EXPECT_EQ(text.isNarrowAt(at), c.staysBytes) << c.what;
        EXPECT_TRUE(text.isNarrowAt(0) && text.isNarrowAt(text.size() - 1)) << c.what;
        EXPECT_EQ(text.blockData(0), snapshot.blockData(0)) << c.what << ": a far block was copied";
        EXPECT_TRUE(snapshot.equals(QString::fromLatin1(bytes))) << c.what;
        // A high surrogate typed at the end of a block of bytes pairs with
        // a low one starting the next: the edge moves so as not to split them.
        qsizetype start = 0;
        text.pieceAt(2 * TextBlocks::kTargetBlock + 1, start);
        text.replace(start, 0, QString(QChar(0xDE00)));
        model.replace(start, 0, QString(QChar(0xDE00)));
        text.replace(start - 1, 1, QString(QChar(0xD83D)));
        model.replace(start - 1, 1, QString(QChar(0xD83D)));
        EXPECT_TRUE(text.equals(model)) << c.what;
        expectNoSplitPair(text);
    }

    TextBlocks empty = TextBlocks::fromLatin1(QByteArray());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.at(0), QChar());
    EXPECT_EQ(empty.mid(0), QString());
    EXPECT_TRUE(empty.equals(QString()));
    empty.replace(0, 0, u"\u00ffz"_qs);
    EXPECT_TRUE(empty.equals(u"\u00ffz"_qs));
}
