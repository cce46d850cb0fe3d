// Documents and tabs: whole-text replacement, titles, the pristine rule, the
// same-file test and how the document tells of its changes.
#include "editor/document/EditorDocument.h"
#include "editor/git/GitLineDiff.h"
#include "editor/pane/EditorTab.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace
{

// Calling setText with the current text emits nothing. A different text is swapped in as one whole
// change, not a diff, and it sets neither the modified flag nor an undo step.
TEST(EditorDocument, SetTextReplacesOnlyADifferentText)
{
    EditorDocument document(QUrl(), QStringLiteral("same"));
    int changes = 0;
    // Every textChanged must cover the whole old text: replacing "same" with "other" gives range
    // {0, 4} with 5 units inserted.
    QObject::connect(
        &document.textStorage(), &TextStorage::textChanged, [&](TextRange range, qsizetype inserted) {
            ++changes;
            EXPECT_EQ(range, (TextRange {0, 4}));
            EXPECT_EQ(inserted, 5);
        });
    document.setText(QStringLiteral("same"));
    EXPECT_EQ(changes, 0);
    document.setText(QStringLiteral("other"));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(document.isModified());
    EXPECT_TRUE(document.undoStack().empty());
}

TEST(EditorTab, TitlesAndThePristineRule)
{
    // A new untitled tab counts as pristine, is titled "No File" and starts in the "text"
    // language.
    const auto tab = makeUntitledEditorTab();
    EXPECT_TRUE(isPristineUntitledTab(*tab));
    EXPECT_EQ(editorTabTitle(*tab), QStringLiteral("No File"));
    EXPECT_EQ(tab->language.id, QStringLiteral("text"));

    // Once it holds text its title becomes "Untitled", with a trailing "*" while the modified flag
    // is set.
    tab->document()->setText(QStringLiteral("x"));
    EXPECT_EQ(editorTabTitle(*tab), QStringLiteral("Untitled"));
    tab->document()->setModified(true);
    EXPECT_EQ(editorTabTitle(*tab), QStringLiteral("Untitled*"));
    // After text and the modified flag have been set, emptying the text again does not make the
    // tab pristine, so the rule is more than an empty-text check.
    tab->document()->setText(QString()); // typed into and emptied again
    EXPECT_FALSE(isPristineUntitledTab(*tab));

    // A file tab is titled with the URL's file name, so "/p/main.cpp" shows as "main.cpp", plus
    // "*" when modified.
    const auto file
        = makeEditorTab(std::make_shared<EditorDocument>(QUrl::fromLocalFile(QStringLiteral("/p/main.cpp"))),
            LanguageMode::plainText());
    EXPECT_EQ(editorTabTitle(*file), QStringLiteral("main.cpp"));
    EXPECT_FALSE(isPristineUntitledTab(*file)); // an empty file is a file
    file->document()->setModified(true);
    EXPECT_EQ(editorTabTitle(*file), QStringLiteral("main.cpp*"));
}

TEST(EditorDocument, SameFileComparesStandardizedPathsOnly)
{
    // "." and ".." segments are resolved before comparing, but case is kept, so "/A/b.txt" and
    // "/a/b.txt" differ. An empty URL does not match a file path.
    const auto url = [](const char* path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); };
    EXPECT_TRUE(isSameFileURL(url("/a/./b.txt"), url("/a/b.txt")));
    EXPECT_TRUE(isSameFileURL(url("/a/c/../b.txt"), url("/a/b.txt")));
    EXPECT_FALSE(isSameFileURL(url("/A/b.txt"), url("/a/b.txt")));
    EXPECT_FALSE(isSameFileURL(QUrl(), url("/a/b.txt")));
}

