// Undo and redo of a document: steps formed by time, the limit, replay of
// text, selection, cursors, and the modified flag following the save point.
#include "editor/document/EditorDocument.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

using namespace std::chrono_literals;

// A document with a hand-driven clock and an edit helper that records each
// change the way the editor pane does.
class UndoFixture : public ::testing::Test
{
protected:
    EditorUndoTime now = EditorUndoTime() + 1h;
    EditorDocument document {QUrl(), QString(), [this] { return now; }};

    void edit(TextRange range, const QString& text, std::vector<qsizetype> cursorsAfter = {})
    {
        EditorUndoSnapshot snapshot;
        snapshot.replacementRange = range;
        snapshot.replacedText = document.textStorage().textIn(range);
        snapshot.insertedText = text;
        snapshot.beforeSelection = selection;
        snapshot.beforeSecondaryCursorLocations = cursors;
        snapshot.beforeIsModified = document.isModified();
        EditorDocument::Edit opened(
            document, {selection, cursors}, nullptr, EditorDocument::UndoRecording::byCaller);
        opened.text().replace(range, text);
        selection = {range.location + text.size(), 0};
        cursors = std::move(cursorsAfter);
        snapshot.afterSelection = selection;
        snapshot.afterSecondaryCursorLocations = cursors;
        document.undoHistory().recordSnapshot(snapshot, true, true);
        opened.end({selection, cursors});
        document.setModified(true);
    }
    void type(const QString& text) { edit({document.textStorage().text().toString().size(), 0}, text); }

    TextRange selection;
    std::vector<qsizetype> cursors;
};

TEST_F(UndoFixture, EditsWithinOneSecondFormOneStepAndLongerPausesSeparateSteps)
{
    type("a");
    now += 900ms;
    type("b");
    now += 1000ms; // exactly 1.0 s still joins
    type("c");
    now += 1001ms;
    type("d");
    EXPECT_EQ(document.undoStack().size(), 2u);
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(document.textStorage().text().toString(), QStringLiteral("abc"));
    const auto replay = document.undo();
    ASSERT_TRUE(replay);
    EXPECT_EQ(document.textStorage().text().toString(), QString());
    EXPECT_EQ(replay->selection, (TextRange {0, 0}));
    EXPECT_FALSE(document.isModified());
    EXPECT_FALSE(document.undo()); // nothing left: nothing happens
}

TEST_F(UndoFixture, AtMostFiveHundredStepsAreKept)
{
    for (int i = 0; i < 501; ++i) {
        type("x");
        now += 2s;
    }
    EXPECT_EQ(document.undoStack().size(), 500u);
    while (document.undo()) { }
    EXPECT_EQ(document.textStorage().text().toString(), QStringLiteral("x")); // the oldest edit stays
    EXPECT_TRUE(document.isModified());
}

TEST_F(UndoFixture, RedoReplaysForwardAndANewEditEmptiesIt)
{
    type("one");
    now += 2s;
    edit({0, 3}, "two", {1});
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(document.textStorage().text().toString(), QStringLiteral("one"));
    const auto replay = document.redo();
    ASSERT_TRUE(replay);
    EXPECT_EQ(document.textStorage().text().toString(), QStringLiteral("two"));
    EXPECT_EQ(replay->selection, (TextRange {3, 0}));
    EXPECT_EQ(replay->secondaryCursorLocations, std::vector<qsizetype> {1});
    EXPECT_EQ(replay->editedRanges, std::vector<TextRange> {(TextRange {0, 3})});

    // A redone step is never joined, even by an edit right after it.
    type("!");
    EXPECT_EQ(document.undoStack().size(), 3u);
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(document.textStorage().text().toString(), QStringLiteral("two"));
    type("?");
    EXPECT_FALSE(document.redo());
}

