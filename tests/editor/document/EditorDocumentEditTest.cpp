// The document's edit bracket: what one edit records for undo, what it tells
// whoever shows the document, and what it leaves alone.
#include "editor/document/EditorDocument.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{

struct Change {
    TextRange range;
    QString text;
};

// The edits among the changes `told` heard of.
std::vector<EditorDocumentEdit> editsTold(const QSignalSpy& told)
{
    std::vector<EditorDocumentEdit> edits;
    for (const QList<QVariant>& arguments : told) {
        const auto change = arguments.front().value<EditorDocumentChange>();
        if (change.edit)
            edits.push_back(*change.edit);
    }
    return edits;
}

// Runs `changes` as one edit of `document` made in `origin`.
void applyEdit(EditorDocument& document, const std::vector<Change>& changes, const EditorSelections& before,
    const EditorSelections& after, const QObject* origin = nullptr)
{
    EditorDocument::Edit edit(document, before, origin);
    for (const Change& change : changes)
        edit.text().replace(change.range, change.text);
    edit.end(after);
}

TEST(EditorDocumentEdit, NestedEditsMakeOneStepWithTheOutermostSelectionsAndOneSignal)
{
    EditorDocument document(QUrl(), QStringLiteral("abc"));
    QSignalSpy told(&document, &EditorDocument::didChange);
    const QObject origin;
    EditorDocument::Edit outer(document, {{0, 0}, {}}, &origin);
    applyEdit(document, {{{3, 0}, QStringLiteral("d")}}, {{1, 1}, {}}, {{2, 2}, {}});
    EXPECT_EQ(told.size(), 0) << "an inner edit tells nobody";
    outer.text().replace({0, 1}, QStringLiteral("A"));
    outer.end({{4, 0}, {2}});

    // One report: the edit, and the modified flag it set.
    ASSERT_EQ(told.size(), 1);
    const auto change = told.front().front().value<EditorDocumentChange>();
    EXPECT_TRUE(change.modified);
    EXPECT_EQ(change.origin, &origin);
    ASSERT_TRUE(change.edit);
    const EditorDocumentEdit done = *change.edit;
    EXPECT_EQ(done.origin, &origin);
    EXPECT_FALSE(done.wasModified);
    EXPECT_TRUE(document.isModified());
    ASSERT_EQ(document.undoStack().size(), 1u);
    const std::vector<EditorUndoSnapshot>& snapshots = document.undoStack().back().snapshots;
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_EQ(snapshots.front().beforeSelection, (TextRange {0, 0}));
    EXPECT_EQ(snapshots.back().afterSelection, (TextRange {4, 0}));
    EXPECT_EQ(snapshots.back().afterSecondaryCursorLocations, (std::vector<qsizetype> {2}));

    const std::optional<EditorUndoReplay> replay = document.undo();
    ASSERT_TRUE(replay);
    EXPECT_EQ(document.textStorage().text().toString(), QStringLiteral("abc"));
    EXPECT_EQ(replay->selection, (TextRange {0, 0}));
    EXPECT_FALSE(document.isModified());
}

TEST(EditorDocumentEdit, EditedRangesFollowTheLaterChangesOfTheSameEdit)
{
    struct Case {
        const char* name;
        std::vector<Change> changes;
        std::vector<TextRange> edited;
    };
    const std::vector<Case> cases {
        {"one insertion", {{{2, 0}, QStringLiteral("xy")}}, {{2, 2}}},
        {"a later change before an earlier one moves it",
            {{{6, 0}, QStringLiteral("x")}, {{0, 2}, QString()}}, {{0, 0}, {4, 1}}},
        {"a later change after an earlier one leaves it",
            {{{1, 0}, QStringLiteral("x")}, {{8, 1}, QString()}}, {{1, 1}, {8, 0}}},
        {"a change over an earlier one merges with it",
            {{{2, 0}, QStringLiteral("xyz")}, {{3, 4}, QStringLiteral("Q")}}, {{2, 2}}},
    };
    for (const Case& c : cases) {
        EditorDocument document(QUrl(), QStringLiteral("0123456789"));
        QSignalSpy told(&document, &EditorDocument::didChange);
        applyEdit(document, c.changes, {}, {});
        const std::vector<EditorDocumentEdit> edits = editsTold(told);
        ASSERT_EQ(edits.size(), 1u) << c.name;
        EXPECT_EQ(edits.front().editedRanges, c.edited) << c.name;
    }
}

TEST(EditorDocumentEdit, WhatTheEditDoesNotRecord)
{
    EditorDocument document(QUrl(), QStringLiteral("abc"));
    QSignalSpy told(&document, &EditorDocument::didChange);

    // A text replaced from outside (a reload) is no edit.
    document.setText(QStringLiteral("xbc"));
    EXPECT_TRUE(document.undoStack().empty());
    EXPECT_FALSE(document.isModified());
    EXPECT_EQ(editsTold(told).size(), 0u);

    // An edit in which the text did not change (an empty range replaced by
    // nothing, as a word deleted at the end of the text) is no change: no
    // step, the flag as it was, nothing told.
    const qsizetype toldBefore = told.size();
    for (const TextRange range : {TextRange {3, 0}, TextRange {0, 0}, TextRange {9, 0}})
        applyEdit(document, {{range, QString()}}, {{3, 0}, {}}, {{3, 0}, {}});
    EXPECT_TRUE(document.undoStack().empty());
    EXPECT_FALSE(document.isModified());
    EXPECT_EQ(told.size(), toldBefore);

    // A caller that records its own step: the edit marks and tells, but
    // records nothing itself.
    EditorDocument::Edit edit(document, {}, nullptr, EditorDocument::UndoRecording::byCaller);
    edit.text().replace({0, 3}, QStringLiteral("new"));
    edit.end({});
    EXPECT_TRUE(document.undoStack().empty());
    EXPECT_TRUE(document.isModified());
    EXPECT_EQ(editsTold(told).size(), 1u);
}

TEST(EditorDocumentEdit, QuickEditsJoinOneUndoStep)
{
    auto now = EditorUndoClock::now();
    EditorDocument document(QUrl(), QString(), [&] { return now; });
    applyEdit(document, {{{0, 0}, QStringLiteral("a")}}, {}, {{1, 0}, {}});
    now += std::chrono::milliseconds(300);
    applyEdit(document, {{{1, 0}, QStringLiteral("b")}}, {{1, 0}, {}}, {{2, 0}, {}});
    EXPECT_EQ(document.undoStack().size(), 1u);
    now += std::chrono::seconds(2);
    applyEdit(document, {{{2, 0}, QStringLiteral("c")}}, {{2, 0}, {}}, {{3, 0}, {}});
    EXPECT_EQ(document.undoStack().size(), 2u);
}

} // namespace