// Every piece of a document's state, set to another value and then to that
// value again: the first tells once (when panes show it), the second nothing.
TEST(EditorDocument, StateTellsOnlyOfRealChanges)
{
    using Aspect = bool EditorDocumentChange::*;
    // Each case pairs a setter with the EditorDocumentChange flag it must raise. The flag is read
    // through a member pointer with .* in the loop.
    struct Case {
        const char* name;
        std::function<void(EditorDocument&)> set;
        Aspect told; // null: no pane shows it, so it is never told
    };
    const FileStamp stamp {FileDate(std::chrono::seconds(5)), 3, 1, 2};
    auto marks = std::make_shared<const GitLineDiff>(GitLineDiff {{{1, GitLineChangeKind::added}}, {}});
    EditorTheme theme;
    theme.foreground = Qt::red;
    LanguageMode python = LanguageMode::plainText();
    python.id = QStringLiteral("python");
    const std::vector<Case> cases {
        {"text", [](EditorDocument& d) { d.setText(QStringLiteral("new")); }, &EditorDocumentChange::text},
        {"url", [](EditorDocument& d) { d.setUrl(QUrl::fromLocalFile(QStringLiteral("/b"))); },
            &EditorDocumentChange::file},
        {"modified", [](EditorDocument& d) { d.setModified(true); }, &EditorDocumentChange::modified},
        {"language", [&](EditorDocument& d) { d.setLanguage(python); }, &EditorDocumentChange::language},
        {"language override", [](EditorDocument& d) { d.setLanguageOverrideID(QStringLiteral("rust")); },
            &EditorDocumentChange::language},
        // Equal marks in another object are the same marks.
        {"git marks", [&](EditorDocument& d) { d.setGitLineDiff(std::make_shared<GitLineDiff>(*marks)); },
            &EditorDocumentChange::gitMarks},
        {"loading", [](EditorDocument& d) { d.setLoading(true); }, &EditorDocumentChange::loading},
        {"load failure", [](EditorDocument& d) { d.setLoadFailure(QStringLiteral("gone")); },
            &EditorDocumentChange::loading},
        {"vanished", [](EditorDocument& d) { d.markFileVanished(); }, &EditorDocumentChange::file},
        {"disk stamp", [&](EditorDocument& d) { d.setDiskFileStamp(stamp); }, nullptr},
        {"change in question", [&](EditorDocument& d) { d.setDiskChangeInQuestion(stamp); }, nullptr},
        {"byte-order mark", [](EditorDocument& d) { d.setHasByteOrderMark(true); }, nullptr},
        {"base unverified", [](EditorDocument& d) { d.setBaseUnverified(true); }, nullptr},
        {"lost invalid bytes", [](EditorDocument& d) { d.setLostInvalidBytes(true); }, nullptr},
        {"journal kept", [](EditorDocument& d) { d.setKeepsJournal(false); }, nullptr},
        {"theme", [&](EditorDocument& d) { d.setTheme(theme); }, nullptr},
    };
    // Each case gets a fresh document at "/a" holding "old", so the setter's first call always
    // changes something.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorDocument document(QUrl::fromLocalFile(QStringLiteral("/a")), QStringLiteral("old"));
        QSignalSpy told(&document, &EditorDocument::didChange);
        c.set(document);
        // Setters with a null aspect must emit nothing, even on the first call that really changes
        // their state.
        ASSERT_EQ(told.size(), c.told ? 1 : 0);
        if (c.told) {
            EXPECT_TRUE(told.front().front().value<EditorDocumentChange>().*c.told);
        }
        // Repeating the same value must leave the count where the first call put it.
        c.set(document);
        EXPECT_EQ(told.size(), c.told ? 1 : 0) << "the same value again";
    }
}

TEST(EditorDocument, AnOperationTellsOnceWithWhoMadeIt)
{
    EditorDocument document(QUrl::fromLocalFile(QStringLiteral("/a")), QStringLiteral("abc"));
    QSignalSpy told(&document, &EditorDocument::didChange);
    const auto last = [&] { return told.back().front().value<EditorDocumentChange>(); };

    // A batch of changes is one report, at the end of the outermost one.
    document.beginChanges();
    {
        // A ChangeBatch nests inside beginChanges. Closing its scope ends only the inner level, so
        // setUrl still falls in the outer batch and nothing is told until endChanges.
        const EditorDocument::ChangeBatch inner(document);
        document.setText(QStringLiteral("file"));
        document.setModified(true);
    }
    document.setUrl(QUrl::fromLocalFile(QStringLiteral("/b")));
    EXPECT_EQ(told.size(), 0);
    document.endChanges();
    ASSERT_EQ(told.size(), 1);
    // The single report merges all three setters: setText raises needsColouring, setModified
    // raises modified, setUrl raises file. Origin is null because none was given.
    EXPECT_TRUE(last().needsColouring && last().modified && last().file);
    EXPECT_EQ(last().origin, nullptr);
    document.beginChanges();
    document.endChanges();
    EXPECT_EQ(told.size(), 1) << "a batch that changed nothing";

    // An undo step is its view's, text and modified flag in one report.
    const QObject view;
    // Clearing the flag is a real change and is told on its own, which is the second report. The
    // edit then makes the third.
    document.setModified(false);
    EditorDocument::Edit edit(document, {}, &view);
    edit.text().insert(0, QStringLiteral("x"));
    edit.end({});
    ASSERT_EQ(told.size(), 3);
    // The view passed to undo becomes the report's origin. The report marks text and modified but
    // not needsColouring, and it carries no EditorDocumentEdit, so listeners can tell an undo from
    // an edit.
    ASSERT_TRUE(document.undo(&view));
    ASSERT_EQ(told.size(), 4);
    EXPECT_TRUE(last().text && last().modified && !last().needsColouring);
    EXPECT_EQ(last().origin, &view);
    EXPECT_FALSE(last().edit);
}

} // namespace