TEST_F(UndoFixture, AStepThatMustStandAloneIsNeverJoined)
{
    type("abc");
    EditorUndoSnapshot replaceAll;
    replaceAll.replacementRange = {0, 3};
    replaceAll.replacedText = "abc";
    replaceAll.insertedText = "xyz";
    EditorDocument::Edit opened(document, {}, nullptr, EditorDocument::UndoRecording::byCaller);
    opened.text().replace({0, 3}, "xyz");
    document.undoHistory().recordSnapshot(replaceAll, true, false);
    opened.end({});
    type("!");
    EXPECT_EQ(document.undoStack().size(), 3u);
}

TEST_F(UndoFixture, AMultiCursorStepUndoesEveryInsertionAndRestoresTheCursors)
{
    document.setText("a\nb\nc");
    document.setModified(false);
    selection = {0, 0};
    cursors = {2, 4};
    // Three insertions recorded together, each in the text before it.
    std::vector<EditorUndoSnapshot> snapshots;
    EditorDocument::Edit opened(document, {}, nullptr, EditorDocument::UndoRecording::byCaller);
    for (qsizetype at : {4, 2, 0}) {
        EditorUndoSnapshot snapshot;
        snapshot.replacementRange = {at, 0};
        snapshot.insertedText = "-";
        snapshot.beforeSelection = {0, 0};
        snapshot.beforeSecondaryCursorLocations = {2, 4};
        snapshot.afterSelection = {1, 0};
        snapshot.afterSecondaryCursorLocations = {4, 7};
        opened.text().insert(at, "-");
        snapshots.push_back(snapshot);
    }
    document.undoHistory().recordSnapshots(snapshots, true);
    opened.end({});
    document.setModified(true);
    EXPECT_EQ(document.textStorage().text().toString(), QStringLiteral("-a\n-b\n-c"));

    const auto undone = document.undo();
    ASSERT_TRUE(undone);
    EXPECT_EQ(document.textStorage().text().toString(), QStringLiteral("a\nb\nc"));
    EXPECT_EQ(undone->secondaryCursorLocations, (std::vector<qsizetype> {2, 4}));
    EXPECT_FALSE(document.isModified());
    EXPECT_EQ(undone->editedRanges.size(), 3u);

    const auto redone = document.redo();
    ASSERT_TRUE(redone);
    EXPECT_EQ(document.textStorage().text().toString(), QStringLiteral("-a\n-b\n-c"));
    EXPECT_EQ(redone->selection, (TextRange {1, 0}));
    EXPECT_EQ(redone->secondaryCursorLocations, (std::vector<qsizetype> {4, 7}));
}

TEST_F(UndoFixture, TheModifiedFlagFollowsTheSavedText)
{
    type("draft");
    now += 2s;
    type(" two");
    document.setModified(false); // saved here
    now += 2s;
    type(" three");

    // Back to the saved text: not modified; past it: modified, although the
    // first step's recorded flag said "not modified" before it.
    ASSERT_TRUE(document.undo());
    EXPECT_FALSE(document.isModified());
    ASSERT_TRUE(document.undo());
    EXPECT_TRUE(document.isModified());
    ASSERT_TRUE(document.undo());
    EXPECT_TRUE(document.isModified());
    ASSERT_TRUE(document.redo());
    ASSERT_TRUE(document.redo());
    EXPECT_FALSE(document.isModified());
    ASSERT_TRUE(document.redo());
    EXPECT_TRUE(document.isModified());

    // Once the file no longer holds any text of the history, nothing reads as saved.
    document.forgetSavePoint();
    ASSERT_TRUE(document.undo());
    EXPECT_TRUE(document.isModified());
}

TEST_F(UndoFixture, ReplayClampsRangesToTheCurrentText)
{
    EditorUndoGroup group;
    EditorUndoSnapshot snapshot;
    snapshot.replacementRange = {50, 10};
    snapshot.replacedText = "gone";
    snapshot.insertedText = "x";
    snapshot.afterSelection = {99, 3};
    group.snapshots.push_back(snapshot);
    TextStorage storage(QStringLiteral("abc"));
    const EditorUndoReplay replay = replayUndoGroup(storage, group, true);
    EXPECT_EQ(storage.text().toString(), QStringLiteral("abcx"));
    EXPECT_EQ(replay.selection, (TextRange {4, 0}));
}

} // namespace

TEST_F(UndoFixture, UndoAndRedoRestoreExactlyWhatAnEditReplacedBesideLoneSurrogates)
{
    // Each edit leaves or removes a lone surrogate that pairs with a
    // neighbour in the text after it; the replay must not widen over the
    // neighbour.
    struct Case {
        QString text;
        TextRange range;
        QString inserted;
    };
    // UTF-16 units as written, lone surrogates included.
    const auto units = [](std::initializer_list<char16_t> list) {
        QString text;
        for (const char16_t unit : list)
            text.append(QChar(unit));
        return text;
    };
    const Case cases[] = {
        {units({0xDE00, 0x2028, 0x2028}), {0, 0}, units({0xD83D, u'a', 0xD83D})},
        {units({u'a', 0xD83D}), {2, 0}, units({0xDE00, u'b'})},
        {units({0xD83D, u'x', 0xDE00}), {1, 1}, QString()},
        {units({0xD83D, 0xDE00, 0xDE00}), {0, 2}, units({u'z', 0xD83D})},
    };
    for (const Case& c : cases) {
        document.undoHistory().clear();
        document.setText(c.text);
        edit(c.range, c.inserted);
        const QString edited = document.textStorage().text().toString();
        ASSERT_TRUE(document.undo());
        EXPECT_EQ(document.textStorage().text().toString(), c.text) << c.text.size();
        ASSERT_TRUE(document.redo());
        EXPECT_EQ(document.textStorage().text().toString(), edited) << c.text.size();
        ASSERT_TRUE(document.undo());
        EXPECT_EQ(document.textStorage().text().toString(), c.text) << c.text.size();
        now += 2s;
    }
}

TEST_F(UndoFixture, AReplayBesideASurrogatePairKeepsTheColourOfEachUnitItPutsBack)
{
    // The edit completes a pair; undoing it splits the pair again, and the
    // half the edit never touched keeps its own colour.
    const QColor red(200, 0, 0);
    const QColor blue(0, 0, 200);
    struct Case {
        QString text;
        std::vector<QColor> colours;
        TextRange range;
        QChar inserted;
        std::vector<QColor> coloursAfterEdit;
    };
    const Case cases[] = {
        // A high surrogate typed over the letter before a lone low one.
        {QStringLiteral("a") + QChar(0xDE00), {QColor(), red}, {0, 1}, QChar(0xD83D), {QColor(), red}},
        // A low surrogate typed over the letter after a lone high one.
        {QChar(0xD83D) + QStringLiteral("x"), {red, blue}, {1, 1}, QChar(0xDE00), {red, blue}},
    };
    for (const Case& c : cases) {
        document.undoHistory().clear();
        document.setText(c.text);
        const TextStorage& storage = document.textStorage();
        {
            // Colours change no text: the edit that hands out the storage
            // records nothing.
            EditorDocument::Edit colouring(document, {}, nullptr);
            for (size_t i = 0; i < c.colours.size(); ++i)
                colouring.text().setForegroundColor({qsizetype(i), 1}, c.colours[i]);
        }
        const auto colours = [&storage] {
            std::vector<QColor> result;
            for (qsizetype i = 0; i < storage.length(); ++i)
                result.push_back(storage.foregroundColorAt(i));
            return result;
        };
        edit(c.range, QString(c.inserted));
        ASSERT_TRUE(storage.at(0).isHighSurrogate() && storage.at(1).isLowSurrogate());
        ASSERT_EQ(colours(), c.coloursAfterEdit);
        ASSERT_TRUE(document.undo());
        EXPECT_EQ(storage.text().toString(), c.text);
        EXPECT_EQ(colours(), c.colours) << c.range.location;
        ASSERT_TRUE(document.redo());
        EXPECT_EQ(colours(), c.coloursAfterEdit) << c.range.location;
        now += 2s;
    }
}
